#include "check/report.h"

#include "check/text.h"

std::string problem_line(const std::string& table, const CheckProblem& p) {
  return fmt("%s: %s posisi %llu: ", table.c_str(), p.file.c_str(),
             static_cast<unsigned long long>(p.position)) +
         p.text;
}

std::string summary_line(const TableCheck& t) {
  switch (t.verdict) {
    case TableVerdict::kClean:
      return t.table + ": OK";
    case TableVerdict::kProblems:
      return fmt("%s: %zu masalah", t.table.c_str(), t.problems.size());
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

void Report::flush() {
  std::fflush(stdout);
  if (out_ != nullptr) std::fflush(out_);
}
