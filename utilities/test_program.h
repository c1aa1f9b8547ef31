// Running a built utility in a scratch folder with its standard streams captured, for the
// utilities' end-to-end tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "tests/program_dir.h"
#include "tests/scratch_folder.h"

namespace pvtest {

// The built program of that name: in PV_BIN of the test environment, else the build's own.
inline std::string program(const std::string& name) {
  return program_file(name);
}

// A fresh folder under the temporary directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() : path_(make_scratch_folder("pvutil")) {}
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

// Runs argv (argv[0] looked up in PATH when it holds no slash) in the folder dir, with
// standard input read from input and the environment changed by the NAME=VALUE settings.
inline Result run_in(const std::string& dir, const std::vector<std::string>& argv,
                     const std::string& input = "", const std::vector<std::string>& settings = {}) {
  ProgramSetup setup;
  setup.folder = dir;
  setup.input_kind = ProgramInput::kText;
  setup.input = input;
  for (const std::string& s : settings) {
    const size_t eq = s.find('=');
    setup.settings.emplace_back(s.substr(0, eq), eq == std::string::npos ? "" : s.substr(eq + 1));
  }
  const ProgramEnd end = run_and_capture(argv, setup);
  Result result;
  if (end.started) result.status = end.signal != 0 ? 128 + end.signal : end.status;
  result.out = end.out;
  result.err = end.err;
  return result;
}

// Whether tests may run a program as the unprivileged user 65534 (needs root and setpriv).
inline bool can_run_unprivileged() {
#ifdef _WIN32
  return false;
#else
  return std::filesystem::exists("/usr/bin/setpriv") && run_and_capture({"id", "-u"}).out == "0\n";
#endif
}

// argv run as the unprivileged user 65534, so that permission refusals take effect.
inline std::vector<std::string> unprivileged(std::vector<std::string> argv) {
  argv.insert(argv.begin(),
              {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

}  // namespace pvtest
