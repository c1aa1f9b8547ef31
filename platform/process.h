// Running other programs and seeing how they end: in the foreground with their output
// captured, or in the background to be waited for or ended; and this process's own id and
// environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a started program reads as its standard input.
enum class ProgramInput {
  kEmpty,     // nothing: it reads the end at once
  kText,      // ProgramSetup::input, then the end
  kFile,      // the file named by ProgramSetup::input
  kOpenPipe,  // a pipe held open by the caller: silent until Program::write_input
};

// How a program is started.
struct ProgramSetup {
  std::string program;  // the program file when argv[0] is only the name it gets; empty: argv[0]
  std::string folder;   // working folder; empty: ours
  std::vector<std::pair<std::string, std::string>> settings;  // environment NAME, VALUE added
  std::vector<std::string> removed;                           // environment names taken out
  ProgramInput input_kind = ProgramInput::kEmpty;
  std::string input;             // the text or the file name of the standard input
  bool error_to_output = false;  // standard error goes into the captured standard output
};

// How a program ended and what it wrote.
struct ProgramEnd {
  bool started = false;  // false: it could not be started (nothing else is set)
  int status = -1;       // its exit status (0 to 255 on POSIX, the whole exit code on Windows)
  int signal = 0;        // the signal that ended it (POSIX only); 0 when it exited itself
  std::string out;       // its standard output (with standard error when asked)
  std::string err;       // its standard error
};

// Runs argv[0] (a path, or a bare name looked up in PATH; on Windows ".exe" may be left out)
// with the separate arguments argv[1..], each passed exactly, and waits for it. A program file
// set in the setup is run as it is named (no PATH search, no suffix added).
ProgramEnd run_and_capture(const std::vector<std::string>& argv, const ProgramSetup& setup = {});

// A program started in the background; its output goes to unnamed temporary files. Ended
// (killed) when destroyed while it still runs.
class Program {
 public:
  Program() = default;
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Starts argv as run_and_capture does; false when it could not be started.
  bool start(const std::vector<std::string>& argv, const ProgramSetup& setup = {});
  // Writes the text to its standard input (ProgramInput::kOpenPipe only); false on failure.
  bool write_input(std::string_view text);
  // Closes its standard input, so that it reads the end.
  void close_input();
  // What it has written to standard output up to now.
  std::string output_so_far() const;
  // Waits up to the given milliseconds (negative: without limit; 0: only looks) for it to end;
  // true when it has ended, after which end() tells how.
  bool wait(int milliseconds = -1);
  // Asks it to end as its user would close it, without waiting: SIGTERM on POSIX; on Windows
  // WM_CLOSE to its top-level windows, or TerminateProcess (exit code 1) when it has none.
  void ask_to_end();
  // Ends it at once (SIGKILL; TerminateProcess on Windows, exit code 1) and waits for it.
  void kill();
  // How it ended, with all it wrote; valid once wait() returned true or kill() returned.
  const ProgramEnd& end() const { return end_; }
  // Whether it was started and has not yet been seen to end.
  bool running() const { return started_ && !ended_; }

 private:
  void collect();

  bool started_ = false;
  bool ended_ = false;
  std::intptr_t process_ = 0;  // pid on POSIX, the process HANDLE on Windows
  int input_ = -1;             // our end of its standard input pipe, or -1
  int out_ = -1;               // the temporary files of its output, or -1
  int err_ = -1;
  ProgramEnd end_;
};

// The id of this process.
int current_process_id();

// Sets the environment variable of this process (and of programs it starts later).
bool set_environment(const std::string& name, const std::string& value);

// Removes the environment variable from this process.
bool unset_environment(const std::string& name);

// The platform's suffix of program files: ".exe" on Windows, empty elsewhere.
std::string program_suffix();
