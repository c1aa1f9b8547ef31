// The console's progress note: the bytes of each form, and what they leave on a terminal.
#include "runtime/terminal_note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/terminal_screen.h"

namespace {

// Taken as 24 columns, so the note starts at column 24: at 50 columns it may take 25, columns 24
// to 48, since column 49 is the last; kFirst and kSecond are 42 columns, so their whole note " ("
// text ")" is 45.
const std::string kLine = "Membuat index cust.idx 1";  // 24 columns
const std::string kFirst = "Membuat index cust1: 1000 dari 4000 rekord";
const std::string kSecond = "Membuat index cust1: 2000 dari 4000 rekord";
const std::string kShort = "x: 5 rekord";

struct Step {
  std::string text;
  std::string bytes;  // what the note writes for it
  // A step's own width replaces the case's from that step on, as when the terminal is made
  // narrower during the work; once set, the screen checks stop.
  int width = 0;      // 0: the case's
};

struct Case {
  const char* name;
  NoteForm form;
  int width;
  std::string line;    // the run's own text on the line, as the note is told it
  // With -1 the note counts the columns of line; a number stands for a cursor the system reports,
  // which the carriage-return form checks against those columns.
  int cursor;          // where the system says the cursor is, or -1
  std::string before;  // what the terminal's line holds before the first note
  std::vector<Step> steps;
};

// Traced: at 50 columns after kLine, " (Membuat index cust1:" takes 22 and " 1000" would make 27,
// over 25. Made narrower to 35 there are 10 columns, so " (Membuat" (9) is kept; at 30 there are
// 5, so the note is only erased; at 20 nothing is shown, so nothing is written. In the
// carriage-return form kShort's note, 14 columns, replaces one of 22, so 8 spaces follow it.
TEST(TerminalNote, EachFormShowsTheNoteBeforeTheLastColumnAndErasesIt) {
  const std::string kCr = "\r";
  const Case cases[] = {
      {"escapes, the note whole",
       NoteForm::kEscapes,
       80,
       kLine,
       -1,
       kLine,
       {{kFirst, "\0337 (" + kFirst + ")\033[K"},
        {kSecond, "\0338 (" + kSecond + ")\033[K"},
        {"", "\0338\033[K"},
        {"", ""}}},
      {"escapes, 50 columns: cut before the word that passes the 25 after the line",
       NoteForm::kEscapes,
       50,
       kLine,
       -1,
       kLine,
       {{kFirst, "\0337 (Membuat index cust1:\033[K"}, {"", "\0338\033[K"}}},
      {"escapes, the cursor's column told by the system",
       NoteForm::kEscapes,
       30,
       "",
       10,
       "0123456789",
       {{kFirst, "\0337 (Membuat index\033[K"}, {"", "\0338\033[K"}}},
      {"escapes, a width not told: 80",
       NoteForm::kEscapes,
       0,
       "",
       -1,
       "",
       {{kFirst, "\0337 (" + kFirst + ")\033[K"}, {"", "\0338\033[K"}}},
      {"escapes, no room after the line: nothing",
       NoteForm::kEscapes,
       50,
       std::string(49, 'x'),
       -1,
       std::string(49, 'x'),
       {{kFirst, ""}, {"", ""}}},
      {"escapes, the terminal made narrower during the work",
       NoteForm::kEscapes,
       80,
       kLine,
       -1,
       "",
       {{kFirst, "\0337 (" + kFirst + ")\033[K"},
        {kSecond, "\0338 (Membuat\033[K", 35},
        {kSecond, "\0338\033[K", 30},
        {kSecond, "", 20},
        {"", ""}}},
      {"carriage return, the line written again around each note",
       NoteForm::kCarriageReturn,
       50,
       kLine,
       24,
       kLine,
       {{kFirst, kCr + kLine + " (Membuat index cust1:" + kCr + kLine},
        {kShort, kCr + kLine + " (x: 5 rekord)" + std::string(8, ' ') + kCr + kLine},
        {"", kCr + kLine + std::string(14, ' ') + kCr + kLine},
        {"", ""}}},
      {"carriage return, the run's lines elsewhere",
       NoteForm::kCarriageReturn,
       20,
       "",
       0,
       "",
       {{kFirst, "\r (Membuat index\r"}, {"", "\r" + std::string(15, ' ') + "\r"}}},
      {"carriage return, the cursor not after the line: nothing",
       NoteForm::kCarriageReturn,
       50,
       kLine,
       3,
       "",
       {{kFirst, ""}, {"", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalNote note(c.form);
    // A case width of 0 stands for a width the terminal does not tell; the screen then has the
    // columns the note assumes.
    const int columns = c.width > 0 ? c.width : kAssumedTerminalWidth;
    pvtest::TerminalScreen screen(columns);
    screen.write(c.before);
    bool resized = false;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.text);
      // One TerminalNote serves every step of a case, since what an erasure writes depends on the
      // note shown before.
      const std::string bytes =
          note.bytes(step.text, c.line, step.width > 0 ? step.width : c.width, c.cursor);
      EXPECT_EQ(bytes, step.bytes);
      // A terminal made narrower rearranges its lines in its own way: not followed here.
      resized = resized || step.width > 0;
      if (resized) continue;
      screen.write(bytes);
      // A wrap or a character in the last column would leave part of the note on a row that no
      // erasure of this line reaches.
      EXPECT_EQ(screen.wraps(), 0);
      for (const std::string& row : screen.rows()) {
        EXPECT_LT(row.size(), static_cast<size_t>(columns)) << "the last column written";
      }
    }
    if (resized) continue;
    // Taken away, the note leaves the line and the cursor as they were.
    const std::vector<std::string> line =
        c.before.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.before};
    EXPECT_EQ(screen.rows(), line);
    EXPECT_EQ(screen.cursor_column(), columns_of(c.before));
  }
}

TEST(TerminalNote, ColumnsOfALine) {
  // A tab goes to the next multiple of 8, so "a\tb" is 9; after "\r" only "xy" counts; the two
  // bytes of é count as two columns.
  const std::pair<std::string, int> cases[] = {{"", 0},      {"abc", 3},        {"a\tb", 9},
                                               {"\t\t", 16}, {"abcdef\rxy", 2}, {"caf\xc3\xa9", 5}};
  for (const auto& [line, columns] : cases) EXPECT_EQ(columns_of(line), columns) << line;
}

}  // namespace
