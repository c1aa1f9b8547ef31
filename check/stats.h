// The index statistics that --stats shows after a table's check.
#pragma once

#include <string>
#include <vector>

#include "check/table.h"

// How full a member's nodes are on average, in percent: the bytes the nodes say they use over
// the bytes of the nodes.
double node_fill(const MemberStats& m);

// The statistics of the members as a table: a heading line, then one line a member with its
// levels, nodes, entries, the average fill of its nodes and its key length.
std::vector<std::string> stats_lines(const std::vector<MemberStats>& members);
