// The table structure file <tblname>.str: a table's index definitions with their key
// segments and its own field list; its reader into a catalog entry, and its writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dictionary/records.h"

// <tblname>.str's header, 10 bytes little-endian: five counts, then the blocks in this order:
// segments (S ISEG images), indexes (X IIDX images), index text, fields (F DODA images),
// field text.
inline constexpr size_t kStrHeaderSize = 10;
inline constexpr size_t kStrFieldCount = 0;  // signed 16: F entries of DODA
inline constexpr size_t kStrFieldText = 2;   // signed 16: V bytes of field text
inline constexpr size_t kStrSegCount = 4;    // signed 16: S entries of ISEG
inline constexpr size_t kStrIdxCount = 6;    // signed 16: X entries of IIDX
inline constexpr size_t kStrIdxText = 8;     // signed 16: W bytes of index text

// Bytes to which a field of data type 1 to 13 is aligned; 0 for a type outside the table.
int field_alignment(uint16_t fdtype);

// <datadir>/<tblname>.str, else <progdir>/<tblname>.str, else <tblname>.str (run context).
std::string table_str_path(const IFIL& entry);

// Loads the table structure from the open stream f (named path in reports) into the entry:
// pidx, pdoda and pnoofdoda, with every field's offset computed from the field types.
// Returns 0 when it agrees with reclen; 1 when it does not (reported through show_info, the
// structure loaded) or a block cannot be allocated (entry unchanged). A damaged file or a
// field without the table's prefix is reported on standard output and ends the process with
// status -1. The caller has checked that the entry's set is closed and opened the file.
int16_t table_str_load(IFIL& entry, FILE* f, const std::string& path);

// The bytes of a <tblname>.str holding the indexes and the fields. Segments are written
// index after index, and the text blocks hold the names in order. Empty when a count or a
// text block would not fit the header's signed 16-bit numbers.
std::vector<uint8_t> table_str_image(const std::vector<IIDX>& indexes,
                                     const std::vector<DODA>& fields);
