// The report of a check: its lines on standard output and in the report file.
#pragma once

#include <cstdio>
#include <string>

#include "check/result.h"

// The report file, written in the folder pvcheck runs in.
inline constexpr const char* kCheckReportFile = "pvcheck.out";

// "<table>: <file> posisi <position>: <text>"
std::string problem_line(const std::string& table, const CheckProblem& p);

// "<table>: OK", "<table>: <n> masalah" or "<table>: tidak bisa diperiksa: <why>"
std::string summary_line(const TableCheck& t);

// Writes each line to standard output and to the report file; quiet keeps summaries only.
class Report {
 public:
  explicit Report(bool quiet) : quiet_(quiet) {}
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report();

  // Creates the report file; false, with errno left, when it cannot be made.
  bool open();

  // A line of the report; a problem line is left out when quiet.
  void line(const std::string& text, bool summary = false);

  // Flushes standard output and the report file.
  void flush();

 private:
  bool quiet_;
  FILE* out_ = nullptr;
};
