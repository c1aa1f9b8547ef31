/*
 * Formats the lines of a check's report and writes them: problem, note and overflow lines for each
 * table, and a summary line for each table. The summary carries the repair command when one can be
 * written. Report sends each line to standard output and to the report file. summary_line uses the
 * line that repair_command built or, when that line is empty, its refusal.
 */
#include "check/report.h"

#include "check/text.h"
#include "platform/processes.h"

std::string problem_line(const std::string& table, const CheckProblem& p) {
  return fmt("%s: %s posisi %llu: ", table.c_str(), p.file.c_str(),
             static_cast<unsigned long long>(p.position)) +
         p.text;
}

std::string note_line(const std::string& table, const CheckProblem& p) {
  return fmt("%s: %s posisi %llu: catatan: ", table.c_str(), p.file.c_str(),
             static_cast<unsigned long long>(p.position)) +
         p.text;
}

std::string more_line(const std::string& table, size_t not_shown, const char* what) {
  return fmt("%s: ... dan %zu %s lain (lihat --all)", table.c_str(), not_shown, what);
}

RepairCommand repair_command(const std::string& table, const std::string& data_dir,
                             const std::string& program_dir) {
  // A plain run repairs the data file before it builds the indexes, and finishes or undoes a
  // compaction cut off: no further option is ever needed.
  struct Word {
    std::string text;
    const char* what;  // what it names, for the refusal
  };
  // An empty folder adds no argument; the flag and the folder form one word, as in -ddata.
  const Word words[] = {{data_dir.empty() ? "" : "-d" + data_dir, "direktori data"},
                        {program_dir.empty() ? "" : "-j" + program_dir, "direktori program"},
                        {table, "nama tabel"}};
  RepairCommand c{"dtapprbl", ""};
  for (const Word& w : words) {
    if (w.text.empty()) continue;
    // The first argument the interpreter would alter refuses the whole command. The offending
    // character is shown as \xNN when it is a control character, so a tab appears as \x09.
    if (const char bad = unquotable_char(w.text); bad != '\0') {
      const auto u = static_cast<unsigned char>(bad);
      const std::string shown = u < 0x20 || u == 0x7f ? fmt("\\x%02X", u) : std::string(1, bad);
      c.refusal =
          fmt("perintah perbaikan tidak ditulis karena %s akan mengubah karakter %s dalam %s; "
              "perbaiki %s dengan dtapprbl dan %s yang diketik sendiri",
              command_interpreter(), shown.c_str(), w.what, table.c_str(), w.what);
      // An empty line is what tells summary_line to print the refusal instead.
      c.line.clear();
      return c;
    }
    c.line.push_back(' ');
    c.line.append(command_word(w.text));
  }
  return c;
}

std::string summary_line(const TableCheck& t, const RepairCommand& repair) {
  // Structure notes are counted among the notes, so the rest are refused duplicate keys: 7 notes
  // with 2 about the structure give 5.
  const size_t duplicates = t.notes.count - t.structure_notes;
  std::string noted =
      duplicates == 0 ? std::string() : fmt("%zu kunci duplikat ditolak", duplicates);
  if (t.structure_notes > 0) {
    noted += fmt("%s%zu catatan struktur (dtapprbl tidak bisa mengubahnya)",
                 noted.empty() ? "" : ", ", t.structure_notes);
  }
  switch (t.verdict) {
    case TableVerdict::kClean:
      return t.table + ": OK" + (noted.empty() ? "" : ", " + noted);
    case TableVerdict::kProblems: {
      if (t.problems.empty()) return t.table + ": " + noted + " (--strict)";
      std::string s = fmt("%s: %zu masalah", t.table.c_str(), t.problems.count);
      if (!noted.empty()) s += ", " + noted;
      if (!t.mendable) return s + "; dtapprbl tidak bisa memperbaiki semua masalah ini";
      return s +
             (repair.line.empty() ? "; " + repair.refusal : "; perbaiki dengan: " + repair.line);
    }
    case TableVerdict::kUnchecked:
      break;
  }
  return t.table + ": tidak bisa diperiksa: " + t.unchecked;
}

Report::~Report() {
  if (out_ != nullptr) std::fclose(out_);
}

bool Report::open() {
  out_ = std::fopen(kCheckReportFile, "w");
  return out_ != nullptr;
}

void Report::line(const std::string& text, bool summary) {
  // Summary lines pass even when quiet; other lines are dropped from both outputs.
  if (quiet_ && !summary) return;
  if (to_stdout_) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  if (out_ != nullptr) {
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
  }
}

void Report::findings(const std::string& table, const Findings& f, bool notes) {
  for (const CheckProblem& p : f.kept) line(notes ? note_line(table, p) : problem_line(table, p));
  // kept holds at most keep findings while count counts all of them, so the difference is the
  // number not shown.
  if (f.count > f.kept.size()) {
    line(more_line(table, f.count - f.kept.size(), notes ? "catatan" : "masalah"));
  }
}

void Report::flush() {
  std::fflush(stdout);
  if (out_ != nullptr) std::fflush(out_);
}
