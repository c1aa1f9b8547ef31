// Non-blocking byte-range locks that belong to an open file description (a handle),
// not to the process, as Windows locks do.
#pragma once

#include <sys/types.h>

enum class LockResult {
  kLocked,   // the range is now held through this handle
  kRefused,  // another handle holds a conflicting lock
  kFailed,   // any other failure (bad handle, no lock support); errno tells
};

// Takes an exclusive lock on [start, start + length) without waiting; length 0 reaches
// to the end of the file and beyond.
LockResult lock_range(int fd, off_t start, off_t length);

// Releases a lock taken through this handle; true on success.
bool unlock_range(int fd, off_t start, off_t length);
