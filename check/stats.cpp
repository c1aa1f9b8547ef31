/*
 * Formats --stats: each member becomes one row under a fixed-width heading, with node fill as used
 * bytes over nodes times node size.
 */
#include "check/stats.h"

#include "check/text.h"

double node_fill(const MemberStats& m) {
  const double room = static_cast<double>(m.nodes) * m.node_size;
  // No nodes or a zero node size gives 0.0; 3 nodes of 512 bytes using 768 give 50.0.
  return room > 0 ? 100.0 * static_cast<double>(m.used_bytes) / room : 0.0;
}

std::vector<std::string> stats_lines(const std::vector<MemberStats>& members) {
  std::vector<std::string> out;
  out.push_back(fmt("  %-24s %7s %10s %12s %9s %13s", "index", "tingkat", "node", "entri",
                    "isi node", "panjang kunci"));
  for (const MemberStats& m : members) {
    const std::string name = fmt("%d (%s)", m.number, m.name.c_str());
    const double fill = node_fill(m);
    out.push_back(fmt("  %-24s %7d %10lld %12lld %8.1f%% %13d", name.c_str(), m.levels,
                      static_cast<long long>(m.nodes), static_cast<long long>(m.entries), fill,
                      m.key_length));
  }
  return out;
}
