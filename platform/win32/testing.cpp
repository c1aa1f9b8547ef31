/*
 * Gives tests the Windows side of running and watching programs. Program starts a child with its
 * standard streams from open_streams, an edited environment and an optional folder, then waits for
 * it, asks it to end or kills it. ConsoleScreen gives this process a fresh console of a set width,
 * runs one program in it and reads back its rows of text. Other helpers set and remove environment
 * variables, run a program on the host under a Windows layer through its shell, and count or open
 * handles. Process copies, resource limits, named pipes and sockets each report that they are
 * unsupported.
 */
#include "platform/testing.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win32/startprocess.h"

namespace {

HANDLE os_handle(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// An inheritable copy of the handle behind fd, for the program's standard streams.
HANDLE inheritable(int fd) {
  HANDLE copy = nullptr;
  // The pipe ends are opened not inheritable, so the child gets these copies instead; null tells
  // start to give up.
  if (!DuplicateHandle(GetCurrentProcess(), os_handle(fd), GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// Compares byte by byte after toupper, so "Path" matches "PATH"; names of different lengths never
// match.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The environment block of the new program: ours less the removed names and the replaced
// settings (names compare without regard to letter case), each entry ended by a zero byte and
// the block by another.
std::string environment_block(const ProgramSetup& setup) {
  std::string block;
  char* ours = GetEnvironmentStringsA();
  // The block is entries each ended by a zero byte, with an empty entry last; the loop stops
  // there, or at once when the call gave null.
  for (const char* e = ours; e != nullptr && *e != '\0'; e += std::strlen(e) + 1) {
    const std::string entry = e;
    // For "PATH=a;b" the name is "PATH"; starting the search at 1 keeps a leading '=' in the name,
    // so "=C:=x" gives "=C:".
    const std::string name = entry.substr(0, entry.find('=', 1));
    bool dropped = false;
    // A name in removed or in settings drops every entry of that name; settings are then appended
    // afresh, so each appears once with its new value.
    for (const std::string& r : setup.removed) dropped = dropped || same_name(r, name);
    for (const auto& s : setup.settings) dropped = dropped || same_name(s.first, name);
    if (!dropped) block.append(entry).push_back('\0');
  }
  if (ours != nullptr) FreeEnvironmentStringsA(ours);
  for (const auto& [name, value] : setup.settings) block.append(name + "=" + value).push_back('\0');
  // The last zero byte ends the block after the final entry's own.
  block.push_back('\0');
  return block;
}

HANDLE process_handle(std::intptr_t p) {
  return reinterpret_cast<HANDLE>(p);
}

// What the search of a process's top-level windows carries.
struct WindowSearch {
  DWORD process_id = 0;
  bool closed_any = false;
};

// Called by EnumWindows for each top-level window; posts WM_CLOSE to those of the process and
// always returns TRUE, so the search goes over every window.
BOOL CALLBACK close_if_its_own(HWND window, LPARAM search_address) {
  auto* search = reinterpret_cast<WindowSearch*>(search_address);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id && PostMessageA(window, WM_CLOSE, 0, 0)) {
    search->closed_any = true;
  }
  return TRUE;
}

}  // namespace

// A running child is killed and waited for before its handle closes; close_if_open then leaves
// each descriptor at -1.
Program::~Program() {
  if (running()) kill();
  if (process_ != 0) CloseHandle(process_handle(process_));
  close_if_open(input_);
  close_if_open(out_);
  close_if_open(err_);
}

// _O_NOINHERIT keeps both ends out of any child; 4096 is the size asked for the pipe's buffer.
bool Program::open_pipe(int* read_end, int* write_end) {
  int fds[2];
  if (_pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) != 0) return false;
  *read_end = fds[0];
  *write_end = fds[1];
  return true;
}

// Refuses an empty argv or a second start. open_streams gives the child's input end from the
// setup, negative when that failed.
bool Program::start(const std::vector<std::string>& argv, const ProgramSetup& setup) {
  if (argv.empty() || started_) return false;
  int in = open_streams(setup);
  if (in < 0) return false;

  std::string first = argv[0];
  // Slashes turn to backslashes only in a name that holds a path: "bin/tool" becomes "bin\tool",
  // while a bare name stays as it is.
  if (first.find_first_of("/\\") != std::string::npos) {
    for (char& c : first) c = c == '/' ? '\\' : c;
  }
  std::vector<std::string> words = argv;
  words[0] = first;
  std::string line = command_line_of(words);
  std::string env = environment_block(setup);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inheritable(in);
  si.hStdOutput = inheritable(out_);
  // With error_to_output the child's errors go into the same descriptor as its output.
  si.hStdError = inheritable(setup.error_to_output ? out_ : err_);
  PROCESS_INFORMATION pi{};
  // A failed copy leaves its field null and CreateProcessA is not called. Passing TRUE hands the
  // child every inheritable handle of this process, the three copies among them; setup.program,
  // when given, is the file run, and argv[0] then only begins the command line.
  const BOOL made = si.hStdInput != nullptr && si.hStdOutput != nullptr &&
                    si.hStdError != nullptr &&
                    CreateProcessA(setup.program.empty() ? nullptr : setup.program.c_str(),
                                   line.data(), nullptr, nullptr, TRUE, 0, env.data(),
                                   setup.folder.empty() ? nullptr : setup.folder.c_str(), &si, &pi);
  // The child holds copies of its own now, so these close whether or not it started, and so does
  // the child's input end.
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
    if (h != nullptr) CloseHandle(h);
  }
  close_if_open(in);
  if (!made) {
    close_if_open(input_);
    return false;
  }
  // The thread handle is not needed; the process handle stays in process_ until the destructor
  // closes it.
  CloseHandle(pi.hThread);
  started_ = true;
  process_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
  end_.started = true;
  return true;
}

// A negative time waits without limit. A timeout or a failed wait returns false and records
// nothing; once ended_ is set, every call returns true at once.
bool Program::wait(int milliseconds) {
  if (!started_) return false;
  if (ended_) return true;
  const DWORD limit = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
  if (WaitForSingleObject(process_handle(process_), limit) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  // A failed read of the exit code leaves status 0.
  GetExitCodeProcess(process_handle(process_), &code);
  end_.status = static_cast<int>(code);
  collect();
  return true;
}

void Program::kill() {
  if (!running()) return;
  // The killed program ends with code 1, and wait(-1) records that end like any other.
  TerminateProcess(process_handle(process_), 1);
  wait(-1);
}

// Posts WM_CLOSE to each top-level window of the child and does not wait; when no window took the
// message, the child is terminated at once with code 1.
void Program::ask_to_end() {
  if (!running()) return;
  WindowSearch search;
  search.process_id = GetProcessId(process_handle(process_));
  EnumWindows(close_if_its_own, reinterpret_cast<LPARAM>(&search));
  // A console program has no window to close.
  if (!search.closed_any) TerminateProcess(process_handle(process_), 1);
}

int current_process_id() {
  return static_cast<int>(GetCurrentProcessId());
}

// Both the Win32 environment, which GetEnvironmentStringsA and so environment_block read, and the
// C run-time's copy, which getenv reads, are set; both must succeed.
bool set_environment(const std::string& name, const std::string& value) {
  return SetEnvironmentVariableA(name.c_str(), value.c_str()) &&
         _putenv_s(name.c_str(), value.c_str()) == 0;
}

// An empty value removes the name from the run-time's copy; the Win32 call's result is ignored, so
// only the run-time's decides.
bool unset_environment(const std::string& name) {
  SetEnvironmentVariableA(name.c_str(), nullptr);
  return _putenv_s(name.c_str(), "") == 0;
}

std::string program_suffix() {
  return ".exe";
}

// Windows makes a process only from a program file: no copy of a running one can be made.
bool process_copies_supported() {
  return false;
}

// TerminateProcess on this process ends it without atexit handlers or flushed streams; ExitProcess
// is reached only if that call returns.
void end_process_now(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

void end_process_abruptly() {
  end_process_now(1);
}

ProcessCopy::~ProcessCopy() = default;

// Every member reports failure or does nothing, so no copy ever starts and none has anything to
// hear.
bool ProcessCopy::start(const std::function<int()>&, CopyOutput) {
  return false;
}

bool ProcessCopy::tell(char) {
  return false;
}

int ProcessCopy::hear() {
  return -1;
}

void ProcessCopy::wait_to_go() {}

void ProcessCopy::let_go() {}

bool ProcessCopy::wait(int) {
  return false;
}

void ProcessCopy::kill() {}

// psapi.h needs the types of windows.h first.
#include <psapi.h>

// Runs argv with no handles passed and waits without limit. A program that cannot start gives
// status 127, with started still true.
ChildUsage run_and_measure(const std::vector<std::string>& argv) {
  ChildUsage usage;
  if (argv.empty()) return usage;
  std::string line = command_line_of(argv);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    usage.started = true;
    usage.status = 127;
    return usage;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  PROCESS_MEMORY_COUNTERS counters{};
  // The peak working set in whole kilobytes: 1,536,000 bytes give 1500. When the counters cannot
  // be read it keeps its default.
  if (GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters))
    usage.peak_kilobytes = static_cast<long>(counters.PeakWorkingSetSize / 1024);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  usage.started = true;
  usage.status = static_cast<int>(code);
  return usage;
}

// Windows gives the read-only attribute no exception for an administrator.
bool running_as_superuser() {
  return false;
}

// There is nothing to give up, since running_as_superuser is always false here, so it reports
// success.
bool give_up_superuser() {
  return true;
}

// All of this process's kernel handles, not only C run-time descriptors; -1 when the count cannot
// be read.
int open_handle_count() {
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
}

// The run-time gives a new descriptor the lowest free number, so opening and closing NUL shows the
// next one; -1 when NUL cannot be opened.
int lowest_free_handle() {
  const int fd = _open("NUL", _O_RDONLY | _O_BINARY);
  if (fd >= 0) _close(fd);
  return fd;
}

// _dup2 closes target when it is open, then makes it refer to source's file.
bool reuse_handle_number(int source, int target) {
  return _dup2(source, target) == 0;
}

// _O_NOINHERIT keeps these NUL descriptors out of every program started later.
int open_null_for_writing() {
  return _open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

int open_null_for_reading() {
  return _open("NUL", _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// No such device is opened here: -1 for every call.
int open_full_device() {
  return -1;
}

// Windows has no per-process limit of open handles or of file sizes.
OpenFileLimit::~OpenFileLimit() = default;

bool OpenFileLimit::set() {
  return false;
}

FileSizeLimit::~FileSizeLimit() = default;

bool FileSizeLimit::set() {
  return false;
}

// Named pipes and socket entries in the file system are not made here: false and -1, and
// close_socket does nothing.
bool make_named_pipe(const std::string&) {
  return false;
}

int make_socket_entry(const std::string&) {
  return -1;
}

void close_socket(int) {}

namespace {

// Wine's own calls, which only a program under Wine finds: the host's name of a Windows
// path (allocated on the process heap), and the host's spawn, which with wait set waits for
// the program and returns its exit status, or an NTSTATUS error when it could not start it.
using unix_name_fn = char* (*)(const wchar_t* dos_name);
using unix_spawn_fn = LONG (*)(char* const argv[], int wait);

// The host's name of a Windows path, or "" when there is none.
std::string unix_name(unix_name_fn to_unix, const std::wstring& path) {
  // The name is copied out before HeapFree releases the host's buffer; null gives "".
  char* name = to_unix(path.c_str());
  if (name == nullptr) return "";
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// A new empty temporary file's Windows name, or "" when none could be made.
std::wstring temporary_file() {
  // GetTempPathW's length counts no final null, so one above MAX_PATH means the folder did not
  // fit. Passing 0 lets GetTempFileNameW make the empty file under a unique name.
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"pvh", 0, name) == 0)
    return L"";
  return name;
}

// Writes the whole file to the handle unchanged.
void pass_on(const std::wstring& path, HANDLE to) {
  // A file that cannot be opened passes nothing; the copy ends at end of file, where got is 0, or
  // at the first failed write.
  const HANDLE from = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE) return;
  char buffer[65536];
  DWORD got = 0, put = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
    if (!WriteFile(to, buffer, got, &put, nullptr)) break;
  CloseHandle(from);
}

}  // namespace

// Both calls are looked up by name; a process that finds neither gets -1 before any file is made.
int run_host_program(const std::vector<std::string>& argv) {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (argv.empty() || ntdll == nullptr || kernel32 == nullptr) return -1;
  const auto spawn = reinterpret_cast<unix_spawn_fn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "__wine_unix_spawnvp")));
  const auto to_unix = reinterpret_cast<unix_name_fn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
  if (spawn == nullptr || to_unix == nullptr) return -1;

