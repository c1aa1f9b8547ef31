// The index file's side of a table's check: its header, each member's header and nodes,
// and each member's contents against the keys of the records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/table.h"

// Makes the sorters that gather the records' keys (and the free areas of a variable-length
// file), sharing the sort budget out among them.
void begin_keys(TableContext& c);

// Adds the keys one active record gives the indexes to their expected keys.
void add_keys(TableContext& c, const uint8_t* rec, size_t used, uint32_t pos);

// Checks the index file and every member that the dictionary names.
void check_index_file(TableContext& c);

// Marks the table as not checked because the keys could not be sorted (errno tells why),
// unless it is so marked already.
void sort_failed(TableContext& c);
