/*
 * Takes, shares and releases byte-range locks owned by the open file description, so each open of
 * a file holds its own locks and closing another descriptor does not drop them; no call waits.
 */
#include "platform/locks.h"

#include <fcntl.h>

#include <cerrno>

namespace {

int set_lock(int fd, short type, off_t start, off_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  // A length of zero reaches to the end of the file, however far it grows.
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  return fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

LockResult lock_range(int fd, off_t start, off_t length) {
  if (set_lock(fd, F_WRLCK, start, length) == 0) return LockResult::kLocked;
  // EAGAIN or EACCES means another holder conflicts; any other error means the lock could not be
  // tried.
  return (errno == EAGAIN || errno == EACCES) ? LockResult::kRefused : LockResult::kFailed;
}

LockResult share_range(int fd, off_t start, off_t length) {
  if (set_lock(fd, F_RDLCK, start, length) == 0) return LockResult::kLocked;
  return (errno == EAGAIN || errno == EACCES) ? LockResult::kRefused : LockResult::kFailed;
}

bool unlock_range(int fd, off_t start, off_t length) {
  return set_lock(fd, F_UNLCK, start, length) == 0;
}
