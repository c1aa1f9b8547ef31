// A console of the process's own, for tests of what programs show on a Windows console: a
// program started on it writes to its screen, and the test reads the screen's characters as a
// person sees them. Only the Windows build has it, in a library that no program links.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
