// A scratch folder for a test, made fresh under the system's temporary folder.
#pragma once

#include <filesystem>
#include <random>
#include <string>

// Makes a new, empty folder whose name starts with prefix; its full path.
inline std::filesystem::path make_scratch_folder(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(random() % 1000000007));
    if (std::filesystem::create_directory(path)) return std::filesystem::canonical(path);
  }
}
