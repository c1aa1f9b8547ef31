#include "platform/window.h"

// A Linux program's text goes where its standard streams lead: nothing to do.
void use_parent_console_for_text() {}
