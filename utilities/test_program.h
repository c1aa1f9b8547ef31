// Running a built utility in a scratch folder with its standard streams captured, for the
// utilities' end-to-end tests.
#pragma once

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace pvtest {

// The built program name, with the system's suffix (.exe on Windows), in the folder of the
// built programs: PV_BIN of the test environment, else the build's own.
inline std::string program(const std::string& name) {
  const char* dir = std::getenv("PV_BIN");
  return std::string(dir != nullptr && *dir != '\0' ? dir : PV_BIN_DIR) + "/" + name +
         PV_EXE_SUFFIX;
}

// A fresh folder under the temporary directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pvutilXXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Result {
  int status = -1;  // exit status, 128 + signal number, or -1 when it could not start
  std::string out;
  std::string err;
};

namespace detail {

// An anonymous file: capturing through it leaves no entry in the folder under test.
inline int memory_file(const std::string& contents) {
  int fd = memfd_create("pvtest", 0);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  if (!contents.empty() &&
      write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
    throw std::runtime_error("write failed");
  lseek(fd, 0, SEEK_SET);
  return fd;
}

inline std::string drain(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

}  // namespace detail

// Runs argv (argv[0] looked up in PATH when it holds no slash) in the folder dir, with
// standard input read from input and the environment changed by the NAME=VALUE settings.
inline Result run_in(const std::string& dir, const std::vector<std::string>& argv,
                     const std::string& input = "", const std::vector<std::string>& settings = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& s : settings)
      replaced = replaced || entry.substr(0, entry.find('=') + 1) == s.substr(0, s.find('=') + 1);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  std::vector<char*> envp, args;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_copy = argv;
  for (std::string& a : arg_copy) args.push_back(a.data());
  args.push_back(nullptr);

  int in = detail::memory_file(input), out = detail::memory_file(""), err = detail::memory_file("");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in);
  Result result;
  if (spawned == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  }
  result.out = detail::drain(out);
  result.err = detail::drain(err);
  return result;
}

// Whether tests may run a program as the unprivileged user 65534 (needs root and setpriv).
inline bool can_run_unprivileged() {
  return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
}

// argv run as the unprivileged user 65534, so that permission refusals take effect.
inline std::vector<std::string> unprivileged(std::vector<std::string> argv) {
  argv.insert(argv.begin(),
              {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

}  // namespace pvtest
