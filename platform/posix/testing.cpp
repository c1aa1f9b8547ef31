/*
 * Gives tests control over processes and handles on POSIX. Program spawns a command with its
 * streams redirected, its environment edited and its folder set, then waits for it, kills it or
 * asks it to end; ProcessCopy forks the test process to run a function. Helpers measure a child's
 * memory, drop superuser rights, count and reuse descriptors, set resource limits and make special
 * file entries. Program::start must come before wait and kill, which reap the child once and
 * record its status or signal in end_ before collect() runs.
 */
#include "platform/testing.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/files.h"

extern char** environ;

namespace {

// The environment of the new program: ours less the removed names and the replaced settings.
std::vector<std::string> environment_for(const ProgramSetup& setup) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // An entry without '=' is matched by its whole text.
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const std::string& r : setup.removed) dropped = dropped || r == name;
    // A name in settings is dropped here and added back below with its new value, so it appears
    // only once.
    for (const auto& s : setup.settings) dropped = dropped || s.first == name;
    if (!dropped) env.push_back(entry);
  }
  // Example: with PATH=/bin inherited and the setting PATH=/x, the result holds just PATH=/x, at
  // the end.
  for (const auto& [name, value] : setup.settings) env.push_back(name + "=" + value);
  return env;
}

}  // namespace

Program::~Program() {
  // A running program is killed and reaped before its descriptors close.
  if (running()) kill();
  close_if_open(input_);
  close_if_open(out_);
  close_if_open(err_);
}

bool Program::open_pipe(int* read_end, int* write_end) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of programs spawned later; the dup2 actions in start give a
  // child its own copies without that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  *read_end = fds[0];
  *write_end = fds[1];
  return true;
}

