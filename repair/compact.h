// Compaction of a fixed-length data file: the active records are copied, in file order, into a
// new file under the table's name while the old file waits under its temporary name
// "t<name>.dat", which disappears only once the new file is on disk. A compaction that was
// cut off is recognised by the next run, which finishes it or puts the old file back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dictionary/database_folder.h"
#include "dictionary/records.h"

// Results of compact.
inline constexpr int16_t kCompactNoEngine = -1;    // INTREE failed
inline constexpr int16_t kCompactMarked = -2;      // the file is already marked as compacted
inline constexpr int16_t kCompactCannotOpen = -3;  // it could not be renamed or opened

// Results of compact_copy.
inline constexpr int16_t kCopyLengthDiffers = -11;
inline constexpr int16_t kCopyNoBuffer = -12;
inline constexpr int16_t kCopyCannotCreate = -13;
inline constexpr int16_t kCopyNoRecord = -14;
inline constexpr int16_t kCopyCannotWrite = -15;
inline constexpr int16_t kCopyCannotWriteHeader = -16;
inline constexpr int16_t kCopyCannotClose = -17;
inline constexpr int16_t kCopyCannotRead = -18;  // a record before the file's end is unreadable

// Whether the temporary file of an interrupted compaction of the table ("t<table>.dat", or
// beside the file a link leads to) exists. The caller first makes sure that "t<table>" is not
// itself a table.
bool compaction_left_over(const std::string& table);

// What the next run found of a compaction that did not end.
enum class LeftOver {
  kNone,      // nothing left over
  kUndone,    // the old file is back under its name; what the compaction had made is removed
  kFinished,  // the new file was complete: the old file under the temporary name is removed
  kUnclear,   // files that this compaction cannot have left: nothing was touched
};
struct Recovery {
  LeftOver outcome = LeftOver::kNone;
  std::string report;  // one line for the run's reports; empty for kNone
};

// Finishes or undoes an interrupted compaction of the table's data file in the current
// directory (reclen: the dictionary's record length). The old file under the temporary name
// is complete whenever it is there; the new file is taken only when its header is final and
// its records are exactly the old file's active records.
Recovery recover_compaction(const std::string& table, uint16_t reclen);

// Compacts the data file path (the table's name followed by ".dat") of the catalog entry.
// The ISAM layer must be released. Returns 0 when the compaction ran, whether the copy
// succeeded or the old file was put back, else kCompactNoEngine, kCompactMarked or
// kCompactCannotOpen; every report goes to standard output. The engine is released on return,
// except after a failed open, when the caller releases it.
int16_t compact(const char* path, const IFIL& entry);

// Copies the active records of engine file 0 into a new data file path as engine file 1 and
// closes it. Returns 0, or kCopyLengthDiffers .. kCopyCannotRead with the new file, if it was
// created, closed and removed again.
int16_t compact_copy(const char* path, const IFIL& entry);

// Why the last compact left the table as it was, or did not finish (empty when it compacted
// the table): the report's words and the system's reason.
const std::string& compact_failure();

// Points of a compaction at which a test may stop the process.
enum class CompactPoint {
  kRenamed,        // the data file has its temporary name
  kCreated,        // the new file has the table's name, marked as being filled
  kRecordCopied,   // one more active record is in the new file's image in memory
  kBlockWritten,   // the image is written into the new file (copied: records written so far)
  kHeaderWritten,  // the new file's final header is on disk
  kRemoved,        // the temporary file is gone
};
// Called at each point with the number of records copied so far (tests only; null for none).
using CompactHook = void (*)(CompactPoint point, uint32_t copied);
void set_compact_hook(CompactHook hook);
// The bytes of records gathered before one write of the new file, at least one record (tests
// make it small to have many writes; 0: the default of 2 MB).
void set_compact_block_bytes(size_t bytes);
