// A stand-in for the application's programs that the installer runs, for the installer's
// tests: copied under the name of the program it stands for, it appends how it was called
// to the file named by PV_STANDIN_LOG and ends with that program's status.
//   pvubhver ARGS  writes "pvubhver ARGS", then "in place: " and "in strlama: " with the
//                  text of abc.str in the current folder and in strlama (empty when
//                  missing); ends with PV_UBHVER_STATUS (0 when unset)
//                  and, when PV_STANDIN_ENDED names a file, writes the time it ends there
//                  (milliseconds since the epoch)
//   pvpar ARGS     writes "pvpar ARGS in FOLDER" with the current folder; ends with 3
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lower_case(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // The program stood for is the name called, without folder or ".exe", in any letter case.
  std::string called = argc > 0 ? argv[0] : "";
  const size_t cut = called.find_last_of("\\/");
  if (cut != std::string::npos) called = called.substr(cut + 1);
  called = lower_case(called);
  if (called.ends_with(".exe")) called.resize(called.size() - 4);

  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  const char* log_name = std::getenv("PV_STANDIN_LOG");
  if (log_name == nullptr) return 120;
  // Binary: the log holds the same bytes on every system.
  std::ofstream log(log_name, std::ios::binary | std::ios::app);
  if (called == "pvubhver") {
    log << "pvubhver " << args << "\n";
    log << "in place: " << text_of("abc.str") << "\n";
    log << "in strlama: " << text_of("strlama/abc.str") << "\n";
    const char* ended = std::getenv("PV_STANDIN_ENDED");
    if (ended != nullptr) {
      std::ofstream(ended, std::ios::binary)
          << std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    }
    const char* status = std::getenv("PV_UBHVER_STATUS");
    return status != nullptr && *status != '\0' ? std::atoi(status) : 0;
  }
  if (called == "pvpar") {
    log << "pvpar " << args << " in " << std::filesystem::current_path().string() << "\n";
    return 3;
  }
  log << "unknown stand-in " << called << "\n";
  return 120;
}
