// The report of a check: its lines on standard output and in the report file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "check/result.h"

// The report file, written in the folder pvcheck runs in.
inline constexpr const char* kCheckReportFile = "pvcheck.out";

// Problem lines and note lines shown per table unless all are asked for.
inline constexpr size_t kShownPerTable = 20;

// "<table>: <file> posisi <position>: <text>"
std::string problem_line(const std::string& table, const CheckProblem& p);

// "<table>: <file> posisi <position>: catatan: <text>"
std::string note_line(const std::string& table, const CheckProblem& p);

// The line that counts the findings not shown: "<table>: ... dan <n> <what> lain (lihat --all)".
std::string more_line(const std::string& table, size_t not_shown, const char* what);

// The dtapprbl command line that repairs the table when run from the folder the check ran in,
// with the data and program folders the check was given ("" when none), each argument written
// for the system's command interpreter. An argument that the interpreter would change however
// it is quoted gets no command: the clause that says so, and how to repair, stands instead.
struct RepairCommand {
  std::string line;     // "dtapprbl -ddata pelgn"; empty when it cannot be written
  std::string refusal;  // else why not
};
RepairCommand repair_command(const std::string& table, const std::string& data_dir,
                             const std::string& program_dir);

// "<table>: OK", "<table>: OK, <n> kunci duplikat ditolak" (and ", <n> catatan struktur ..."
// for the notes about the structure file),
// "<table>: <n> masalah; perbaiki dengan: <repair>" (or "...; <refusal>" when the command
// cannot be written, or, when the repair refuses what was found, "...; dtapprbl tidak bisa
// memperbaiki semua masalah ini"), "<table>: <n> kunci duplikat ditolak (--strict)" when only
// notes made it a problem, or "<table>: tidak bisa diperiksa: <why>".
std::string summary_line(const TableCheck& t, const RepairCommand& repair);

// Writes each line to standard output and to the report file; quiet keeps summaries only.
class Report {
 public:
  // to_stdout: the lines go to standard output too, not only to the report file.
  explicit Report(bool quiet, bool to_stdout = true) : quiet_(quiet), to_stdout_(to_stdout) {}
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report();

  // Creates the report file; false, with errno left, when it cannot be made.
  bool open();

  // A line of the report; a problem line is left out when quiet.
  void line(const std::string& text, bool summary = false);

  // The kept problems (or notes) of a table, then a line counting those not kept.
  void findings(const std::string& table, const Findings& f, bool notes);

  // Flushes standard output and the report file.
  void flush();

 private:
  bool quiet_;
  bool to_stdout_;
  FILE* out_ = nullptr;
};
