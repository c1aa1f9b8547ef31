#include "runtime/terminal_note.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/system.h"
#include "runtime/runtime.h"

namespace {

constexpr std::string_view kSave = "\0337";
constexpr std::string_view kRestore = "\0338";
constexpr std::string_view kEraseToEnd = "\033[K";

}  // namespace

int columns_of(std::string_view line) {
  int column = 0;
  for (const char c : line) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\t') {
      column = (column / 8 + 1) * 8;
    } else {
      ++column;
    }
  }
  return column;
}

std::string TerminalNote::bytes(std::string_view text, std::string_view line, int width,
                                int cursor) {
  if (width <= 0) width = kAssumedTerminalWidth;
  const bool escapes = form_ == NoteForm::kEscapes;
  // Where the note begins: in the escape form fixed while a note shows (the cursor is after
  // it then), in the carriage-return form always after the line, where the cursor is kept.
  if (!escapes || !showing_) {
    start_ = cursor >= 0 && escapes ? cursor : columns_of(line);
  }
  if (!escapes && cursor >= 0 && cursor != start_) {
    // The cursor is not after the line: what a carriage return goes back to is not known.
    showing_ = false;
    return "";
  }
  // The columns up to the last one, which stays empty.
  const int room = std::max(width - 1 - start_, 0);
  std::string note;
  if (!text.empty()) {
    note = " (";
    note.append(text);
    note += ')';
    if (note.size() > static_cast<size_t>(room)) {
      // A cut inside a word would show the first digits of a count as the count: the note
      // ends before that word.
      size_t end = static_cast<size_t>(room);
      if (note[end] != ' ') {
        const size_t space = note.rfind(' ', end);
        end = space == std::string::npos ? 0 : space;
      }
      while (end > 0 && note[end - 1] == ' ') --end;
      note.resize(end);
    }
  }
  if (note.empty() && !showing_) return "";

  std::string out;
  if (escapes) {
    out.append(showing_ ? kRestore : kSave).append(note).append(kEraseToEnd);
  } else {
    // Spaces over the rest of the note before, as far as the line still has room.
    const size_t cover = std::min(length_, static_cast<size_t>(room));
    out = "\r";
    out.append(line);
    out += note;
    if (cover > note.size()) out.append(cover - note.size(), ' ');
    out += '\r';
    out.append(line);
  }
  showing_ = !note.empty();
  length_ = note.size();
  return out;
}

namespace {

std::optional<TerminalNote> g_note;
bool g_output_on_terminal = false;  // the run's own lines are on the terminal too

void terminal_display(const char* text) {
  const std::string_view line = g_output_on_terminal ? console_open_line() : std::string_view();
  const std::string bytes = g_note->bytes(text, line, terminal_columns(kStandardError),
                                          terminal_cursor_column(kStandardError));
  if (bytes.empty()) return;
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void show_progress_on_terminal() {
  if (!is_terminal(kStandardError)) return;
  g_note.emplace(terminal_escapes(kStandardError) ? NoteForm::kEscapes : NoteForm::kCarriageReturn);
  g_output_on_terminal = is_terminal(kStandardOutput);
  set_progress_display(terminal_display);
}
