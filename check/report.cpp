#include "check/report.h"

#include "check/text.h"
#include "platform/shellword.h"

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

std::string repair_command(const std::string& table, const std::string& data_dir,
                           const std::string& program_dir) {
  // A plain run repairs the data file before it builds the indexes, and finishes or undoes a
  // compaction cut off: no further option is ever needed.
  std::string c = "dtapprbl";
  for (const std::string& word :
       {data_dir.empty() ? std::string() : "-d" + data_dir,
        program_dir.empty() ? std::string() : "-j" + program_dir, table}) {
    if (word.empty()) continue;
    c.push_back(' ');
    c.append(shell_word(word));
  }
  return c;
}

std::string summary_line(const TableCheck& t, const std::string& repair) {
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
      return s + (t.mendable ? "; perbaiki dengan: " + repair
                             : "; dtapprbl tidak bisa memperbaiki semua masalah ini");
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
  if (quiet_ && !summary) return;
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  if (out_ != nullptr) {
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
  }
}

void Report::findings(const std::string& table, const Findings& f, bool notes) {
  for (const CheckProblem& p : f.kept) line(notes ? note_line(table, p) : problem_line(table, p));
  if (f.count > f.kept.size()) {
    line(more_line(table, f.count - f.kept.size(), notes ? "catatan" : "masalah"));
  }
}

void Report::flush() {
  std::fflush(stdout);
  if (out_ != nullptr) std::fflush(out_);
}
