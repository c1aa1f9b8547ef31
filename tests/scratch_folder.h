// A new, empty folder of a test's own under the temporary folder.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace pvtest {

// The temporary folder as it was at the first call: tests set TEMP for the programs they run
// to folders that they remove again.
inline const std::filesystem::path& temporary_folder() {
  static const std::filesystem::path folder = std::filesystem::temp_directory_path();
  return folder;
}

// Makes a folder that did not exist, named by the prefix, a random number and a counter, under
// the temporary folder; returns its path.
inline std::string make_scratch_folder(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed =
      std::random_device{}() ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = prefix + std::to_string(seed) + "_" + std::to_string(counter++);
    const std::filesystem::path path = temporary_folder() / name;
    std::error_code ec;
    if (std::filesystem::create_directory(path, ec)) return path.string();
  }
  throw std::runtime_error("no scratch folder could be made");
}

}  // namespace pvtest
