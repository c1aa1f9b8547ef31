#include "runtime/runtime.h"

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "runtime/strformat.h"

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
// A console line was shown and nothing has ended it yet.
bool g_line_open = false;
// The last text on standard output ended without its line end.
bool g_mid_line = false;
// The text of the last error_message.
std::string g_last_error;
// What standard output's last line holds so far.
std::string g_open_line;
// Where the console forms write; null for standard output.
FILE* g_console = nullptr;

FILE* console_stream() {
  return g_console != nullptr ? g_console : stdout;
}

// The progress display and when it last showed something.
using Clock = std::chrono::steady_clock;
constexpr auto kProgressPause = std::chrono::milliseconds(250);
ProgressDisplay g_progress = nullptr;
bool g_progress_running = false;    // work is under way
bool g_progress_shown = false;      // the display shows it
Clock::time_point g_progress_last;  // when the display last changed, or the work began

// Lines are ended at once (set_lines_ended_at_once), and a line end was written that the
// text has not yet given.
bool g_end_lines_at_once = false;
bool g_line_end_ahead = false;

// Writes the bytes to standard output as they stand and keeps its last line. Where lines are
// ended at once, a text that leaves its line open gets its line end now, and the line end
// that the next text begins with is the one already written.
void put_out(std::string_view bytes) {
  std::string_view out = bytes;
  if (g_line_end_ahead && !out.empty()) {
    g_line_end_ahead = false;
    if (out.front() == '\n') out.remove_prefix(1);
  }
  std::fwrite(out.data(), 1, out.size(), console_stream());
  if (g_end_lines_at_once && !out.empty() && out.back() != '\n') {
    std::fputc('\n', console_stream());
    g_line_end_ahead = true;
  }
  const size_t end = bytes.rfind('\n');
  if (end == std::string_view::npos) {
    g_open_line.append(bytes);
  } else {
    g_open_line.assign(bytes.substr(end + 1));
  }
}

}  // namespace

RunContext& run_context() {
  return g_context;
}

void reset_run_context() {
  g_context = RunContext{};
  g_line_open = false;
  g_mid_line = false;
  g_last_error.clear();
  g_open_line.clear();
  g_end_lines_at_once = false;
  g_line_end_ahead = false;
}

void set_lines_ended_at_once(bool at_once) {
  g_end_lines_at_once = at_once;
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
  console_report(text);
  return 0;
}

int status_message(const char* text) {
  if (text == nullptr) return 0;
  console_write(text);
  return 0;
}

int error_message(const char* text) {
  if (text == nullptr) return 0;
  g_last_error = text;
  if (g_context.windowed) return 0;
  console_write(text);
  return 0;
}

const std::string& last_error_message() {
  return g_last_error;
}

void console_write(std::string_view bytes) {
  if (bytes.empty()) return;
  // A note of progress on the terminal goes before a report takes its place.
  if (g_progress_shown) {
    g_progress_shown = false;
    g_progress("");
  }
  if (g_line_open && bytes.front() != '\n') put_out("\n");
  g_line_open = false;
  g_mid_line = bytes.back() != '\n';
  put_out(bytes);
  std::fflush(console_stream());
}

void console_report(std::string_view bytes) {
  if (bytes.empty()) return;
  if (g_mid_line && !g_context.windowed && bytes.front() != '\n') console_write("\n");
  console_write(bytes);
}

void console_write(const char* text) {
  if (text != nullptr) console_write(std::string_view(text));
}

void console_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vstrformat(fmt, ap);
  va_end(ap);
  console_write(text.c_str());
}

void set_console_stream(FILE* stream) {
  g_console = stream;
}

std::string_view console_open_line() {
  return g_open_line;
}

void set_progress_display(ProgressDisplay display) {
  g_progress = display;
}

void show_progress(const char* what, uint64_t done, uint64_t total) {
  if (g_progress == nullptr) return;
  const Clock::time_point now = Clock::now();
  if (!g_progress_running) {
    g_progress_running = true;
    g_progress_last = now;
    return;
  }
  if (now - g_progress_last < kProgressPause) return;
  g_progress_last = now;
  char text[256];
  if (total > 0) {
    std::snprintf(text, sizeof text, "%s: %" PRIu64 " dari %" PRIu64 " rekord", what, done, total);
  } else {
    std::snprintf(text, sizeof text, "%s: %" PRIu64 " rekord", what, done);
  }
  g_progress_shown = true;
  g_progress(text);
}

void end_progress() {
  g_progress_running = false;
  if (g_progress_shown && g_progress != nullptr) g_progress("");
  g_progress_shown = false;
}

void console_line(const char* text) {
  const std::string_view line = text != nullptr ? text : "";
  console_write("\n");
  put_out(line);
  std::fflush(console_stream());
  g_line_open = line.empty() || line.back() != '\n';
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
  const std::string text = vstrformat(fmt, ap);
  va_end(ap);
  console_write(text.c_str());
  if (g_context.log != nullptr) {
    std::fputs(text.c_str(), g_context.log);
    std::fflush(g_context.log);
  }
}

void end_process(int status) {
  std::fflush(stdout);
  if (g_context.log != nullptr) std::fflush(g_context.log);
  g_end(status);
  std::abort();
}

void end_run_on_failure(int status, std::string_view reason) {
  if (g_context.windowed && g_window != nullptr) {
    // The box shows the words alone, without the line ends around them.
    const size_t first = reason.find_first_not_of("\r\n");
    const size_t last = reason.find_last_not_of("\r\n");
    if (first != std::string_view::npos) {
      show_info(std::string(reason.substr(first, last - first + 1)).c_str());
    }
  }
  end_process(status);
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
