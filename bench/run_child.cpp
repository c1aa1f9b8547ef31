// pvbenchrun: runs one program and writes its wall time in seconds, its peak resident memory
// in kilobytes (the child's own; 0 where the system does not tell it) and its exit status to
// a file.
//   pvbenchrun <result file> <program> [arguments...]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/testing.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("Pemakaian: pvbenchrun <file hasil> <program> [argumen...]\n", stderr);
    return 2;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  const auto start = std::chrono::steady_clock::now();
  const ChildUsage usage = run_and_measure(args);
  if (!usage.started) {
    std::fprintf(stderr, "pvbenchrun: %s tidak bisa dijalankan\n", argv[2]);
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror("pvbenchrun: result file");
    return 1;
  }
  std::fprintf(out, "%.6f %ld %d\n", seconds, usage.peak_kilobytes, usage.status);
  return std::fclose(out) == 0 ? 0 : 1;
}
