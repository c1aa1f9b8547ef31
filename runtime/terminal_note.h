// The console's progress display: a note after the current line of a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Shows the progress of long work on standard error while standard error is a terminal: the
// text after the end of the current line, rewritten in place and erased when the work is done,
// so that the lines of the run stay as they are. Elsewhere nothing is shown. The run's own
// lines count only where standard output is a terminal too; otherwise the note stands at the
// start of the terminal's line.
void show_progress_on_terminal();

// How a note is put on a terminal's line and taken away again.
enum class NoteForm {
  // The cursor is saved where the run's output stopped (ESC 7); each note goes after it and is
  // erased back to it (ESC 8, ESC [ K).
  kEscapes,
  // For a terminal that shows escape sequences as they are: the line is written again from its
  // start ("\r" and the run's own text), the note after it, spaces over what is left of the
  // note before, then "\r" and the text once more, so that the cursor is where it was.
  kCarriageReturn,
};

// The columns taken when a terminal does not tell its width.
inline constexpr int kAssumedTerminalWidth = 80;

// The note of one terminal line. The note is " (" text ")", cut before the word that would
// reach the line's last column: a character there makes a terminal wrap, and what went onto
// the next line no erasure of this one reaches; a word cut in two would show the first digits
// of a count as the count. Where not even its first word fits, nothing is shown.
class TerminalNote {
 public:
  explicit TerminalNote(NoteForm form) : form_(form) {}

  // The bytes that show text after line, the run's own text on the terminal's line (an empty
  // text: that take the note away; nothing when none is shown). width is the terminal's
  // columns (0: not known, kAssumedTerminalWidth taken); cursor is the cursor's column where
  // the system tells it (-1: the columns of line). In the carriage-return form a cursor that
  // is not after line means the line is not what was written (it wrapped): nothing is shown.
  std::string bytes(std::string_view text, std::string_view line, int width, int cursor);

 private:
  NoteForm form_;
  bool showing_ = false;
  int start_ = 0;      // the column where the note begins
  size_t length_ = 0;  // the columns it takes
};

// The columns that bytes take on a terminal's line from its start: a carriage return goes back
// to the start, a tab on to the next multiple of 8, any other byte takes one (a character of
// several bytes is counted more than once, so the count is never short).
int columns_of(std::string_view line);
