// The index statistics that --stats shows after a table's check.
#pragma once

#include <string>
#include <vector>

#include "check/table.h"

// The statistics of the members as a table: a heading line, then one line a member with its
// levels, nodes, entries, the average fill of its nodes and its key length.
std::vector<std::string> stats_lines(const std::vector<MemberStats>& members);
