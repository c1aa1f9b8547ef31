/*
 * Gives the test process a console of its own, runs one program at a time on it and reads back
 * what its screen shows. The constructor saves the standard handles and swaps any console for a
 * new one of the asked width. start hands the program fresh inheritable console handles, and wait
 * and status follow the one process handle kept in State. rows reads the buffer up to the cursor.
 * The destructor ends any program left, frees the console and puts the saved handles back.
 */
#include "platform/consolescreen.h"

#include <windows.h>

#include <stdexcept>

#include "platform/win32/startprocess.h"

struct ConsoleScreen::State {
  HANDLE standard[3] = {};  // the process's own input, output and error before
  HANDLE screen = nullptr;  // the console's screen buffer, for reading
  HANDLE process = nullptr;
  int columns = 0;
};

namespace {

constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// Opens the console's input or output by its device name; an inherited handle can be passed to a
// program started with inheritance.
HANDLE open_console(const char* name, bool inherited) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, inherited ? TRUE : FALSE};
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

ConsoleScreen::ConsoleScreen(int columns) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.columns = columns;
  // Saved before the console changes, because a new console becomes the process's standard
  // handles; the destructor restores them.
  for (int i = 0; i < 3; ++i) s.standard[i] = GetStdHandle(kStandard[i]);
  // A process has at most one console: the one it may have is let go first.
  FreeConsole();
  if (AllocConsole() == 0) throw std::runtime_error("AllocConsole failed");
  s.screen = open_console("CONOUT$", false);
  if (s.screen == INVALID_HANDLE_VALUE) throw std::runtime_error("CONOUT$ cannot be opened");
  // The window first, so that it is never wider than the buffer.
  const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), 24};
  SetConsoleWindowInfo(s.screen, TRUE, &window);
  if (SetConsoleScreenBufferSize(s.screen, COORD{static_cast<SHORT>(columns), 300}) == 0) {
    throw std::runtime_error("the console's width cannot be set");
  }
}

ConsoleScreen::~ConsoleScreen() {
  State& s = *state_;
  if (s.process != nullptr) {
    // A program still running is ended with exit code 1, and the wait lets it finish ending before
    // its handle closes.
    if (WaitForSingleObject(s.process, 0) != WAIT_OBJECT_0) TerminateProcess(s.process, 1);
    WaitForSingleObject(s.process, INFINITE);
    CloseHandle(s.process);
  }
  if (s.screen != INVALID_HANDLE_VALUE) CloseHandle(s.screen);
  FreeConsole();
  for (int i = 0; i < 3; ++i) SetStdHandle(kStandard[i], s.standard[i]);
}

bool ConsoleScreen::start(const std::string& program, const std::vector<std::string>& argv,
                          const std::string& folder, const std::string& out_file) {
  State& s = *state_;
  HANDLE input = open_console("CONIN$", true);
  HANDLE output = open_console("CONOUT$", true);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!out_file.empty()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Made anew even when it exists, and others may read it while the program writes.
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
    // Inheritance must be on for the standard handles to reach the program; an empty folder leaves
    // it ours.
    started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             folder.empty() ? nullptr : folder.c_str(), &startup, &info) != 0;
    if (started) {
      CloseHandle(info.hThread);
      s.process = info.hProcess;
    }
  }
  // Our copies close whether or not it started; the program keeps its inherited ones.
  for (HANDLE h : {input, output, file}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return started;
}

bool ConsoleScreen::wait(int milliseconds) {
  // A wait of -1 becomes INFINITE and waits without limit.
  return state_->process != nullptr &&
         WaitForSingleObject(state_->process, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}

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
  // Width 80 with the cursor on row 2 reads 240 characters, as three rows.
  std::string all(width * static_cast<size_t>(info.dwCursorPosition.Y + 1), ' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterA(s.screen, all.data(), static_cast<DWORD>(all.size()), COORD{0, 0},
                              &read);
  all.resize(read);
  for (size_t start = 0; start < all.size(); start += width) {
    std::string row = all.substr(start, width);
    // A row of only spaces has no last non-space, so npos plus one erases it all to an empty row.
    row.erase(row.find_last_not_of(' ') + 1);
    out.push_back(row);
  }
  return out;
}

unsigned long ConsoleScreen::mode() const {
  DWORD mode = 0;
  GetConsoleMode(state_->screen, &mode);
  return mode;
}
