// The files that a database folder holds beside its tables and that the repair and the check
// both know: the concurrent-use guard's lock file and the files of a compaction.
#pragma once

#include <cstdint>
#include <string>

// The lock file of the concurrent-use guard, in every folder a repair or an application program
// runs in, and its companion, which the repair opens and never locks.
inline constexpr const char* kLockFileName = ".LOCK";
inline constexpr const char* kLockCompanionName = ".LOCK_SHM";

// Byte 1 of the lock file belongs to a running repair; bytes 2 to 201 to the application
// programs.
inline constexpr int64_t kLockRepairByte = 1;
inline constexpr int64_t kLockApplicationStart = 2;
inline constexpr int64_t kLockApplicationLength = 200;

// The files of one compaction of the data file path. When path is a symbolic link, the link
// stays and the compaction replaces the file it leads to, in that file's folder.
struct CompactionFiles {
  std::string table;    // the data file itself: path, or the file its link leads to
  std::string temp;     // the old file while the new one is made: "t" + the table's name
  std::string scratch;  // the new file until it takes the table's name: table + ".baru"
};
CompactionFiles compaction_files(const std::string& path);
