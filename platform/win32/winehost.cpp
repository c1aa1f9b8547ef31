#include "platform/winehost.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Wine's own calls, which only a program under Wine finds: the host's name of a Windows
// path (allocated on the process heap), and the host's spawn, which with wait set waits for
// the program and returns its exit status, or an NTSTATUS error when it could not start it.
using unix_name_fn = char* (*)(const wchar_t* dos_name);
using unix_spawn_fn = LONG (*)(char* const argv[], int wait);

// The host's name of a Windows path, or "" when there is none.
std::string unix_name(unix_name_fn to_unix, const std::wstring& path) {
  char* name = to_unix(path.c_str());
  if (name == nullptr) return "";
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// A new empty temporary file's Windows name, or "" when none could be made.
std::wstring temporary_file() {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"pvh", 0, name) == 0)
    return L"";
  return name;
}

// Writes the whole file to the handle unchanged.
void pass_on(const std::wstring& path, HANDLE to) {
  const HANDLE from = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE) return;
  char buffer[65536];
  DWORD got = 0, put = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
    if (!WriteFile(to, buffer, got, &put, nullptr)) break;
  CloseHandle(from);
}

}  // namespace

int run_host_program(const std::vector<std::string>& argv) {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (argv.empty() || ntdll == nullptr || kernel32 == nullptr) return -1;
  const auto spawn = reinterpret_cast<unix_spawn_fn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "__wine_unix_spawnvp")));
  const auto to_unix = reinterpret_cast<unix_name_fn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
  if (spawn == nullptr || to_unix == nullptr) return -1;

  wchar_t current[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, current);
  if (length == 0 || length > MAX_PATH) return -1;
  // The host program writes into files that this process then passes on: its own standard
  // streams are Wine's, not this process's.
  const std::wstring out = temporary_file(), err = temporary_file();
  std::vector<std::string> words = {"/bin/sh",
                                    "-c",
                                    "cd \"$1\" || exit 127; o=$2 e=$3; shift 3\n"
                                    "\"$@\" </dev/null >\"$o\" 2>\"$e\"",
                                    "sh",
                                    unix_name(to_unix, current),
                                    unix_name(to_unix, out),
                                    unix_name(to_unix, err)};
  words.insert(words.end(), argv.begin(), argv.end());
  int status = -1;
  if (!out.empty() && !err.empty() && !words[4].empty() && !words[5].empty() && !words[6].empty()) {
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    const LONG result = spawn(pointers.data(), 1);
    // The shell's status: 127 when the program was not found, 128 + n after signal n.
    if (result >= 0 && result <= 255 && result != 127) status = static_cast<int>(result);
    pass_on(out, GetStdHandle(STD_OUTPUT_HANDLE));
    pass_on(err, GetStdHandle(STD_ERROR_HANDLE));
  }
  if (!out.empty()) DeleteFileW(out.c_str());
  if (!err.empty()) DeleteFileW(err.c_str());
  return status;
}
