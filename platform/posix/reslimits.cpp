/*
 * Lowers a soft resource limit for the life of an object: set() saves the old soft value and sets
 * the new one, and the destructor puts the old one back, leaving the hard limit alone.
 * FileSizeLimit also ignores SIGXFSZ while set, so a write past the limit fails with EFBIG instead
 * of ending the process.
 */
#include "platform/reslimits.h"

#include <signal.h>
#include <sys/resource.h>

namespace {

using Handler = void (*)(int);
// One slot for every FileSizeLimit, holding the handler that was in place before set().
Handler g_old_size_handler = SIG_DFL;

}  // namespace

OpenFileLimit::~OpenFileLimit() {
  if (previous_ < 0) return;
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
  r.rlim_cur = static_cast<rlim_t>(previous_);
  setrlimit(RLIMIT_NOFILE, &r);
}

bool OpenFileLimit::set() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  const rlim_t old = r.rlim_cur;
  r.rlim_cur = static_cast<rlim_t>(limit_);
  if (setrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  previous_ = static_cast<long>(old);
  return true;
}

FileSizeLimit::~FileSizeLimit() {
  if (!set_) return;
  rlimit r{};
  if (getrlimit(RLIMIT_FSIZE, &r) == 0) {
    r.rlim_cur = static_cast<rlim_t>(previous_);
    setrlimit(RLIMIT_FSIZE, &r);
  }
  signal(SIGXFSZ, g_old_size_handler);
}

bool FileSizeLimit::set() {
  rlimit r{};
  if (getrlimit(RLIMIT_FSIZE, &r) != 0) return false;
  const rlim_t old = r.rlim_cur;
  r.rlim_cur = static_cast<rlim_t>(bytes_);
  g_old_size_handler = signal(SIGXFSZ, SIG_IGN);
  if (setrlimit(RLIMIT_FSIZE, &r) != 0) {
    signal(SIGXFSZ, g_old_size_handler);
    return false;
  }
  previous_ = static_cast<long long>(old);
  set_ = true;
  return true;
}