  // The current folder must fit in MAX_PATH; its host name becomes the shell's $1.
  wchar_t current[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, current);
  if (length == 0 || length > MAX_PATH) return -1;
  // The host program writes into files that this process then passes on: its own standard
  // streams are Wine's, not this process's.
  const std::wstring out = temporary_file(), err = temporary_file();
  // Inside the script, $1 is the folder, $2 and $3 the output and error files, and after shift 3
  // "$@" is the program and its arguments, with "sh" as $0: argv {"ls", "-l"} runs ls -l reading
  // /dev/null.
  std::vector<std::string> words = {"/bin/sh",
                                    "-c",
                                    "cd \"$1\" || exit 127; o=$2 e=$3; shift 3\n"
                                    "\"$@\" </dev/null >\"$o\" 2>\"$e\"",
                                    "sh",
                                    unix_name(to_unix, current),
                                    unix_name(to_unix, out),
                                    unix_name(to_unix, err)};
  words.insert(words.end(), argv.begin(), argv.end());
  int status = -1;
  // words[4] to [6] are the host names; an empty one means a path has none, so the program is not
  // run and status stays -1.
  if (!out.empty() && !err.empty() && !words[4].empty() && !words[5].empty() && !words[6].empty()) {
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    // With wait 1 the call returns only after the shell has ended. A result outside 0 to 255 or
    // equal to 127, such as a failed cd, leaves status at -1.
    const LONG result = spawn(pointers.data(), 1);
    // The shell's status: 127 when the program was not found, 128 + n after signal n.
    if (result >= 0 && result <= 255 && result != 127) status = static_cast<int>(result);
    // Output is passed on only after the program has ended, all of it before the errors.
    pass_on(out, GetStdHandle(STD_OUTPUT_HANDLE));
    pass_on(err, GetStdHandle(STD_ERROR_HANDLE));
  }
  // The temporary files go whatever happened, once made.
  if (!out.empty()) DeleteFileW(out.c_str());
  if (!err.empty()) DeleteFileW(err.c_str());
  return status;
}

