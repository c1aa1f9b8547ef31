/*
 * Starts a program from its quoted command line with our standard handles, waits for it without
 * limit, and reports its exit code and peak working set.
 */
#include "platform/childusage.h"

#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>

#include "platform/win32/startprocess.h"

ChildUsage run_and_measure(const std::vector<std::string>& argv) {
  ChildUsage usage;
  if (argv.empty()) return usage;
  std::string line = command_line_of(argv);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    // A program that cannot be started still reports started, with status 127.
    usage.started = true;
    usage.status = 127;
    return usage;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters))
    usage.peak_kilobytes = static_cast<long>(counters.PeakWorkingSetSize / 1024);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  usage.started = true;
  usage.status = static_cast<int>(code);
  return usage;
}
