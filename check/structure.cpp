#include "check/structure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/text.h"
#include "dictionary/tablestruct.h"
#include "engine/keys.h"
#include "runtime/runtime.h"

namespace {

// Thrown by the process-end handler while a structure file is read: a damaged file ends
// that table's check, not the program.
struct StructureEnd {
  int status;
};

// Swallows the information box of a record-length mismatch: the check reports it itself.
class QuietWindow : public WindowSink {
 public:
  void append_line(const char*) override {}
  int information(const char* text) override {
    last = text;
    return 0;
  }
  std::string last;
};

}  // namespace

std::string load_structure(IFIL& entry, std::vector<std::string>* notes) {
  const std::string path = table_str_path(entry);
  // Only the indexes are described there: a table without them is checked from posting.str
  // alone, as the repair repairs it.
  const bool needed = entry.noofidx > 0;
  const auto unusable = [&](const std::string& why) {
    if (needed) return why;
    notes->push_back(fmt("%s; tabel tanpa index tidak memerlukannya", why.c_str()));
    return std::string();
  };
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return unusable(fmt("File %s tidak bisa dibuka: %s", path.c_str(), std::strerror(errno)));
  }
  if (std::fgetc(f) == EOF) {
    std::fclose(f);
    return unusable(fmt("File %s kosong", path.c_str()));
  }
  std::rewind(f);
  RunContext& ctx = run_context();
  QuietWindow quiet;
  WindowSink* old_sink = window_sink();
  const int16_t old_windowed = ctx.windowed;
  set_window_sink(&quiet);
  ctx.windowed = 1;
  const EndProcessHandler old_end =
      set_end_process_handler([](int status) { throw StructureEnd{status}; });
  const PauseHandler old_pause = set_pause_handler([] { return EOF; });
  std::string why;
  entry.pnoofdoda = -1;
  int16_t rc = 0;
  try {
    rc = table_str_load(entry, f, path);
  } catch (const StructureEnd&) {
    why = fmt("File %s rusak", path.c_str());
  }
  std::fflush(stdout);
  set_pause_handler(old_pause);
  set_end_process_handler(old_end);
  ctx.windowed = old_windowed;
  set_window_sink(old_sink);
  std::fclose(f);
  if (!why.empty()) return why;
  // The loader shows a record-length mismatch in a box; it fails without one only when its
  // memory ran out.
  if (rc == 1 && quiet.last.empty()) return fmt("Memori untuk %s tidak cukup", path.c_str());
  if (rc == 1) {
    int computed = 0;
    for (const DODA& d : entry.pdoda) computed = std::max(computed, d.foffset + d.fsize);
    notes->push_back(
        fmt("panjang rekord menurut field di %s = %d, tidak sama dengan reclen %u "
            "di posting.str; rekord diperiksa dengan reclen",
            path.c_str(), (computed + 3) / 4 * 4, entry.reclen));
  }
  return "";
}

bool plan_indexes(TableContext& c) {
  const int n = c.e.noofidx;
  if (n > 0 && static_cast<int>(c.e.pidx.size()) < n) {
    c.r.unchecked = fmt("struktur %s.str memuat %zu index, posting.str menyebut %d",
                        c.e.tblname.c_str(), c.e.pidx.size(), n);
    return false;
  }
  // The repair reads a table's structure file only while posting.str stores the table as not
  // open (tfilno -1); with any other value the table has no index definitions there, and the
  // repair refuses it before it touches any of its files.
  if (n > 0 && c.e.tfilno != -1) {
    c.lasting_problem("posting.str", c.entry_at + kIfTfilno,
                      fmt("tfilno %d, seharusnya -1: dtapprbl tidak membaca definisi index di "
                          "%s.str dan menolak tabel ini",
                          c.e.tfilno, c.e.tblname.c_str()));
  }
  for (int i = 0; i < n; ++i) {
    IndexPlan x;
    x.number = i;
    x.def = &c.e.pidx[static_cast<size_t>(i)];
    const IIDX& d = *x.def;
    x.expected.len = d.ikeylen > 0 ? static_cast<size_t>(d.ikeylen) : 0;
    const int nsegs = d.inoofseg < 0 ? 0 : d.inoofseg;
    std::string why;
    if (nsegs > kMaxKeySegments || static_cast<size_t>(nsegs) > d.pseg.size()) {
      why = fmt("%d segmen", d.inoofseg);
    } else {
      int r = d.ikeylen;
      x.desc.padchar = static_cast<uint8_t>(d.ipadchar & 0xFF);
      x.desc.nullflag = d.inullflag;
      for (int s = 0; s < nsegs; ++s) {
        const ISEG& g = d.pseg[static_cast<size_t>(s)];
        x.desc.seg[s] = {g.segpos, g.seglen, g.segkind};
        r -= g.seglen;
      }
      if (nsegs < kMaxKeySegments) x.desc.seg[nsegs].pos = -1;
      if (r != (d.iallowdup == 1 ? static_cast<int>(kRecordPositionBytes) : 0)) {
        why = fmt("segmen tidak berjumlah panjang kunci %d", d.ikeylen);
      } else {
        const KeyDescCheck k =
            check_key_description(x.desc, nsegs, d.ikeylen, d.ikeytype, c.e.reclen);
        if (k.status != 0) why = k.reason;
      }
    }
    if (why.empty()) {
      x.buildable = true;
    } else {
      c.lasting_problem(
          c.e.tblname + ".str", 0,
          fmt("%s: definisi kunci tidak bisa dipakai (%s); isi index ini tidak diperiksa",
              c.index_label(x).c_str(), why.c_str()));
    }
    c.plans.push_back(std::move(x));
  }
  return true;
}