bool Program::start(const std::vector<std::string>& argv, const ProgramSetup& setup) {
  if (argv.empty() || started_) return false;
  // open_streams gives the descriptor the program reads as standard input, negative on failure;
  // out_ and err_ are then used for its output and errors.
  int in = open_streams(setup);
  if (in < 0) return false;
  std::vector<std::string> env = environment_for(setup);
  std::vector<char*> envp, args;
  // envp and args point into env and arg_copy, which must live until posix_spawnp returns.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_copy = argv;
  for (std::string& a : arg_copy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out_, 1);
  // With error_to_output both streams share one descriptor, so their text interleaves in the order
  // it is written.
  posix_spawn_file_actions_adddup2(&actions, setup.error_to_output ? out_ : err_, 2);
  // The child changes to the folder before the program starts, leaving this process's folder as it
  // is.
  if (!setup.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.folder.c_str());
  pid_t pid = 0;
  // setup.program, when given, names the file to run while argv[0] stays as passed.
  const int spawned = posix_spawnp(&pid, setup.program.empty() ? args[0] : setup.program.c_str(),
                                   &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child holds its own copy of the input end, so the parent's is closed whether or not the
  // spawn worked.
  close(in);
  if (spawned != 0) {
    // input_ is closed so nothing is left open for a program that never ran.
    close_if_open(input_);
    return false;
  }
  started_ = true;
  process_ = pid;
  end_.started = true;
  return true;
}

bool Program::wait(int milliseconds) {
  if (!started_) return false;
  if (ended_) return true;
  const pid_t pid = static_cast<pid_t>(process_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  int status = 0;
  for (;;) {
    // A negative timeout blocks; otherwise the child is polled every 5 ms until the deadline.
    const pid_t r = waitpid(pid, &status, milliseconds < 0 ? 0 : WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return false;
    if (r == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (WIFEXITED(status)) end_.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
  // collect runs only once the child has been reaped.
  collect();
  return true;
}

void Program::kill() {
  if (!running()) return;
  ::kill(static_cast<pid_t>(process_), SIGKILL);
  // wait(-1) reaps the killed child at once and records SIGKILL as its signal.
  wait(-1);
}

void Program::ask_to_end() {
  // SIGTERM lets the program end on its own terms; nothing waits here, so a wait must still
  // follow.
  if (running()) ::kill(static_cast<pid_t>(process_), SIGTERM);
}

int current_process_id() {
  return static_cast<int>(getpid());
}

bool set_environment(const std::string& name, const std::string& value) {
  // The third argument 1 replaces a value already set.
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unset_environment(const std::string& name) {
  return unsetenv(name.c_str()) == 0;
}

std::string program_suffix() {
  // Programs here carry no suffix.
  return "";
}

bool process_copies_supported() {
  return true;
}

void end_process_now(int status) {
  _exit(status);
}

static_assert(kAbruptEndSignal == SIGKILL);

void end_process_abruptly() {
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
  // Both pipes are close-on-exec, so a program the copy starts does not hold them open.
  if (pipe2(to_parent_, O_CLOEXEC) != 0 || pipe2(to_copy_, O_CLOEXEC) != 0) return false;
  if (output == CopyOutput::kCapture) {
    out_ = unnamed_file();
    if (out_ < 0) return false;
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close_if_open(to_parent_[0]);
    close_if_open(to_copy_[1]);
    // The copy writes its standard output into the unnamed file; the parent reads it back only
    // after wait reaps the copy.
    if (output == CopyOutput::kCapture) dup2(out_, 1);
    if (output == CopyOutput::kDiscard) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
    }
    const int status = body();
    std::fflush(stdout);
    _exit(status);
  }
  pid_ = pid;
  close_if_open(to_parent_[1]);
  // The parent keeps only the read end of to_parent_ and the write end of to_copy_, so hear sees
  // end of file once the copy has ended.
  close_if_open(to_copy_[0]);
  return true;
}

bool ProcessCopy::tell(char c) {
  for (;;) {
    // Called in the copy: one byte goes to the parent, retried if interrupted.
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
    // Bytes come back as 0 to 255, so -1 stays free for end of file or an error.
    if (n == 1) return static_cast<unsigned char>(c);
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

void ProcessCopy::wait_to_go() {
  char c = 0;
  while (read(to_copy_[0], &c, 1) != 0 && errno == EINTR) {
  }
}

void ProcessCopy::let_go() {
  // Closing the parent's write end is what ends the copy's read in wait_to_go.
  close_if_open(to_copy_[1]);
}

bool ProcessCopy::wait(int milliseconds) {
  if (pid_ <= 0) return false;
  if (ended_) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  int status = 0;
  for (;;) {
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
    for (ssize_t n; (n = pread(out_, buf, sizeof buf, static_cast<off_t>(end_.out.size()))) > 0;)
      end_.out.append(buf, static_cast<size_t>(n));
  }
  close_if_open(to_parent_[0]);
  // After reaping, the parent's pipe ends and the capture file are no longer needed.
  close_if_open(to_copy_[1]);
  close_if_open(out_);
  return true;
}

void ProcessCopy::kill() {
  if (pid_ <= 0 || ended_) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  // Reaps the copy at once so it leaves no zombie behind.
  wait(-1);
}

ChildUsage run_and_measure(const std::vector<std::string>& argv) {
  ChildUsage usage;
  if (argv.empty()) return usage;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return usage;
  if (child == 0) {
    execvp(args[0], args.data());
    // 127 reports that the program could not be run, the number a shell gives for a command not
    // found.
    _exit(127);
  }
  int status = 0;
  rusage used{};
  // wait4 reaps the child and fills used with its resource use; interrupted waits are retried.
  while (wait4(child, &status, 0, &used) < 0) {
    if (errno != EINTR) return usage;
  }
  // started is true even when exec failed, which shows as status 127.
  usage.started = true;
  // Any end that is not an exit is counted as a signal: signal 9 gives 137.
  usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // ru_maxrss is the peak resident size, in kilobytes on Linux.
  usage.peak_kilobytes = used.ru_maxrss;
  return usage;
}

bool running_as_superuser() {
  return geteuid() == 0;
}

bool give_up_superuser() {
  // A process that is not superuser has nothing to give up.
  if (geteuid() != 0) return true;
  // Groups and group id change before the user id, since without superuser rights they could no
  // longer be changed; a failure at any step returns false.
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

int open_handle_count() {
  std::error_code ec;
  int count = 0;
  // Counts the entries of /proc/self/fd, which include the descriptor the listing itself holds
  // open; any error gives -1.
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++count;
  return ec ? -1 : count;
}

int lowest_free_handle() {
  // open returns the lowest free number; closing it at once leaves that number free for the caller
  // to expect.
  const int fd = open("/dev/null", O_RDONLY);
  if (fd >= 0) close(fd);
  return fd;
}

bool reuse_handle_number(int source, int target) {
  // dup2 closes target first if it is open; success means target now refers to source's file.
  return dup2(source, target) == target;
}

int open_null_for_writing() {
  return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

int open_null_for_reading() {
  return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

int open_full_device() {
  // Every write to /dev/full fails with ENOSPC.
  return open("/dev/full", O_WRONLY | O_CLOEXEC);
}

namespace {

using Handler = void (*)(int);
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
  // previous_ is set only on success, so a failed set() leaves the destructor nothing to restore.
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
  // SIGXFSZ is ignored before the limit takes effect, so writes past it fail with EFBIG instead of
  // ending the process.
  g_old_size_handler = signal(SIGXFSZ, SIG_IGN);
  if (setrlimit(RLIMIT_FSIZE, &r) != 0) {
    signal(SIGXFSZ, g_old_size_handler);
    return false;
  }
  previous_ = static_cast<long long>(old);
  set_ = true;
  return true;
}

bool make_named_pipe(const std::string& path) {
  // The mode is still reduced by the umask.
  return mkfifo(path.c_str(), 0644) == 0;
}

int make_socket_entry(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its NUL must fit in sun_path.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  // bind creates the socket entry in the file system; the entry stays after the socket closes, and
  // close_socket closes it.
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

void close_socket(int handle) {
  close(handle);
}

std::string file_contents(int fd) {
  std::string text;
  char buf[4096];
  // pread from the length read so far starts at offset 0 and leaves the descriptor's offset alone;
  // a read error ends the text early.
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0;)
    text.append(buf, static_cast<size_t>(n));
  return text;
}