// All that ConsoleScreen keeps; standard is what the destructor puts back.
struct ConsoleScreen::State {
  HANDLE standard[3] = {};  // the process's own input, output and error before
  HANDLE screen = nullptr;  // the console's screen buffer, for reading
  HANDLE process = nullptr;
  int columns = 0;
};

namespace {

// In the order of State::standard, so index i pairs a standard handle with its saved value.
constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// CONIN$ and CONOUT$ name this process's console input and active screen buffer; inherited decides
// whether a child started with handle inheritance gets them.
HANDLE open_console(const char* name, bool inherited) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, inherited ? TRUE : FALSE};
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// The standard handles are saved first, since AllocConsole points them at the new console. A
// console that cannot be made, opened or widened throws runtime_error.
ConsoleScreen::ConsoleScreen(int columns) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.columns = columns;
  for (int i = 0; i < 3; ++i) s.standard[i] = GetStdHandle(kStandard[i]);
  // A process has at most one console: the one it may have is let go first.
  FreeConsole();
  if (AllocConsole() == 0) throw std::runtime_error("AllocConsole failed");
  s.screen = open_console("CONOUT$", false);
  if (s.screen == INVALID_HANDLE_VALUE) throw std::runtime_error("CONOUT$ cannot be opened");
  // The window first, so that it is never wider than the buffer.
  const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), 24};
  // Columns 80 give a window of columns 0 to 79 and rows 0 to 24 in a buffer 80 wide and 300 rows
  // deep.
  SetConsoleWindowInfo(s.screen, TRUE, &window);
  if (SetConsoleScreenBufferSize(s.screen, COORD{static_cast<SHORT>(columns), 300}) == 0) {
    throw std::runtime_error("the console's width cannot be set");
  }
}

