// Running a part of this program in a copy of this process, for tests that need a second
// process holding the same state: the copy shares nothing after it starts but two one-way
// byte channels with the process that started it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Whether this system can copy a running process (fork); false on Windows, where a process
// starts only from a program file.
bool process_copies_supported();

// Ends this process at once with the status: no exit handlers, no stream flushing.
[[noreturn]] void end_process_now(int status);

// Ends this process at once as a crash or a power loss would (SIGKILL on POSIX).
[[noreturn]] void end_process_abruptly();

// The signal that a process ended by end_process_abruptly or ProcessCopy::kill is seen to end
// with on POSIX (SIGKILL).
inline constexpr int kAbruptEndSignal = 9;

// What the copy's standard output becomes.
enum class CopyOutput { kCapture, kDiscard, kInherit };

// How a copy ended.
struct CopyEnd {
  int status = -1;  // its exit status, when it exited
  int signal = 0;   // the signal that ended it, or 0
  std::string out;  // its standard output (CopyOutput::kCapture)
};

// A copy of this process running a function in the background; killed when destroyed while
// it still runs.
class ProcessCopy {
 public:
  ProcessCopy() = default;
  ~ProcessCopy();
  ProcessCopy(const ProcessCopy&) = delete;
  ProcessCopy& operator=(const ProcessCopy&) = delete;

  // Starts the copy, which runs body and ends with its result as end_process_now does; our
  // standard output is flushed first. False when no copy could be made.
  bool start(const std::function<int()>& body, CopyOutput output = CopyOutput::kCapture);
  // In the copy: sends one byte to the starting process; false on failure.
  bool tell(char c);
  // In the starting process: the next byte the copy sent, or -1 when it ended without one.
  int hear();
  // In the copy: waits until the starting process lets it go or ends.
  void wait_to_go();
  // In the starting process: lets the copy go on past wait_to_go.
  void let_go();
  // Waits up to the milliseconds (negative: without limit) for the copy to end; true when
  // it has, after which end() tells how.
  bool wait(int milliseconds = -1);
  // Ends the copy at once (SIGKILL) and waits for it.
  void kill();
  // How the copy ended; valid once wait() returned true or kill() returned.
  const CopyEnd& end() const { return end_; }

 private:
  std::intptr_t pid_ = -1;
  bool ended_ = false;
  int to_parent_[2] = {-1, -1};
  int to_copy_[2] = {-1, -1};
  int out_ = -1;  // the file the copy's standard output is captured in, or -1
  CopyEnd end_;
};
