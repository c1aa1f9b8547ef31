#include <windows.h>

#include <cstdlib>

#include "platform/window.h"

// A program of the windows subsystem starts here; the C run-time has already split its command
// line into __argc and __argv, as it does for a console program's main.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return windowed_main(__argc, __argv);
}
