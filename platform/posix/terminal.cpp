/*
 * Tells whether a descriptor refers to a terminal, using isatty.
 */
#include "platform/terminal.h"

#include <unistd.h>

bool is_terminal(int fd) {
  return ::isatty(fd) == 1;
}
