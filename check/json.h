// The check's report as one JSON document (pvcheck --json), for programs that watch the
// tables: per table its status, problems, notes, proposed repair and index figures, then the
// run's summary and exit status. Texts are 8-bit: each byte is written as the Latin-1
// character of that value, so that every table name and key gives valid JSON.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "check/report.h"
#include "check/result.h"

// s as a JSON string in quotes, in ASCII: '"', '\' and the control characters escaped, every
// byte from 0x7F up written as \u00XX.
std::string json_string(std::string_view s);

// The member "key" of a refused key: its text when every byte prints, else null with the
// bytes in "key_hex" (two upper-case hex digits a byte).
std::string json_key(const std::string& key);

// The object of one table's check.
std::string table_json(const TableCheck& t, const RepairCommand& repair);

// The document on a stream: its opening, the tables as they are checked, and its end.
class JsonReport {
 public:
  explicit JsonReport(FILE* out) : out_(out) {}
  JsonReport(const JsonReport&) = delete;
  JsonReport& operator=(const JsonReport&) = delete;

  void begin();
  void table(const TableCheck& t, const RepairCommand& repair);
  // error: why the run checked nothing, "" when it ran.
  void end(const std::string& error, int clean, int damaged, int unchecked, int status);

 private:
  FILE* out_;
  bool first_ = true;
};
