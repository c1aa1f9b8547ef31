/*
 * Connects whichever toolkit window is shown to a repair run. attach_window makes the window the
 * message sink and routes progress text to its progress method. detach_window undoes this only if
 * that window is still the sink. run_driver_on_field turns the field's text into a two-argument
 * command line for dtapprbl_run.
 */
#include "repair/window.h"

#include <cstring>

#include "repair/driver.h"
#include "runtime/runtime.h"

WindowFontSettings& window_font_settings() {
  static WindowFontSettings settings;
  return settings;
}

namespace {

// The run's progress goes to the window that is the message sink.
void window_progress(const char* text) {
  if (WindowSink* window = window_sink()) window->progress(text);
}

}  // namespace

void attach_window(WindowSink* window) {
  set_window_sink(window);
  set_progress_display(window_progress);
}

void detach_window(WindowSink* window) {
  // Another window that is attached meanwhile keeps the sink.
  if (window_sink() != window) return;
  set_window_sink(nullptr);
  set_progress_display(nullptr);
}

void run_driver_on_field(const std::string& program, const std::string& field) {
  // The buffer is zeroed and has one byte more than kFieldMax, so strncpy's copy of at most 80
  // characters stays terminated. An 81-character field passes its first 80.
  char buffer[window_layout::kFieldMax + 1] = {};
  std::strncpy(buffer, field.c_str(), window_layout::kFieldMax);
  std::string name = program;
  char* argv[] = {name.data(), buffer, nullptr};
  dtapprbl_run(2, argv);
}

std::string program_name_of(int argc, char** argv) {
  return (argc > 0 && argv != nullptr && argv[0] != nullptr) ? argv[0] : "pvindexw";
}

int pvindexw_main(int argc, char** argv) {
  run_context().windowed = 1;
  return run_repair_window(argc, argv);
}
