// The operations of the lower layers that a repair run calls, behind one interface, so that
// the driver can be run on the real dictionary, engine and rebuild or on a recording fake.
// A catalog entry is named by its catalog index, as DT_FINDFIL returns it.
#pragma once

#include <cstdint>
#include <string>

#include "repair/compact.h"

// The code and file number of the last failing ISAM-level operation.
struct IsamError {
  int16_t code = 0;
  int16_t file = 0;
};

// The driver's three control files, opened for exclusive use during a run.
enum class ControlFile { kSts = 0, kMsg = 1, kUsr = 2 };

class RepairSteps {
 public:
  virtual ~RepairSteps() = default;

  // Per process: takes the locks in ".LOCK" or ends the process.
  virtual void run_guard() = 0;

  // Reads posting.str into the catalog and initialises the ISAM layer; 0 on success.
  virtual int16_t pst_restore(int16_t openall) = 0;
  // Frees the catalog.
  virtual void pst_release() = 0;
  // Number of catalog entries, and the table name (tblname) of one of them.
  virtual int catalog_size() = 0;
  virtual std::string table_name(int entry) = 0;
  // The catalog index of the first table whose name matches on 8 characters, or -1.
  virtual int DT_FINDFIL(const char* name) = 0;

  // Opens sts.dat, msg.dat and usr.dat of the current directory for exclusive use; ends the
  // process when another program holds one of them.
  virtual void open_control_files() = 0;
  // Closes the handle of one control file when it is open.
  virtual void close_control_file(ControlFile file) = 0;

  // Loads the table structure file into the entry.
  virtual int16_t DT_OPNCRTIFIL(int entry) = 0;
  // Mode 1 repairs the data file alone; mode 0 also rebuilds every index. 0 on success.
  virtual int16_t REBUILD(int entry, int16_t mode) = 0;
  // Opens the table's file set; 0 on success.
  virtual int16_t OPNSET(int entry) = 0;
  // Closes every open set and releases the engine; 0 or the first close error.
  virtual int16_t CLSISAM() = 0;
  // Initialises the engine with fils + kEngineExtraSlots file slots; 0 or an error code.
  virtual int16_t INTISAM(int16_t bufs, int16_t fils, int16_t sect) = 0;
  // The engine's current number of file slots (0 while it is released).
  virtual int file_slots() = 0;
  // The ISAM error pair.
  virtual IsamError isam_error() = 0;

  // 0 when the table's rebuild can go ahead, else the status with which REBUILD(entry, 0)
  // would refuse it, its report made, before it touches any file of the table.
  virtual int16_t rebuild_refusal(int entry) = 0;

  // Why the last REBUILD failed with status s, when it was a read or write of a file (the
  // file and the system's reason); empty for other failures.
  virtual std::string transfer_failure(int16_t /*s*/) { return ""; }

  // Drops the deleted records of a fixed-length data file; needs the ISAM layer released.
  virtual int16_t compact(const char* path, int entry) = 0;
  // Why the last compact did not compact its table (empty when it did).
  virtual std::string compact_failure() = 0;
  // Finishes or undoes a compaction of the table that an earlier run did not end.
  virtual Recovery recover_compaction(int entry) = 0;
};

// The steps that dtapprbl_run uses (null until a program or test sets them).
void set_repair_steps(RepairSteps* steps);
RepairSteps* repair_steps();
