// A recording stand-in for the lower layers of a repair run, for the tests of the driver, its
// windows, the guard and the compaction: every call in order, and the results a test asks for.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "repair/steps.h"

class FakeSteps : public RepairSteps {
 public:
  // The catalog, in catalog order, and each table's number of indexes (1 when not given).
  std::vector<std::string> tables;
  std::map<std::string, int> index_count;

  // Results to return; anything not listed succeeds.
  int16_t pst_restore_result = 0;
  std::string pst_restore_report;  // what a failed pst_restore reports through error_message
  int16_t clsisam_result = 0;
  std::map<std::pair<std::string, int>, int16_t> rebuild_result;  // (table, mode)
  std::map<std::string, int16_t> opnset_result;
  std::map<std::string, int16_t> compact_result;
  std::map<std::string, int16_t> refusal;               // rebuild_refusal by table
  std::map<std::string, std::string> compact_failures;  // compact_failure after compact
  std::map<std::string, Recovery> recovery;             // recover_compaction by table
  std::vector<int16_t> intisam_results;                 // consumed in order; 0 once empty
  IsamError error{};

  // Every call, in order, e.g. "REBUILD(cust,0)"; look-ups of names and counts are left out.
  std::vector<std::string> calls;
  // The current directory when the control files were opened (empty when they were not).
  std::string control_dir;
  // Called after each recorded call (the window tests look at the window from here).
  std::function<void(const std::string&)> on_call;

  void run_guard() override;
  int16_t pst_restore(int16_t openall) override;
  void pst_release() override;
  int catalog_size() override;
  std::string table_name(int entry) override;
  int DT_FINDFIL(const char* name) override;
  void open_control_files() override;
  void close_control_file(ControlFile file) override;
  int16_t DT_OPNCRTIFIL(int entry) override;
  int16_t REBUILD(int entry, int16_t mode) override;
  int16_t OPNSET(int entry) override;
  int16_t CLSISAM() override;
  int16_t INTISAM(int16_t bufs, int16_t fils, int16_t sect) override;
  int file_slots() override;
  IsamError isam_error() override;
  int16_t rebuild_refusal(int entry) override;
  int16_t compact(const char* path, int entry) override;
  std::string compact_failure() override;
  Recovery recover_compaction(int entry) override;

  // The total of files the catalog needs: per table its data file and its indexes.
  int total_files() const;

 private:
  void record(const std::string& call);
  int slots_ = 0;  // 0 while the engine is released
  std::string failure_;
};
