// What only tests and the benchmark use of the system: programs run in the foreground or the
// background with their output captured, copies of this process, rights, devices, open
// handles, resource limits, entries that are no files, measured children, Windows
// consoles whose screen is read and programs of the machine that Wine runs on. No program
// links it (library pv_platform_testing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Running other programs and seeing how they end: in the foreground with their output
// captured, or in the background to be waited for or ended; and this process's own id and
// environment.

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
  // Opens the standard input that the setup asks for (with our end of a pipe in input_) and
  // the files of the output; the handle of the input, or -1 with nothing of it left open.
  int open_streams(const ProgramSetup& setup);
  // A pipe whose ends no started program inherits; false when the system gives none.
  static bool open_pipe(int* read_end, int* write_end);
  // Takes what it wrote and closes its streams once it has ended.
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

// Running a part of this program in a copy of this process, for tests that need a second
// process holding the same state: the copy shares nothing after it starts but two one-way
// byte channels with the process that started it.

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

// Running a program with this process's standard streams and measuring what it used.

// How a measured program ended and its peak memory.
struct ChildUsage {
  bool started = false;     // false: no process could be made for it
  int status = -1;          // its exit status, 128 + the signal that ended it, 127 when the
                            // program could not be run
  long peak_kilobytes = 0;  // its peak resident (working set) memory in kilobytes
};

// Runs argv[0] (looked up in PATH when it holds no slash; on Windows ".exe" may be left out)
// with the arguments, each passed exactly, and waits for it.
ChildUsage run_and_measure(const std::vector<std::string>& argv);

// The rights of this process, for tests that need a refusal the superuser would not get.

// Whether this process runs as the superuser (root), whom permission bits do not stop; false
// on Windows, where read-only files refuse writes to everyone.
bool running_as_superuser();

// Gives up the superuser's rights for good, becoming the unprivileged user and group 65534;
// true when this process is then no superuser (also when it never was).
bool give_up_superuser();

// The open files of this process by their handle numbers, for tests that check nothing is
// left open or that put another file behind a number.

// The number of files and other kernel objects this process holds open now (descriptors on
// POSIX, handles on Windows); -1 when it cannot be told.
int open_handle_count();

// The lowest file handle number that is free now (the one the next open would get); -1 on
// failure.
int lowest_free_handle();

// Makes the handle number target stand for the file that source stands for (closing what
// target stood for before); false on failure.
bool reuse_handle_number(int source, int target);

// The system's devices that swallow or refuse bytes, for tests that put one behind a file's
// handle number to make its reads or writes fail.

// Opens the null device for writing only: writes vanish, reads through the handle fail. The
// handle, or -1.
int open_null_for_writing();

// Opens the null device for reading only: reads find the end, writes through the handle fail.
// The handle, or -1.
int open_null_for_reading();

// Opens a device on which every write fails as on a full disk; -1 where the system has none
// (Windows).
int open_full_device();

// Resource limits of this process, for tests that show how the programs meet them. POSIX
// only: Windows has no per-process limit of these kinds, and there set() gives false.

// While it lives, this process may hold open only handles numbered below the limit.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(long limit) : limit_(limit) {}
  ~OpenFileLimit();
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;
  // Puts the limit in place; false when it cannot be (or this system has none).
  bool set();

 private:
  long limit_;
  long previous_ = -1;
};

// While it lives, a write past the byte limit of a file fails (no signal ends the process).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(long long bytes) : bytes_(bytes) {}
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Puts the limit in place; false when it cannot be (or this system has none).
  bool set();

 private:
  long long bytes_;
  long long previous_ = -1;
  bool set_ = false;
};

// Entries of a folder that are neither files nor folders, for tests of programs that must
// skip them. POSIX only: Windows has no such entries, and there every call fails.

// Makes a named pipe (FIFO) at path; false on failure.
bool make_named_pipe(const std::string& path);

// Makes a local socket bound to path; its handle, to be closed with close_socket, or -1.
int make_socket_entry(const std::string& path);

// Closes a handle that make_socket_entry gave.
void close_socket(int handle);

// Running a program of the machine that Wine runs on, from a Windows program under Wine: the
// test builds' stand-ins for the Windows builds of such programs.

// Runs the host's program argv[0] (looked up in the host's PATH) with the given arguments in
// the host folder of this process's current folder, with no standard input, waits for it and
// passes what it wrote to its standard output and error on to this process's own, byte for
// byte. Returns its exit status (128 + signal number when a signal ended it), or -1 when it
// could not be run (not under Wine, or no such program).
int run_host_program(const std::vector<std::string>& argv);

// A console of the process's own, for tests of what programs show on a Windows console: a
// program started on it writes to its screen, and the test reads the screen's characters as a
// person sees them. Only the Windows build has it, in a library that no program links.

class ConsoleScreen {
 public:
  // Gives this process a new console, in place of any it had, whose lines are the given
  // columns wide. Throws std::runtime_error when the system makes none.
  explicit ConsoleScreen(int columns);
  // Ends a program still running, releases the console and gives the process back its
  // standard handles.
  ~ConsoleScreen();
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  // Starts the program file with the arguments argv (argv[0] is the name it is given) in
  // folder, its standard input and error on the console, its standard output on the console
  // too or, when out_file is not empty, in that file made anew. False when it could not be
  // started. One program at a time.
  bool start(const std::string& program, const std::vector<std::string>& argv,
             const std::string& folder, const std::string& out_file = "");
  // Waits up to the milliseconds for the program to end; true when it has.
  bool wait(int milliseconds);
  // The program's exit code, once it has ended.
  int status() const;

  // The screen's rows from the first through the cursor's, each without its trailing spaces.
  std::vector<std::string> rows() const;
  // The console's output mode (ENABLE_* flags).
  unsigned long mode() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The captured output of a started program.

// Everything in the file from its start, read at positions so that the writer's position is
// left where it was.
std::string file_contents(int fd);
