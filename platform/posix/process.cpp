/*
 * Starts a program with posix_spawn, sending its output and error to unnamed scratch files and
 * taking its input from an empty file, given text, a file, or a pipe the caller writes into. The
 * program gets our environment with some names removed or replaced. wait polls or blocks until the
 * end, records the exit status or signal and calls collect; kill sends SIGKILL and then waits, and
 * the destructor kills a program still running before it closes the handles.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/scratchfile.h"

extern char** environ;

namespace {

// The environment of the new program: ours less the removed names and the replaced settings.
std::vector<std::string> environment_for(const ProgramSetup& setup) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // An entry without '=' is taken as a name in full.
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const std::string& r : setup.removed) dropped = dropped || r == name;
    for (const auto& s : setup.settings) dropped = dropped || s.first == name;
    if (!dropped) env.push_back(entry);
  }
  for (const auto& [name, value] : setup.settings) env.push_back(name + "=" + value);
  return env;
}

}  // namespace

Program::~Program() {
  if (running()) kill();
  close_if_open(input_);
  close_if_open(out_);
  close_if_open(err_);
}

bool Program::start(const std::vector<std::string>& argv, const ProgramSetup& setup) {
  if (argv.empty() || started_) return false;
  int in = -1;
  switch (setup.input_kind) {
    case ProgramInput::kEmpty:
      in = unnamed_file();
      break;
    case ProgramInput::kText:
      in = unnamed_file();
      // A failed or short write closes the input, and start then fails.
      if (in >= 0 && !setup.input.empty() &&
          pwrite(in, setup.input.data(), setup.input.size(), 0) !=
              static_cast<ssize_t>(setup.input.size())) {
        close_if_open(in);
      }
      break;
    case ProgramInput::kFile:
      in = open(setup.input.c_str(), O_RDONLY | O_CLOEXEC);
      break;
    // The child reads fds[0], and the write end stays in input_ for the caller; both are
    // close-on-exec, so the child keeps only the copy made onto its standard input.
    case ProgramInput::kOpenPipe: {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) == 0) {
        in = fds[0];
        input_ = fds[1];
      }
      break;
    }
  }
  out_ = unnamed_file();
  // With errors joined to output, no separate error file is made.
  err_ = setup.error_to_output ? -1 : unnamed_file();
  if (in < 0 || out_ < 0 || (!setup.error_to_output && err_ < 0)) {
    close_if_open(in);
    close_if_open(input_);
    return false;
  }
  std::vector<std::string> env = environment_for(setup);
  std::vector<char*> envp, args;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Copied so that non-const char pointers can be taken from the strings.
  std::vector<std::string> arg_copy = argv;
  for (std::string& a : arg_copy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out_, 1);
  // When error goes to output, standard output and error share one scratch file.
  posix_spawn_file_actions_adddup2(&actions, setup.error_to_output ? out_ : err_, 2);
  // The child enters setup.folder before exec; an empty folder keeps ours.
  if (!setup.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.folder.c_str());
  pid_t pid = 0;
  // A set program name is what gets run, with argv[0] passed only as an argument; otherwise
  // argv[0] is searched for on the PATH.
  const int spawned = posix_spawnp(&pid, setup.program.empty() ? args[0] : setup.program.c_str(),
                                   &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent no longer needs its copy of the input; the child holds its own as standard input.
  close(in);
  if (spawned != 0) {
    close_if_open(input_);
    return false;
  }
  started_ = true;
  process_ = pid;
  end_.started = true;
  return true;
}

// A negative time blocks until the end; otherwise it polls every 5 ms until the deadline, so
// wait(0) checks once. True once the program has ended, false on timeout or a wait error.
bool Program::wait(int milliseconds) {
  if (!started_) return false;
  if (ended_) return true;
  const pid_t pid = static_cast<pid_t>(process_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, milliseconds < 0 ? 0 : WNOHANG);
    if (r == pid) break;
    // An interrupted wait is retried.
    if (r < 0 && errno != EINTR) return false;
    if (r == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Only one of status and signal is set, depending on how the program ended.
  if (WIFEXITED(status)) end_.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
  collect();
  return true;
}

void Program::kill() {
  if (!running()) return;
  ::kill(static_cast<pid_t>(process_), SIGKILL);
  // Waits without limit so the killed program is reaped and its end is recorded.
  wait(-1);
}

void Program::ask_to_end() {
  // Unlike kill, this does not wait, because the program may catch SIGTERM or take time to end.
  if (running()) ::kill(static_cast<pid_t>(process_), SIGTERM);
}

int current_process_id() {
  return static_cast<int>(getpid());
}

bool set_environment(const std::string& name, const std::string& value) {
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unset_environment(const std::string& name) {
  return unsetenv(name.c_str()) == 0;
}

// POSIX program files carry no name suffix.
std::string program_suffix() {
  return "";
}
