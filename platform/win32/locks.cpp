/*
 * Takes, shares and releases byte-range locks on a file descriptor through the Windows handle
 * behind it, never waiting for a lock someone else holds. range_of turns a start and length into
 * the offset and the split 32-bit count that the lock calls take. take_range serves both the
 * exclusive and the shared lock.
 */
#include "platform/locks.h"

#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/win32/lasterror.h"

namespace {

// The lock's place in the file and its length; a length of 0 reaches as far as a file can.
struct Range {
  OVERLAPPED at{};
  DWORD low = 0;
  DWORD high = 0;
};

Range range_of(std::int64_t start, std::int64_t length) {
  Range r;
  const auto first = static_cast<std::uint64_t>(start);
  // A length of 0 gives a count of ~first, so the range ends at the largest 64-bit offset; for
  // start 0 the count is 2^64-1.
  const std::uint64_t count = length == 0 ? ~first : static_cast<std::uint64_t>(length);
  r.at.Offset = static_cast<DWORD>(first & 0xffffffffu);
  r.at.OffsetHigh = static_cast<DWORD>(first >> 32);
  r.low = static_cast<DWORD>(count & 0xffffffffu);
  r.high = static_cast<DWORD>(count >> 32);
  return r;
}

HANDLE handle_of(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

namespace {

LockResult take_range(int fd, std::int64_t start, std::int64_t length, DWORD kind) {
  HANDLE handle = handle_of(fd);
  // Negative offsets or lengths are refused here, before the casts in range_of would turn them
  // into huge unsigned values.
  if (handle == INVALID_HANDLE_VALUE || start < 0 || length < 0) {
    errno = EBADF;
    return LockResult::kFailed;
  }
  Range r = range_of(start, length);
  if (LockFileEx(handle, kind | LOCKFILE_FAIL_IMMEDIATELY, 0, r.low, r.high, &r.at)) {
    return LockResult::kLocked;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
    // The callers tell a file held by another program by errno, as after _locking.
    errno = EACCES;
    return LockResult::kRefused;
  }
  errno = errno_for_error(error);
  return LockResult::kFailed;
}

}  // namespace

LockResult lock_range(int fd, std::int64_t start, std::int64_t length) {
  return take_range(fd, start, length, LOCKFILE_EXCLUSIVE_LOCK);
}

LockResult share_range(int fd, std::int64_t start, std::int64_t length) {
  return take_range(fd, start, length, 0);
}

bool unlock_range(int fd, std::int64_t start, std::int64_t length) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || start < 0 || length < 0) {
    errno = EBADF;
    return false;
  }
  Range r = range_of(start, length);
  return UnlockFileEx(handle, 0, r.low, r.high, &r.at) != 0 || errno_from_last_error();
}
