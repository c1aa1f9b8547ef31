// The steps of a repair run on the real layers: the dictionary and its file sets, the engine,
// the table rebuild, the concurrent-use guard with the control files, and the compaction.
// A catalog index names the dictionary's entry at that place.
#pragma once

#include "repair/steps.h"

class RealSteps : public RepairSteps {
 public:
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
  std::string transfer_failure(int16_t s) override;
  int16_t compact(const char* path, int entry) override;
  std::string compact_failure() override;
  Recovery recover_compaction(int entry) override;
};

// The real steps of the process, for the programs' mains.
RealSteps& real_steps();
