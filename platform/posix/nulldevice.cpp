/*
 * Opens the null device for writing or reading, and the full device, on which every write fails
 * for lack of space.
 */
#include "platform/nulldevice.h"

#include <fcntl.h>

int open_null_for_writing() {
  return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

int open_null_for_reading() {
  return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

int open_full_device() {
  return open("/dev/full", O_WRONLY | O_CLOEXEC);
}
