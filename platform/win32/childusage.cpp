#include "platform/childusage.h"

#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>

namespace {

// One argument quoted by the C run-time's rules (backslashes doubled only before a quote).
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

}  // namespace

ChildUsage run_and_measure(const std::vector<std::string>& argv) {
  ChildUsage usage;
  if (argv.empty()) return usage;
  std::string line = quoted(argv[0]);
  for (size_t i = 1; i < argv.size(); ++i) line += " " + quoted(argv[i]);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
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
