// The concurrent-use guard: the locks in ".LOCK" that keep a second repair and the running
// application away, and the exclusive opens of the application's control files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/database_folder.h"
#include "repair/steps.h"
#include "runtime/runtime.h"

// Exit status of a process that finds another repair running.
inline constexpr int kExitOtherRepair = 3;
// Exit status of a process that can neither open nor create ".LOCK", or cannot lock it.
inline constexpr int kExitCannotGuard = 5;
// Exit status of a process that finds an application program running.
inline constexpr int kExitApplicationRuns = kExitFailure;
// Exit status of a run that finds a control file held by another program.
inline constexpr int kExitControlFileHeld = 13;

// Opens (or creates) ".LOCK" and ".LOCK_SHM" in the current directory and locks byte 1 and
// bytes 2 to 201 of ".LOCK" without waiting, through one handle that stays open, the locks
// held, until the process ends; then the same bytes of ".LOCK" in each of the folders (the
// run's data and program folders) that exists and is not the current one. Returns only when
// every lock is held; otherwise reports and ends the process (kExitOtherRepair,
// kExitApplicationRuns, or kExitCannotGuard with the file and the system's reason).
void run_guard(const std::vector<std::string>& folders = {});

// Opens "sts.dat", "msg.dat" and "usr.dat" of the current directory for exclusive use. A file
// whose handle is still open from an earlier run is kept. A missing file or another failure
// is reported on standard output and the file stays without handle; a file held by another
// program ends the process with kExitControlFileHeld after the report.
void open_control_files();

// Closes the handle of one control file, when it has one; a file without handle is left alone.
void close_control_file(ControlFile file);

// The operating-system handle of a control file, -1 when it has none.
int control_file_handle(ControlFile file);

// For tests: closes the guard's handles (which drops its locks) and the control handles, so
// that the next run_guard starts afresh.
void reset_guard_for_tests();
