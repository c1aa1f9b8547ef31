/*
 * Implements RepairSteps by appending a text form of each call to calls and returning results
 * looked up in the public maps, zero where none is listed. Each recorded call also reaches
 * on_call, so a test can look at the run as it happens. slots_ stands for the engine's open-file
 * capacity: a successful pst_restore or INTISAM sets it, CLSISAM clears it, and file_slots reports
 * it. compact stores the failure text that compact_failure then returns.
 */
#include "tests/kit/fake_steps.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "runtime/runtime.h"

void FakeSteps::record(const std::string& call) {
  calls.push_back(call);
  if (on_call) on_call(call);
}

int FakeSteps::total_files() const {
  int total = 0;
  for (const std::string& t : tables) {
    auto it = index_count.find(t);
    // A table counts its data file plus its indexes, with one index when it has no entry: tables
    // {a,b} with index_count {a:3} give (1+3)+(1+1)=6.
    total += 1 + (it != index_count.end() ? it->second : 1);
  }
  return total;
}

void FakeSteps::run_guard() {
  record("run_guard");
}

int16_t FakeSteps::pst_restore(int16_t openall) {
  record("pst_restore(" + std::to_string(openall) + ")");
  // A successful restore leaves ten slots beyond the catalog's needs, so 16 for the six files
  // above.
  if (pst_restore_result == 0) slots_ = total_files() + 10;
  if (pst_restore_result != 0 && !pst_restore_report.empty()) {
    error_message(pst_restore_report.c_str());
  }
  return pst_restore_result;
}

void FakeSteps::pst_release() {
  record("pst_release");
}

int FakeSteps::catalog_size() {
  return static_cast<int>(tables.size());
}

std::string FakeSteps::table_name(int entry) {
  // at() throws std::out_of_range for an entry outside the catalog.
  return tables.at(static_cast<std::size_t>(entry));
}

int FakeSteps::DT_FINDFIL(const char* name) {
  record(std::string("DT_FINDFIL(") + name + ")");
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // Only the first eight characters are compared, and the first match in catalog order wins.
    if (std::strncmp(tables[i].c_str(), name, 8) == 0) return static_cast<int>(i);
  }
  return -1;
}

void FakeSteps::open_control_files() {
  record("open_control_files");
  std::error_code ec;
  control_dir = std::filesystem::current_path(ec).string();
  // On failure control_dir becomes "?", so a test still sees that the files were opened.
  if (ec) control_dir = "?";
}

void FakeSteps::close_control_file(ControlFile file) {
  static const char* const kNames[] = {"sts", "msg", "usr"};
  record(std::string("close_control_file(") + kNames[static_cast<int>(file)] + ")");
}

int16_t FakeSteps::DT_OPNCRTIFIL(int entry) {
  record("DT_OPNCRTIFIL(" + table_name(entry) + ")");
  return 0;
}

int16_t FakeSteps::REBUILD(int entry, int16_t mode) {
  std::string name = table_name(entry);
  record("REBUILD(" + name + "," + std::to_string(mode) + ")");
  auto it = rebuild_result.find({name, mode});
  int16_t s = it != rebuild_result.end() ? it->second : 0;
  // A failing rebuild writes nothing to the log or the window.
  if (s != 0) return s;
  // What a rebuild leaves in the log and the window, in a form the tests can tell apart.
  if (FILE* log = run_context().log; log != nullptr) {
    std::fprintf(log, "\n[rebuild %s mode %d]", name.c_str(), mode);
  }
  if (mode == 0) {
    auto count = index_count.find(name);
    int n = count != index_count.end() ? count->second : 1;
    for (int i = 1; i <= n; ++i) {
      // As the real rebuild does: the line in the window, and on standard output.
      std::string line = "Membuat index " + name + ".idx " + std::to_string(i);
      show_line(line.c_str());
      std::printf("\n%s", line.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}

int16_t FakeSteps::OPNSET(int entry) {
  std::string name = table_name(entry);
  record("OPNSET(" + name + ")");
  auto it = opnset_result.find(name);
  return it != opnset_result.end() ? it->second : 0;
}

int16_t FakeSteps::CLSISAM() {
  record("CLSISAM");
  // Closing an engine that is already released succeeds without using clsisam_result.
  if (slots_ == 0) return 0;
  slots_ = 0;
  return clsisam_result;
}

int16_t FakeSteps::INTISAM(int16_t bufs, int16_t fils, int16_t sect) {
  record("INTISAM(" + std::to_string(bufs) + "," + std::to_string(fils) + "," +
         std::to_string(sect) + ")");
  int16_t e = 0;
  if (!intisam_results.empty()) {
    e = intisam_results.front();
    intisam_results.erase(intisam_results.begin());
  }
  if (e == 0) slots_ = fils + 10;
  return e;
}

int FakeSteps::file_slots() {
  return slots_;
}

IsamError FakeSteps::isam_error() {
  return error;
}

int16_t FakeSteps::compact(const char* path, int entry) {
  std::string name = table_name(entry);
  record(std::string("compact(") + path + "," + name + ")");
  auto failure = compact_failures.find(name);
  // A table with no listed failure clears the text, so an earlier table's failure does not carry
  // over.
  failure_ = failure != compact_failures.end() ? failure->second : "";
  auto it = compact_result.find(name);
  return it != compact_result.end() ? it->second : 0;
}

int16_t FakeSteps::rebuild_refusal(int entry) {
  auto it = refusal.find(table_name(entry));
  return it != refusal.end() ? it->second : 0;
}

std::string FakeSteps::compact_failure() {
  return failure_;
}

Recovery FakeSteps::recover_compaction(int entry) {
  auto it = recovery.find(table_name(entry));
  return it != recovery.end() ? it->second : Recovery{};
}
