// The process-wide run state and the message sink. A leaf: every layer may include it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/format_check.h"

// The run state that outlives a single call. The windowed flag is set once by the
// windowed entry and never cleared; the rest belongs to the driver's current run.
struct RunContext {
  int16_t windowed = 0;      // 1 in pvindexw: reports take their window forms
  std::string program_name;  // "dtapprbl" once the driver has started
  int16_t unattended = 0;    // set by the driver: structure loading does not pause
  std::string data_dir;      // -d: folder of the data files, empty for the current one
  std::string program_dir;   // -j: folder of the structure files, empty for the current one
  FILE* log = nullptr;       // the run's open pvindex.out, or null
  char msgbuf[1024] = {};    // where a report is formatted before it is passed on
};

// The longest folder names the programs take for -d (data) and -j (program).
inline constexpr size_t kDataDirMax = 31;
inline constexpr size_t kProgramDirMax = 20;

// The one run context of the process.
RunContext& run_context();

// Returns every field, and the console's line, to its process-start value (tests use it
// between cases).
void reset_run_context();

// What the repair window does for the sink; the window registers itself at start.
class WindowSink {
 public:
  virtual ~WindowSink() = default;
  // Appends text as a new line of the text area and lets pending events run.
  virtual void append_line(const char* text) = 0;
  // Shows the modal information box captioned "INFORMASI"; returns the button pressed.
  virtual int information(const char* text) = 0;
  // Shows the progress of long work, without touching the lines, and lets pending events
  // run; an empty text takes it away.
  virtual void progress(const char* /*text*/) {}
};

// Registers the window that the sink's window forms act on (null to remove it).
void set_window_sink(WindowSink* window);
WindowSink* window_sink();

// A line in the window's text area. Without a window it does nothing: a caller that is not
// windowed takes its own console form (the line on standard output), as the callers that
// also print the line themselves already do.
int show_line(const char* text);
// The information box; console form: the text on standard output, nothing waits.
int show_info(const char* text);
// The text as it stands on standard output (no line end added); a null text is ignored.
int status_message(const char* text);
// Dictionary-loading failures: nothing in the windowed program; console form prints the text.
int error_message(const char* text);
// The text of the last error_message, whichever form took it (empty when none).
const std::string& last_error_message();

// Standard output of the repair program. Every report written there goes through these, so
// that a line the window shows on a line of its own is on a line of its own on the console
// too: a report that follows such a line without starting a line itself begins a new one.
// Texts are written as they stand and flushed.
void console_write(const char* text);
void console_write(std::string_view bytes);
// A message of its own, such as an engine diagnostic or the console form of an information
// box: on the console it begins a new line when the text before it left its line open (a
// progress line, another message without its line end). The windowed program's standard
// output takes it as it stands.
void console_report(std::string_view bytes);
void console_printf(const char* fmt, ...) PV_PRINTF_FORMAT(1, 2);
// The console form of a window line: the text on a new line, which the next report ends.
void console_line(const char* text);
// For a reader of standard output that takes it line by line (a pipe, a log file): every text
// that leaves its line open is ended there and then, and the line end the next text begins
// with is taken as that one. The lines of a run begin with their line end, so without this a
// line would reach such a reader only when the next one starts. Off until set; the bytes
// differ from those of a terminal only where a text goes on on a line left open.
void set_lines_ended_at_once(bool at_once);
// Sends what these write to the stream instead of standard output (null: standard output
// again), for a program that writes a document of its own on standard output.
void set_console_stream(FILE* stream);
// What these wrote on standard output's last line so far: the bytes after the last line feed
// (a terminal's progress note goes after them).
std::string_view console_open_line();

// Progress of long work, such as the load of an index: what is done and how far. The program's
// progress display (the window's title, a line on a terminal) shows it at most a few times a
// second, and only once the work has gone on for a moment; nothing is shown when the program
// set no display. end_progress takes the display away.
using ProgressDisplay = void (*)(const char* text);  // an empty text: nothing to show
void set_progress_display(ProgressDisplay display);
// done records of total (total 0: not known) for the work named what.
void show_progress(const char* what, uint64_t done, uint64_t total);
void end_progress();

// Formats into the message buffer and returns it.
const char* format_message(const char* fmt, ...) PV_PRINTF_FORMAT(1, 2);

// Writes to standard output and, when a run's log is open, to the log; both flushed.
void print_and_log(const char* fmt, ...) PV_PRINTF_FORMAT(1, 2);

// The status of a program's end on a failure that the application's own programs end with -1:
// 255 on every system. -1 would be 255 on Linux but -1 on Windows, whose batch files do not
// take it for a failure (if errorlevel 1 is false for it).
inline constexpr int kExitFailure = 255;

// Ends the process with the given status after flushing standard output and the log.
// Tests and fuzz targets replace the handler; if a handler returns, the process aborts.
[[noreturn]] void end_process(int status);
using EndProcessHandler = void (*)(int status);

// Ends the process on a failure that stops the run before its end (no dictionary, another
// repair running, a damaged structure file, a fatal state of the engine, ...), with the given
// status. The windowed program first shows the reason in the information box: its standard
// output is seen by nobody, and the window would otherwise vanish without a word. The console
// program has printed its own report already.
[[noreturn]] void end_run_on_failure(int status, std::string_view reason);
EndProcessHandler set_end_process_handler(EndProcessHandler handler);  // returns the old one

// Waits for one character on standard input (console) or returns at once (window: no
// console exists). Returns the character read, or EOF.
int pause_for_key();
using PauseHandler = int (*)();
PauseHandler set_pause_handler(PauseHandler handler);  // returns the old one
