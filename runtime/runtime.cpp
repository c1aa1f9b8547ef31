#include "runtime/runtime.h"

#include <cstdarg>
#include <cstdlib>

namespace {

RunContext g_context;
WindowSink* g_window = nullptr;

void default_end(int status) {
  std::fflush(stdout);
  if (g_context.log != nullptr) std::fflush(g_context.log);
  std::exit(status);
}

int default_pause() {
  if (g_context.windowed) return EOF;
  std::fflush(stdout);
  return std::getchar();
}

EndProcessHandler g_end = default_end;
PauseHandler g_pause = default_pause;

}  // namespace

RunContext& run_context() {
  return g_context;
}

void reset_run_context() {
  g_context = RunContext{};
}

void set_window_sink(WindowSink* window) {
  g_window = window;
}
WindowSink* window_sink() {
  return g_window;
}

int show_line(const char* text) {
  // Only the window has lines. Without it every caller takes its own console form (the
  // rebuild, for one, prints its progress line itself), so printing here too would show
  // such a line twice.
  if (text != nullptr && g_context.windowed && g_window != nullptr) g_window->append_line(text);
  return 0;
}

int show_info(const char* text) {
  if (text == nullptr) return 0;
  if (g_context.windowed && g_window != nullptr) return g_window->information(text);
  std::fputs(text, stdout);
  std::fflush(stdout);
  return 0;
}

int status_message(const char* text) {
  if (text == nullptr) return 0;
  std::fputs(text, stdout);
  std::fflush(stdout);
  return 0;
}

int error_message(const char* text) {
  if (text == nullptr || g_context.windowed) return 0;
  std::fputs(text, stdout);
  std::fflush(stdout);
  return 0;
}

const char* format_message(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(g_context.msgbuf, sizeof g_context.msgbuf, fmt, ap);
  va_end(ap);
  return g_context.msgbuf;
}

void print_and_log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  std::vfprintf(stdout, fmt, ap);
  std::fflush(stdout);
  if (g_context.log != nullptr) {
    std::vfprintf(g_context.log, fmt, copy);
    std::fflush(g_context.log);
  }
  va_end(copy);
  va_end(ap);
}

void end_process(int status) {
  std::fflush(stdout);
  if (g_context.log != nullptr) std::fflush(g_context.log);
  g_end(status);
  std::abort();
}

EndProcessHandler set_end_process_handler(EndProcessHandler handler) {
  EndProcessHandler old = g_end;
  g_end = handler != nullptr ? handler : default_end;
  return old;
}

int pause_for_key() {
  return g_pause();
}

PauseHandler set_pause_handler(PauseHandler handler) {
  PauseHandler old = g_pause;
  g_pause = handler != nullptr ? handler : default_pause;
  return old;
}
