// The folder of the built programs that a program-level test runs.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace pvtest {

// PV_BIN of the environment when it is set (a second run of the tests against another build's
// programs), else the programs of the build the test belongs to (PV_BIN_DIR).
inline std::string program_dir() {
  const char* dir = std::getenv("PV_BIN");
  return dir != nullptr && *dir != '\0' ? dir : PV_BIN_DIR;
}

// The file of the built program of that name, with the platform's program suffix.
inline std::string program_file(const std::string& name) {
  return program_dir() + "/" + name + program_suffix();
}

}  // namespace pvtest
