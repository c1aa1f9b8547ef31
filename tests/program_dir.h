// The folder of the built programs that a program-level test runs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing.h"

namespace pvtest {

// PV_BIN of the environment when it is set (a second run of the tests against another build's
// programs), else the programs of the build the test belongs to (PV_BIN_DIR).
// The folder is made absolute when the test program starts, before a test changes the current
// folder: under Wine a path from the root ("/work/...") names a folder on the current drive.
inline std::string program_dir() {
  static const std::string dir = [] {
    const char* given = std::getenv("PV_BIN");
    return std::filesystem::absolute(given != nullptr && *given != '\0' ? given : PV_BIN_DIR)
        .string();
  }();
  return dir;
}

namespace detail {
inline const std::string resolved_at_start = program_dir();
}  // namespace detail

// The file of the built program of that name, with the platform's program suffix.
inline std::string program_file(const std::string& name) {
  return program_dir() + "/" + name + program_suffix();
}

}  // namespace pvtest
