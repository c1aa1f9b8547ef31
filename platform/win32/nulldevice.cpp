/*
 * Opens the NUL device uninheritable, either way; the full-device opener returns -1.
 */
#include "platform/nulldevice.h"

#include <fcntl.h>
#include <io.h>

int open_null_for_writing() {
  return _open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

int open_null_for_reading() {
  return _open("NUL", _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int open_full_device() {
  return -1;
}
