#include "repair/progress.h"

#include <cstdio>
#include <string>

#include "platform/terminal.h"
#include "runtime/runtime.h"

namespace {

// The cursor is saved where the run's own output stopped; each note goes after it and is
// erased back to it.
constexpr const char* kSave = "\0337";
constexpr const char* kRestore = "\0338";
constexpr const char* kEraseToEnd = "\033[K";

bool g_showing = false;

// What the display writes for a text (empty: erase it), given whether it shows one already.
std::string terminal_progress_bytes(const std::string& text, bool showing) {
  std::string bytes = showing ? kRestore : kSave;
  if (!text.empty()) bytes += " (" + text + ")";
  return bytes + kEraseToEnd;
}

void terminal_display(const char* text) {
  const std::string bytes = terminal_progress_bytes(text, g_showing);
  g_showing = text[0] != '\0';
  std::fputs(bytes.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void show_progress_on_terminal() {
  if (is_terminal(kStandardError)) set_progress_display(terminal_display);
}
