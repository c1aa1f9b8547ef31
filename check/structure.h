// The dictionary's side of a table's check: its structure file, read without changing
// anything, and the key descriptions of its indexes.
#pragma once

#include <string>
#include <vector>

#include "check/table.h"
#include "dictionary/records.h"

// Loads the table's structure file read-only into the entry; "" or why it cannot be read. What
// the structure file says that no repair changes is left in notes: a record length that the
// fields contradict, and the structure file of a table without indexes missing or empty.
std::string load_structure(IFIL& entry, std::vector<std::string>* notes);

// Builds the key description of each index as the file-set layer builds it; an index whose
// description cannot be used is a problem and its contents are not compared. A table with
// indexes that posting.str stores as open is a problem too: the repair reads no index
// definitions for it. False, with the reason kept as unchecked, when the structure names
// fewer indexes than the catalogue.
bool plan_indexes(TableContext& c);
