#include "platform/windowedentry.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

// A program of the windows subsystem starts here; the C run-time has already split its command
// line into __argc and __argv, as it does for a console program's main.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return windowed_main(__argc, __argv);
}

void use_parent_console_for_text() {
  const auto leads_nowhere = [](DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE;
  };
  const bool out = leads_nowhere(STD_OUTPUT_HANDLE);
  const bool err = leads_nowhere(STD_ERROR_HANDLE);
  if ((!out && !err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (out) std::freopen("CONOUT$", "w", stdout);
  if (err) std::freopen("CONOUT$", "w", stderr);
}
