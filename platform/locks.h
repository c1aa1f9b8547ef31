// Non-blocking byte-range locks that belong to an open file description (a handle),
// not to the process, as Windows locks do.
//
// On Windows the locks are mandatory: while one handle holds a range, a read or write of
// those bytes through any other handle, in this process or another, fails with
// ERROR_LOCK_VIOLATION (errno EACCES through the C run-time), and a lock through another
// handle is refused. Bytes outside the range stay free to everyone. On Linux the locks are
// advisory: they refuse other locks only, and reads and writes go on.
#pragma once

#include <cstdint>

enum class LockResult {
  kLocked,   // the range is now held through this handle
  kRefused,  // another handle holds a conflicting lock; errno EAGAIN or EACCES on POSIX,
             // EACCES on Windows (as the C run-time's _locking leaves it)
  kFailed,   // any other failure (bad handle, no lock support); errno tells
};

// Takes an exclusive lock on [start, start + length) without waiting; length 0 reaches
// to the end of the file and beyond.
LockResult lock_range(int fd, std::int64_t start, std::int64_t length);

// Takes a shared lock on [start, start + length) without waiting, through a handle that may be
// open for reading only: refused while another handle holds an exclusive lock there, and
// keeps other handles' exclusive locks out while it is held.
LockResult share_range(int fd, std::int64_t start, std::int64_t length);

// Releases a lock taken through this handle; true on success. Windows releases only a range
// exactly as it was locked.
bool unlock_range(int fd, std::int64_t start, std::int64_t length);
