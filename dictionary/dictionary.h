// The dictionary layer: the structure dictionary with the engine it sizes, the table
// structures, and the file sets. Include this header to use the layer.
#pragma once

#include <cstdint>

#include "dictionary/fileset.h"
#include "dictionary/posting.h"
#include "dictionary/records.h"
#include "dictionary/tablestruct.h"

// The engine's node buffers and sectors per node in a repair run, and the node size that gives:
// a file with larger nodes must be rebuilt before the run's engine can use it.
inline constexpr int16_t kRunNodeBuffers = 8;
inline constexpr int16_t kRunSectors = 8;
inline constexpr unsigned kRunNodeSize = kRunSectors * 128;

// Reads posting.str into the dictionary and initialises the engine for every table at once
// (INTISAM with 8 node buffers, the total file count and 8 sectors). openall is accepted and
// not used: the tables' own structures are loaded one at a time. Returns 0, 1 when the file
// is damaged, a block cannot be allocated or there are too many files, or the INTISAM code
// ("INTISAM gagal err = %d\n" through error_message). A file that cannot be opened ends the
// process with status -1.
int16_t pst_restore(int16_t openall);

// Loads the table structure file of the entry unless its set is open (then 0 and nothing
// read). Returns 0, 1 when the record length disagrees or memory runs out, -1 when the file
// cannot be opened, also after one least recently used engine file was closed for the time
// being. A damaged file or a misnamed field ends the process with status -1.
int16_t DT_OPNCRTIFIL(IFIL& entry);
