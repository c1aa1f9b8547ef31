/*
 * Turns a process end into a thrown ProcessEnd carrying its status.
 */
#include "tests/kit/process_end.h"

void throw_process_end(int status) {
  throw ProcessEnd{status};
}
