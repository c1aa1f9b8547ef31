/*
 * Starts a child program with standard input from unnamed_file, a named file or a pipe, and output
 * and error in files from unnamed_file. It can then wait for the child, kill it or ask it to
 * close. start passes inheritable copies of the descriptors' handles and an environment block
 * built from ours with the setup's changes. wait records the exit code and calls collect, and the
 * destructor kills a child still running before closing what it holds.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/scratchfile.h"
#include "platform/win32/startprocess.h"

namespace {

HANDLE os_handle(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// An inheritable copy of the handle behind fd, for the program's standard streams.
HANDLE inheritable(int fd) {
  HANDLE copy = nullptr;
  // The copy is inheritable so CreateProcessA, called with inheritance on, hands it to the child
  // even when the descriptor itself is not inheritable.
  if (!DuplicateHandle(GetCurrentProcess(), os_handle(fd), GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// Letter-by-letter comparison without regard to case, so "Path" and "PATH" match.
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
  for (const char* e = ours; e != nullptr && *e != '\0'; e += std::strlen(e) + 1) {
    const std::string entry = e;
    // The search for '=' starts at 1 because some Windows entries begin with '='; an entry with no
    // '=' keeps its whole text as the name.
    const std::string name = entry.substr(0, entry.find('=', 1));
    bool dropped = false;
    for (const std::string& r : setup.removed) dropped = dropped || same_name(r, name);
    // Replaced names are dropped here and appended afterwards, so each one appears once, with its
    // new value.
    for (const auto& s : setup.settings) dropped = dropped || same_name(s.first, name);
    if (!dropped) block.append(entry).push_back('\0');
  }
  if (ours != nullptr) FreeEnvironmentStringsA(ours);
  for (const auto& [name, value] : setup.settings) block.append(name + "=" + value).push_back('\0');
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

// Posts WM_CLOSE to every top-level window the process owns and keeps enumerating; closed_any
// records whether any post succeeded.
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

Program::~Program() {
  // kill waits for the end, so the handle is closed only after the exit has been collected.
  if (running()) kill();
  if (process_ != 0) CloseHandle(process_handle(process_));
  close_if_open(input_);
  close_if_open(out_);
  close_if_open(err_);
}

bool Program::start(const std::vector<std::string>& argv, const ProgramSetup& setup) {
  // A Program starts once; a second start or an empty argument list fails.
  if (argv.empty() || started_) return false;
  int in = -1;
  switch (setup.input_kind) {
    case ProgramInput::kEmpty:
      in = unnamed_file();
      break;
    case ProgramInput::kText:
      in = unnamed_file();
      if (in >= 0 && !setup.input.empty() &&
          _write(in, setup.input.data(), static_cast<unsigned>(setup.input.size())) !=
              static_cast<int>(setup.input.size())) {
        close_if_open(in);
      }
      if (in >= 0) _lseek(in, 0, SEEK_SET);
      break;
    case ProgramInput::kFile:
      in = _open(setup.input.c_str(), _O_RDONLY | _O_BINARY);
      break;
    case ProgramInput::kOpenPipe: {
      int fds[2];
      // The child reads from fds[0], and we keep the writing end in input_; both ends are
      // uninheritable.
      if (_pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) == 0) {
        in = fds[0];
        input_ = fds[1];
      }
      break;
    }
  }
  out_ = unnamed_file();
  // With error_to_output, the child's errors go to the output file and err_ stays -1.
  err_ = setup.error_to_output ? -1 : unnamed_file();
  if (in < 0 || out_ < 0 || (!setup.error_to_output && err_ < 0)) {
    close_if_open(in);
    close_if_open(input_);
    return false;
  }

  std::string first = argv[0];
  // A path with separators gets backslashes throughout, so "bin/tool" becomes "bin\tool"; a bare
  // name is left as it is.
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
  si.hStdError = inheritable(setup.error_to_output ? out_ : err_);
  PROCESS_INFORMATION pi{};
  // CreateProcessA runs only when all three handle copies exist.
  const BOOL made = si.hStdInput != nullptr && si.hStdOutput != nullptr &&
                    si.hStdError != nullptr &&
                    CreateProcessA(setup.program.empty() ? nullptr : setup.program.c_str(),
                                   line.data(), nullptr, nullptr, TRUE, 0, env.data(),
                                   setup.folder.empty() ? nullptr : setup.folder.c_str(), &si, &pi);
  // Our copies are closed whether or not the child started, since a started child holds its own
  // inherited handles.
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
    if (h != nullptr) CloseHandle(h);
  }
  close_if_open(in);
  if (!made) {
    close_if_open(input_);
    return false;
  }
  CloseHandle(pi.hThread);
  started_ = true;
  process_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
  end_.started = true;
  return true;
}

bool Program::wait(int milliseconds) {
  if (!started_) return false;
  if (ended_) return true;
  // A negative time waits without limit; otherwise a timeout returns false and leaves the program
  // running.
  const DWORD limit = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
  if (WaitForSingleObject(process_handle(process_), limit) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(process_handle(process_), &code);
  end_.status = static_cast<int>(code);
  collect();
  return true;
}

void Program::kill() {
  if (!running()) return;
  TerminateProcess(process_handle(process_), 1);
  // TerminateProcess does not wait, so wait(-1) collects the end, with exit status 1.
  wait(-1);
}

void Program::ask_to_end() {
  if (!running()) return;
  WindowSearch search;
  // When no window took WM_CLOSE, the process is terminated instead; the end is not waited for
  // here.
  search.process_id = GetProcessId(process_handle(process_));
  EnumWindows(close_if_its_own, reinterpret_cast<LPARAM>(&search));
  // A console program has no window to close.
  if (!search.closed_any) TerminateProcess(process_handle(process_), 1);
}

int current_process_id() {
  return static_cast<int>(GetCurrentProcessId());
}

bool set_environment(const std::string& name, const std::string& value) {
  // Sets both the Windows environment, which environment_block reads, and the C runtime's copy;
  // both must succeed.
  return SetEnvironmentVariableA(name.c_str(), value.c_str()) &&
         _putenv_s(name.c_str(), value.c_str()) == 0;
}

bool unset_environment(const std::string& name) {
  // An empty value makes _putenv_s remove the name from the C runtime's environment.
  SetEnvironmentVariableA(name.c_str(), nullptr);
  return _putenv_s(name.c_str(), "") == 0;
}

std::string program_suffix() {
  return ".exe";
}
