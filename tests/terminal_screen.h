// A terminal as a person sees it, for tests: what a program's bytes leave on the screen.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pvtest {

// Rows of a fixed number of columns, as a VT terminal keeps them: a character goes in at the
// cursor; one written in the last column leaves the cursor there until the next character,
// which goes to the start of the next row (a wrap). A carriage return goes to the row's start,
// a line feed to the start of the next row (as the terminal's line discipline passes a
// program's line end on), a backspace one column back; ESC 7 saves the cursor, ESC 8 puts it
// back, ESC [ K erases from the cursor to the row's end. Rows are never scrolled away. Any
// other escape sequence or control character is an error: the program wrote something that
// this terminal does not know.
class TerminalScreen {
 public:
  explicit TerminalScreen(int columns) : columns_(columns) {}

  void write(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\033') {
        const std::string_view rest = bytes.substr(i + 1);
        if (rest.rfind("7", 0) == 0) {
          saved_row_ = row_;
          saved_column_ = column_;
          i += 1;
        } else if (rest.rfind("8", 0) == 0) {
          row_ = saved_row_;
          column_ = saved_column_;
          pending_wrap_ = false;
          i += 1;
        } else if (rest.rfind("[K", 0) == 0) {
          line().resize(std::min(line().size(), static_cast<size_t>(column_)));
          i += 2;
        } else {
          throw std::runtime_error("an escape sequence the screen does not know");
        }
      } else if (c == '\r') {
        column_ = 0;
        pending_wrap_ = false;
      } else if (c == '\n') {
        ++row_;
        column_ = 0;
        pending_wrap_ = false;
      } else if (c == '\b') {
        if (column_ > 0) --column_;
        pending_wrap_ = false;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        throw std::runtime_error("a control character the screen does not know");
      } else {
        if (pending_wrap_) {
          ++row_;
          column_ = 0;
          pending_wrap_ = false;
          ++wraps_;
        }
        std::string& l = line();
        if (l.size() <= static_cast<size_t>(column_))
          l.resize(static_cast<size_t>(column_) + 1, ' ');
        l[static_cast<size_t>(column_)] = c;
        if (column_ == columns_ - 1) {
          pending_wrap_ = true;
        } else {
          ++column_;
        }
      }
    }
  }

  // The rows from the first through the last that holds something, without trailing spaces.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (std::string r : rows_) {
      r.erase(r.find_last_not_of(' ') + 1);
      out.push_back(r);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

  // How often a character went past the last column onto the next row.
  int wraps() const { return wraps_; }
  int cursor_column() const { return column_; }

 private:
  std::string& line() {
    if (rows_.size() <= static_cast<size_t>(row_)) rows_.resize(static_cast<size_t>(row_) + 1);
    return rows_[static_cast<size_t>(row_)];
  }

  int columns_;
  std::vector<std::string> rows_;
  int row_ = 0;
  int column_ = 0;
  bool pending_wrap_ = false;
  int saved_row_ = 0;
  int saved_column_ = 0;
  int wraps_ = 0;
};

}  // namespace pvtest
