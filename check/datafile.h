// The data file's side of a table's check: its header, its records or areas, its deleted
// chain or space index.
#pragma once

#include <cstdint>
#include <string>

#include "check/table.h"

// Checks the data file's header and scans its records (or areas), handing each active record
// to the index plans; false when its records cannot be read by its header.
bool check_data_file(TableContext& c);

// Checks the space index of a variable-length data file against its free areas.
void check_space_index(TableContext& c);

// What a record position that an index entry names is, when it names no record with the
// entry's key.
std::string what_is_at(TableContext& c, const IndexPlan& x, uint32_t pos);
