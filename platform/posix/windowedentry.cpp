#include "platform/windowedentry.h"

int main(int argc, char** argv) {
  return windowed_main(argc, argv);
}

void use_parent_console_for_text() {}
