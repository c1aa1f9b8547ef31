// The long options that every repair program answers before it does anything else.
#pragma once

#include <cstring>

enum class LongOption {
  kNone,     // no argument begins with "--"
  kHelp,     // --help: the help text on standard output, status 0
  kVersion,  // --version: the version line on standard output, status 0
  kUnknown,  // any other argument beginning with "--": a mistake, named on standard error
};

struct FoundOption {
  LongOption option = LongOption::kNone;
  const char* arg = nullptr;  // the argument that decided
};

// The first argument of argv[1..argc-1] that begins with "--" decides.
inline FoundOption find_long_option(int argc, const char* const argv[]) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a == nullptr || std::strncmp(a, "--", 2) != 0) continue;
    if (std::strcmp(a, "--help") == 0) return {LongOption::kHelp, a};
    if (std::strcmp(a, "--version") == 0) return {LongOption::kVersion, a};
    return {LongOption::kUnknown, a};
  }
  return {};
}