// A child still running is terminated with code 1 and waited for, so none outlives the console;
// the saved standard handles come back after FreeConsole.
ConsoleScreen::~ConsoleScreen() {
  State& s = *state_;
  if (s.process != nullptr) {
    if (WaitForSingleObject(s.process, 0) != WAIT_OBJECT_0) TerminateProcess(s.process, 1);
    WaitForSingleObject(s.process, INFINITE);
    CloseHandle(s.process);
  }
  if (s.screen != INVALID_HANDLE_VALUE) CloseHandle(s.screen);
  FreeConsole();
  for (int i = 0; i < 3; ++i) SetStdHandle(kStandard[i], s.standard[i]);
}

// The child gets the console's input and screen as inheritable handles. With out_file its output
// goes to that file, made anew, while its errors still reach the screen; program is the file run,
// and argv only builds the command line.
bool ConsoleScreen::start(const std::string& program, const std::vector<std::string>& argv,
                          const std::string& folder, const std::string& out_file) {
  State& s = *state_;
  HANDLE input = open_console("CONIN$", true);
  HANDLE output = open_console("CONOUT$", true);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!out_file.empty()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    file = CreateFileA(out_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  bool started = false;
  if (input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE &&
      (out_file.empty() || file != INVALID_HANDLE_VALUE)) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out_file.empty() ? output : file;
    startup.hStdError = output;
    PROCESS_INFORMATION info{};
    std::string line = command_line_of(argv);
    started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             folder.empty() ? nullptr : folder.c_str(), &startup, &info) != 0;
    if (started) {
      CloseHandle(info.hThread);
      s.process = info.hProcess;
    }
  }
  // These copies close in every case; a started child holds its own.
  for (HANDLE h : {input, output, file}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return started;
}

