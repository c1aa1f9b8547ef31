// The table rebuild: a table's data file checked and rescanned (deleted chain, or free areas
// and space index), then its index file made anew and every index loaded from the records.
#pragma once

#include <cstdint>
#include <string>

#include "dictionary/records.h"

// Rebuild statuses of this layer; every other failure passes an engine or ISAM code through.
inline constexpr int16_t kRebuildInUse = 46;            // no free run of file numbers
inline constexpr int16_t kRebuildNoWorkArea = 121;      // the work area cannot be allocated
inline constexpr int16_t kRebuildNoRecordBuffer = 120;  // the record buffer cannot be allocated
inline constexpr int16_t kRebuildAccessRefused = 301;   // the data file is held by another program
inline constexpr int16_t kRebuildCannotOpen = 12;       // the data file cannot be opened
inline constexpr int16_t kRebuildLengthDiffers = 300;   // header record length is not reclen
inline constexpr int16_t kRebuildModeDiffers = 122;     // variable-length flag is not datmode's
inline constexpr int16_t kRebuildRecordTooShort = 21;   // fixed records shorter than 5 bytes
inline constexpr int16_t kRebuildNoDefinition = 117;    // index definitions were never loaded

// Rebuild modes.
inline constexpr int16_t kRebuildAll = 0;       // the data file, then the index file
inline constexpr int16_t kRebuildDataOnly = 1;  // the data file alone; the index file untouched

// Repairs the table of the catalog entry: mode 0 the data file and every index, mode 1 the
// data file alone. The engine must be initialised and none of the table's files open.
// Returns 0 or a status (also left in the ISAM error pair, with the file it concerns);
// tfilno is -1 on return. A failure closes what the rebuild opened, and in mode 0 leaves the
// table without an index file.
int16_t REBUILD(IFIL& entry, int16_t mode);

// The status with which REBUILD(entry, mode) refuses the table before it touches any of its
// files (a record too short, index definitions not loaded or not usable), its report made on
// standard output and in the log; 0 when the rebuild can go ahead. index, when given, receives
// the refused index (-1 when the table as a whole is refused).
int16_t rebuild_refusal(const IFIL& entry, int16_t mode, int* index = nullptr);

// Why the last REBUILD failed with a read or write error (36, 37): the file and the system's
// reason, in the words of the run's reports; empty for any other status.
std::string transfer_failure(int16_t status);

// The name under which a new index file is made and loaded before it takes the index file's
// own name: the index file name followed by ".baru".
std::string rebuild_index_scratch(const std::string& index_name);
