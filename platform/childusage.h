// Running a program with this process's standard streams and measuring what it used.
#pragma once

#include <string>
#include <vector>

// How a measured program ended and its peak memory.
struct ChildUsage {
  bool started = false;     // false: no process could be made for it
  int status = -1;          // its exit status, 128 + the signal that ended it, 127 when the
                            // program could not be run
  long peak_kilobytes = 0;  // its peak resident (working set) memory in kilobytes
};

// Runs argv[0] (looked up in PATH when it holds no slash; on Windows ".exe" may be left out)
// with the arguments, each passed exactly, and waits for it.
ChildUsage run_and_measure(const std::vector<std::string>& argv);
