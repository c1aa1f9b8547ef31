/*
 * Runs a function in a forked copy of the current process and lets the parent wait for it, talk to
 * it and collect how it ended. start forks; the copy keeps the write end of one pipe for tell and
 * the read end of another for wait_to_go, while the parent keeps the opposite ends for hear and
 * let_go. With capture, the copy's standard output goes to an unnamed file that wait reads back
 * into end_.out after reaping. start works once per object; wait or kill reaps the copy, and the
 * destructor kills one still running.
 */
#include "platform/processcopy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/scratchfile.h"

bool process_copies_supported() {
  return true;
}

void end_process_now(int status) {
  _exit(status);
}

static_assert(kAbruptEndSignal == SIGKILL);

void end_process_abruptly() {
  // If the signal returns at all, _exit still ends the process with 137, the 128 plus signal
  // number that run_program reports for a death by signal 9.
  raise(SIGKILL);
  _exit(137);
}

ProcessCopy::~ProcessCopy() {
  if (pid_ > 0 && !ended_) kill();
  close_if_open(to_parent_[0]);
  close_if_open(to_parent_[1]);
  close_if_open(to_copy_[0]);
  close_if_open(to_copy_[1]);
  close_if_open(out_);
}

bool ProcessCopy::start(const std::function<int()>& body, CopyOutput output) {
  if (pid_ > 0) return false;
  if (pipe2(to_parent_, O_CLOEXEC) != 0 || pipe2(to_copy_, O_CLOEXEC) != 0) return false;
  if (output == CopyOutput::kCapture) {
    out_ = unnamed_file();
    if (out_ < 0) return false;
  }
  // Flushed before the fork so text still buffered is not written twice, once by each process.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close_if_open(to_parent_[0]);
    close_if_open(to_copy_[1]);
    if (output == CopyOutput::kCapture) dup2(out_, 1);
    if (output == CopyOutput::kDiscard) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
    }
    const int status = body();
    std::fflush(stdout);
    // _exit skips static destructors and atexit handlers in the copy; stdout was flushed just
    // above so its text still reaches descriptor 1.
    _exit(status);
  }
  pid_ = pid;
  close_if_open(to_parent_[1]);
  close_if_open(to_copy_[0]);
  return true;
}

bool ProcessCopy::tell(char c) {
  for (;;) {
    const ssize_t n = write(to_parent_[1], &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

int ProcessCopy::hear() {
  char c = 0;
  for (;;) {
    const ssize_t n = read(to_parent_[0], &c, 1);
    if (n == 1) return static_cast<unsigned char>(c);
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Blocks the copy until the parent's let_go closes the other write end, which makes the read
// return 0; interrupted reads are tried again.
void ProcessCopy::wait_to_go() {
  char c = 0;
  while (read(to_copy_[0], &c, 1) != 0 && errno == EINTR) {
  }
}

void ProcessCopy::let_go() {
  close_if_open(to_copy_[1]);
}

bool ProcessCopy::wait(int milliseconds) {
  if (pid_ <= 0) return false;
  if (ended_) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  int status = 0;
  for (;;) {
    // A negative timeout blocks in waitpid; otherwise it polls every 2 ms until the deadline, so
    // wait(0) checks once and gives up.
    const pid_t r = waitpid(static_cast<pid_t>(pid_), &status, milliseconds < 0 ? 0 : WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) return false;
    if (r == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ended_ = true;
  if (WIFEXITED(status)) end_.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
  if (out_ >= 0) {
    char buf[4096];
    // pread from the length read so far starts at offset 0 and does not depend on the file offset
    // the copy moved while writing.
    for (ssize_t n; (n = pread(out_, buf, sizeof buf, static_cast<off_t>(end_.out.size()))) > 0;)
      end_.out.append(buf, static_cast<size_t>(n));
  }
  close_if_open(to_parent_[0]);
  close_if_open(to_copy_[1]);
  close_if_open(out_);
  return true;
}

void ProcessCopy::kill() {
  if (pid_ <= 0 || ended_) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  // Reaping at once keeps the killed copy from lingering as a zombie and records its signal.
  wait(-1);
}