// A negative time cast to DWORD is huge: -1 becomes INFINITE. False with no child, or when the
// time ran out.
bool ConsoleScreen::wait(int milliseconds) {
  return state_->process != nullptr &&
         WaitForSingleObject(state_->process, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}

// While the child runs, GetExitCodeProcess gives STILL_ACTIVE, not an exit code; -1 only with no
// child or a failed call.
int ConsoleScreen::status() const {
  DWORD code = 0;
  if (state_->process == nullptr || GetExitCodeProcess(state_->process, &code) == 0) return -1;
  return static_cast<int>(code);
}

std::vector<std::string> ConsoleScreen::rows() const {
  const State& s = *state_;
  std::vector<std::string> out;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(s.screen, &info) == 0) return out;
  // One read from the screen's start goes on from row to row.
  const size_t width = static_cast<size_t>(info.dwSize.X);
  // Width 80 with the cursor on row 2 asks for 240 characters, rows 0 to 2.
  std::string all(width * static_cast<size_t>(info.dwCursorPosition.Y + 1), ' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterA(s.screen, all.data(), static_cast<DWORD>(all.size()), COORD{0, 0},
                              &read);
  // The read may give fewer than asked; only what came is split into rows.
  all.resize(read);
  for (size_t start = 0; start < all.size(); start += width) {
    std::string row = all.substr(start, width);
    // A row of blanks becomes empty: find_last_not_of gives npos, and npos + 1 is 0.
    row.erase(row.find_last_not_of(' ') + 1);
    out.push_back(row);
  }
  return out;
}

// The screen buffer's console mode; 0 when it cannot be read.
unsigned long ConsoleScreen::mode() const {
  DWORD mode = 0;
  GetConsoleMode(state_->screen, &mode);
  return mode;
}

// Reads the whole file from its start, whatever the descriptor's position, until a read fails or
// gives 0 bytes.
std::string file_contents(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    OVERLAPPED at{};
    // Each read starts where the text gathered so far ends: after 8192 bytes, Offset is 8192 and
    // OffsetHigh 0; sizes past 4 GiB carry into OffsetHigh.
    at.Offset = static_cast<DWORD>(text.size() & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(text.size()) >> 32);
    DWORD n = 0;
    if (!ReadFile(os_handle(fd), buf, sizeof buf, &n, &at) || n == 0) break;
    text.append(buf, n);
  }
  return text;
}
