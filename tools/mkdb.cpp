/*
 * Builds sample databases for tests. make_demo defines a set of small tables, each with its fields
 * laid out, its indexes and a function that makes record i. write_demo makes the folder, refuses
 * if any target file already exists, writes posting.str and one .str per table, and writes the
 * variable-length data files byte by byte. It then starts the engine, which must be unused, and
 * writes the fixed-length files through it from inside the folder before releasing it. large_table
 * and write_large make one big table whose key numbers follow a chosen order, and write its data
 * file directly in chunks without the engine.
 */
#include "tools/mkdb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <set>

#include "dictionary/posting.h"
#include "dictionary/tablestruct.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace {

// Field data types used here, by their alignment: text 1, 16-bit 2, 32-bit and floating 4.
constexpr uint16_t kTypeText = 1;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 5;
constexpr uint16_t kTypeDouble = 9;

// The structure stamp written into every dictionary.
constexpr uint16_t kStamp16 = 0x0101;
constexpr uint32_t kStamp32 = 20261216;

// Only the name, type and size are set; lay_out fills in the offset and field number later.
DODA field(const std::string& name, uint16_t type, uint16_t size) {
  DODA d;
  d.fsymb = name;
  d.fdtype = type;
  d.fsize = size;
  return d;
}

// Lays the fields out as the table-structure loader does and returns the record length.
uint16_t lay_out(std::vector<DODA>& fields) {
  // end is the first byte after the last field placed so far.
  int end = 0;
  int16_t number = 1;
  for (DODA& f : fields) {
    const int a = field_alignment(f.fdtype);
    // Rounds end up to the field's alignment: with end 10 and alignment 4, (10 + 3) / 4 * 4 gives
    // offset 12.
    f.foffset = static_cast<uint16_t>((end + a - 1) / a * a);
    // Field numbers start at 1 and follow the list order.
    f.ffieldno = number++;
    end = f.foffset + f.fsize;
  }
  // The record length is the end rounded up to a multiple of 4, so an end of 70 gives 72. An empty
  // list gives 0.
  return static_cast<uint16_t>((end + 3) / 4 * 4);
}

// The key length is the sum of the segment lengths, plus kRecordPositionBytes when duplicates are
// allowed. The pad character is always a blank.
IIDX index(const std::string& name, int16_t keytype, bool dup, std::vector<ISEG> segs,
           int16_t nullflag = 0) {
  IIDX x;
  x.iname = name;
  x.ikeytype = keytype;
  x.iallowdup = dup ? 1 : 0;
  x.inullflag = nullflag;
  x.ipadchar = ' ';
  x.inoofseg = static_cast<int16_t>(segs.size());
  int len = dup ? static_cast<int>(kRecordPositionBytes) : 0;
  for (const ISEG& s : segs) len += s.seglen;
  x.ikeylen = static_cast<int16_t>(len);
  x.pseg = std::move(segs);
  return x;
}

// The fields are taken by value, laid out here and moved into the table, so the table's copy
// carries the offsets. The list must not be empty, because front and back are read. Index
// extension size 4096 and the -1 numbers are the same for every table.
SampleTable table(const std::string& name, std::vector<DODA> fields, std::vector<IIDX> indexes,
                  uint16_t datextsiz, int16_t datmode = 0) {
  SampleTable t;
  t.entry.tblname = name;
  t.entry.reclen = lay_out(fields);
  t.entry.datextsiz = datextsiz;
  t.entry.datmode = datmode;
  t.entry.noofidx = static_cast<int16_t>(indexes.size());
  t.entry.idxextsiz = 4096;
  t.entry.idxmode = 0;
  t.entry.firstfld = fields.front().fsymb;
  t.entry.lastfld = fields.back().fsymb;
  t.entry.tfilno = -1;
  t.entry.pnoofdoda = -1;
  t.fields = std::move(fields);
  t.indexes = std::move(indexes);
  return t;
}

// Reads offsets from a list that has already been laid out, such as t.fields after table(). It
// aborts if the name is missing.
int16_t pos_of(const std::vector<DODA>& fields, const std::string& name) {
  for (const DODA& f : fields) {
    if (f.fsymb == name) return static_cast<int16_t>(f.foffset);
  }
  std::abort();
}

// A segment over a whole field, at the offset the field list gives it.
ISEG seg(std::vector<DODA> fields, const std::string& name, int16_t kind) {
  // The list is taken by value and laid out here because callers pass their own list before
  // table() lays it out. Both lay-outs give the same offsets.
  lay_out(fields);
  for (const DODA& f : fields) {
    if (f.fsymb == name) {
      return ISEG{static_cast<int16_t>(f.foffset), static_cast<int16_t>(f.fsize), kind};
    }
  }
  std::abort();
}

// Record builder: text fields are padded with blanks, numbers little-endian.
class Record {
 public:
  // fields_ is a reference, so a Record must not outlive the list it was given. Every byte starts
  // at zero, so fields that are never set stay zero.
  Record(const std::vector<DODA>& fields, uint16_t reclen) : fields_(fields), bytes_(reclen, 0) {}
  Record& text(const std::string& name, const std::string& value) {
    const DODA& f = field_named(name);
    // The text is cut off at the field size, and shorter values are filled out with blanks.
    for (size_t i = 0; i < f.fsize; ++i) {
      bytes_[f.foffset + i] = i < value.size() ? static_cast<uint8_t>(value[i]) : ' ';
    }
    return *this;
  }
  Record& i16(const std::string& name, int16_t v) {
    put16(&bytes_[field_named(name).foffset], static_cast<uint16_t>(v));
    return *this;
  }
  Record& i32(const std::string& name, int32_t v) {
    put32(&bytes_[field_named(name).foffset], static_cast<uint32_t>(v));
    return *this;
  }
  Record& f64(const std::string& name, double v) {
    // The double's bit pattern is copied unchanged and stored as two 32-bit halves, the low half
    // first.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    uint8_t* p = &bytes_[field_named(name).foffset];
    put32(p, static_cast<uint32_t>(bits));
    put32(p + 4, static_cast<uint32_t>(bits >> 32));
    return *this;
  }
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  const DODA& field_named(const std::string& name) const {
    for (const DODA& f : fields_) {
      if (f.fsymb == name) return f;
    }
    std::abort();  // a table definition below names a field it lacks
  }
  const std::vector<DODA>& fields_;
  std::vector<uint8_t> bytes_;
};

// Formats a single number. Output longer than 63 characters is cut off by snprintf.
std::string numbered(const char* fmt, long long n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, n);
  return buf;
}

// Some entries differ from others only in letter case, such as "budi santoso" and "Budi Santoso".
const char* const kCities[] = {"Jakarta", "bandung", "Surabaya", "medan", "Semarang"};
const char* const kNames[] = {"budi santoso", "Siti Aminah", "agus salim",  "Dewi Lestari",
                              "Budi Santoso", "rina wati",   "Joko Widodo", "Ani Yudhoyono"};

// The list order matters: write_dictionary hands out file numbers in this order. The deleted lists
// hold record numbers, which are the i passed to the record maker.
std::vector<SampleTable> make_demo() {
  std::vector<SampleTable> out;

  // Control tables of the application.
  {
    std::vector<DODA> f = {field("stskode", kTypeText, 8), field("stsnilai", kTypeLong, 4)};
    std::vector<IIDX> x = {index("sts_kode", 0, false, {seg(f, "stskode", kSegPlain)})};
    SampleTable t = table("sts", f, x, 0);
    t.records = 3;
    out.push_back(std::move(t));
  }
  {
    std::vector<DODA> f = {field("msgno", kTypeLong, 4), field("msgteks", kTypeText, 60)};
    std::vector<IIDX> x = {index("msg_no", 0, false, {seg(f, "msgno", kSegInteger)})};
    SampleTable t = table("msg", f, x, 1024);
    t.records = 5;
    out.push_back(std::move(t));
  }
  {
    std::vector<DODA> f = {field("usrnama", kTypeText, 16), field("usrlevel", kTypeShort, 2)};
    // usr has no index, so noofidx is 0 and the table takes one file number.
    SampleTable t = table("usr", f, {}, 0);
    t.records = 2;
    out.push_back(std::move(t));
  }
  // Customers: four indexes, one on the serial number, three deleted records.
  {
    std::vector<DODA> f = {field("pelkode", kTypeText, 10), field("pelnama", kTypeText, 30),
                           field("pelkota", kTypeText, 20), field("pelsaldo", kTypeDouble, 8),
                           field("pelno", kTypeLong, 4)};
    std::vector<IIDX> x = {
        index("pel_kode", 0, false, {seg(f, "pelkode", kSegPlain)}),
        index("pel_nama", 12, true, {seg(f, "pelnama", kSegUpper)}),
        index("pel_kota", 4, false, {seg(f, "pelkota", kSegUpper), seg(f, "pelkode", kSegPlain)}),
        index("pel_no", 0, false, {seg(f, "pelno", kSegSerial)}),
    };
    SampleTable t = table("pelgn", f, x, 4096);
    t.records = 12;
    // The order of deletions sets the chain: 2 first, then 7, then 4. Record 4 ends as the head, 4
    // links to 7, and 7 links to 2.
    t.deleted = {2, 7, 4};
    // Stored as offset + 1 so that 0 can mean no serial field. If pelno sits at offset 68, the
    // value is 69. write_fixed fills this field in; the record maker leaves it zero.
    t.serial_field = static_cast<uint16_t>(pos_of(t.fields, "pelno") + 1);
    out.push_back(std::move(t));
  }
  // Goods: a floating key, a descending integer key, a key compared from its last byte;
  // the fields carry buffer addresses.
  {
    std::vector<DODA> f = {field("barkode", kTypeText, 12), field("barnama", kTypeText, 40),
                           field("barharga", kTypeDouble, 8), field("barstok", kTypeLong, 4)};
    std::vector<IIDX> x = {
        index("bar_kode", 0, false, {seg(f, "barkode", kSegPlain)}),
        index("bar_harga", 0, true, {seg(f, "barharga", kSegFloat)}),
        index("bar_stok", 0, true, {seg(f, "barstok", kSegInteger | kSegDescending)}),
        index("bar_balik", 1, false, {seg(f, "barkode", kSegPlain)}),
    };
    SampleTable t = table("barang", f, x, 2048);
    // Each buffer address is 0x1000 plus the field offset. barkode gets 0x1000 and barnama gets
    // 0x100C.
    for (DODA& d : t.fields) d.fbufaddr = 0x1000u + d.foffset;
    t.records = 10;
    // The first and the last of the ten records are deleted.
    t.deleted = {0, 9};
    out.push_back(std::move(t));
  }
  // Notes: an index whose blank references give no key.
  {
    std::vector<DODA> f = {field("catno", kTypeLong, 4), field("catref", kTypeText, 12),
                           field("catisi", kTypeText, 44)};
    std::vector<IIDX> x = {
        index("cat_no", 0, false, {seg(f, "catno", kSegInteger)}),
        index("cat_ref", 8, true, {seg(f, "catref", kSegPlain)}, 1),
    };
    SampleTable t = table("catatan", f, x, 0);
    t.records = 8;
    t.deleted = {5};
    out.push_back(std::move(t));
  }
  // A unique index that holds duplicate keys, by name.
  {
    std::vector<DODA> f = {field("dupkode", kTypeText, 6), field("dupnilai", kTypeLong, 4)};
    // i / 2 gives K00, K00, K01, K01, K02, K02, so every key appears twice.
    std::vector<IIDX> x = {index("dup_kode", 0, false, {seg(f, "dupkode", kSegPlain)})};
    SampleTable t = table("dupkunci", f, x, 0);
    t.records = 6;
    out.push_back(std::move(t));
  }
  // An empty table.
  {
    std::vector<DODA> f = {field("kosid", kTypeText, 8)};
    std::vector<IIDX> x = {index("kos_id", 0, false, {seg(f, "kosid", kSegPlain)})};
    out.push_back(table("kosong", f, x, 0));
  }
  // Variable-length records: a fixed part, then zero-terminated texts; some areas free.
  {
    std::vector<DODA> f = {field("memid", kTypeText, 8), field("memjml", kTypeShort, 2)};
    std::vector<IIDX> x = {
        index("mem_id", 0, false, {seg(f, "memid", kSegPlain)}),
        index("mem_judul", 8, true, {ISEG{0, 10, kSegTextUpper}}),
    };
    // kModeVariable sends this table to write_variable instead of write_fixed.
    SampleTable t = table("memo", f, x, 1024, kModeVariable);
    t.records = 7;
    t.deleted = {1, 4};
    out.push_back(std::move(t));
  }

  // Record contents.
  // Each maker keeps its own copy of the table's fields, so that tables can be copied.
  for (SampleTable& t : out) {
    // The lambdas capture f and len by value, so a copied SampleTable's maker does not depend on
    // the original. name is only used to choose the branch.
    const std::vector<DODA> f = t.fields;
    const uint16_t len = t.entry.reclen;
    const std::string& name = t.entry.tblname;
    if (name == "sts") {
      // i = 0..2 gives STS00, STS01, STS02 with the values 0, 10, 20.
      t.record = [f, len](int i) {
        return Record(f, len)
            .text("stskode", numbered("STS%02lld", i))
            .i32("stsnilai", i * 10)
            .bytes();
      };
    } else if (name == "msg") {
      t.record = [f, len](int i) {
        return Record(f, len)
            .i32("msgno", 100 + i)
            .text("msgteks", numbered("Pesan nomor %lld", 100 + i))
            .bytes();
      };
    } else if (name == "usr") {
      t.record = [f, len](int i) {
        return Record(f, len)
            .text("usrnama", i == 0 ? "admin" : "kasir")
            .i16("usrlevel", static_cast<int16_t>(9 - i))
            .bytes();
      };
    } else if (name == "pelgn") {
      t.record = [f, len](int i) {
        // 7 and 12 share no factor, so i = 0..11 gives each code P0001..P0012 once: i = 0 gives
        // P0001, i = 1 P0008, i = 2 P0003. The balance cycles through zero, positive and negative:
        // i = 1 gives 0, i = 2 gives 2501, i = 3 gives -3751.5.
        return Record(f, len)
            .text("pelkode", numbered("P%04lld", 7 * i % 12 + 1))
            .text("pelnama", kNames[i % 8])
            .text("pelkota", kCities[i % 5])
            .f64("pelsaldo", (i % 3 - 1) * 1250.5 * i)
            .bytes();
      };
    } else if (name == "barang") {
      t.record = [f, len](int i) {
        return Record(f, len)
            .text("barkode", numbered("BRG-%03lld", 10 - i))
            .text("barnama", numbered("Barang %lld", i))
            .f64("barharga", i % 4 == 0 ? -2.5 * i : 1000.0 / (i + 1))
            .i32("barstok", (i % 3) * 50 - 50)
            .bytes();
      };
    } else if (name == "catatan") {
      t.record = [f, len](int i) {
        return Record(f, len)
            .i32("catno", i + 1)
            .text("catref", i % 3 == 1 ? "" : numbered("REF%lld", i % 4))
            .text("catisi", numbered("Isi catatan %lld", i))
            .bytes();
      };
    } else if (name == "dupkunci") {
      t.record = [f, len](int i) {
        return Record(f, len)
            .text("dupkode", numbered("K%02lld", i / 2))
            .i32("dupnilai", i)
            .bytes();
      };
    } else if (name == "kosong") {
      t.record = [f, len](int) { return Record(f, len).bytes(); };
    } else if (name == "memo") {
      t.record = [f, len](int i) {
        // memjml holds i % 3, the number of zero-terminated texts appended after the fixed part.
        std::vector<uint8_t> r = Record(f, len)
                                     .text("memid", numbered("M%03lld", i))
                                     .i16("memjml", static_cast<int16_t>(i % 3))
                                     .bytes();
        // i % 3 texts: none, a title, a title and a body.
        for (int k = 0; k < i % 3; ++k) {
          // The body is 20 + 9i bytes of 'x'. i = 2 gives 38 bytes and i = 5 gives 65.
          const std::string s = k == 0 ? numbered("judul %lld", i)
                                       : std::string(static_cast<size_t>(20 + 9 * i), 'x');
          r.insert(r.end(), s.begin(), s.end());
          r.push_back(0);
        }
        return r;
      };
    }
  }
  return out;
}

// Stores the message and returns false, so a caller can write return refuse(...).
bool refuse(std::string& error, const std::string& why) {
  error = why;
  return false;
}

// Every name is checked before anything is written. The first existing name is reported and the
// run stops.
bool check_free(const std::string& folder, const std::vector<SampleTable>& tables,
                std::string& error) {
  std::vector<std::string> names = {"posting.str"};
  for (const SampleTable& t : tables) {
    names.push_back(t.entry.tblname + ".str");
    names.push_back(t.entry.tblname + ".dat");
  }
  for (const std::string& n : names) {
    if (name_exists(folder + "/" + n))
      return refuse(error, "file " + folder + "/" + n + " sudah ada");
  }
  return true;
}

bool make_folder(const std::string& folder, std::string& error) {
  std::error_code ec;
  // create_directories leaves an existing folder alone. The is_directory check catches a path that
  // exists as something else.
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    return refuse(error, "folder " + folder + " tidak bisa dibuat");
  }
  return true;
}

// Each table takes one file number for its data and one per index. The demo gives sts 0, msg 2,
// usr 4 and pelgn 5, and barang starts at 10.
bool write_dictionary(const std::string& folder, const std::vector<SampleTable>& tables,
                      std::string& error) {
  std::vector<IFIL> catalog;
  std::vector<DODA> fields;
  int16_t next = 0;  // the file numbers the dictionary reader will give out
  for (const SampleTable& t : tables) {
    catalog.push_back(t.entry);
    catalog.back().datfilno = next;
    next = static_cast<int16_t>(next + t.entry.noofidx + 1);
    fields.insert(fields.end(), t.fields.begin(), t.fields.end());
  }
  const std::vector<uint8_t> post = posting_image(catalog, fields, kStamp16, kStamp32);
  // An empty image from posting_image counts as a failure, the same as a failed write.
  if (post.empty() || !write_file_bytes(folder + "/posting.str", post)) {
    return refuse(error, "tidak bisa menulis " + folder + "/posting.str");
  }
  for (const SampleTable& t : tables) {
    const std::vector<uint8_t> str = table_str_image(t.indexes, t.fields);
    const std::string path = folder + "/" + t.entry.tblname + ".str";
    if (str.empty() || !write_file_bytes(path, str))
      return refuse(error, "tidak bisa menulis " + path);
  }
  return true;
}

std::string engine_failure(const std::string& what, const std::string& name) {
  // Adds the engine's last error code to the message.
  return what + " " + name + " gagal, err = " + std::to_string(engine().error);
}

// Writes a fixed-length data file through the engine as file number 0 of an engine built
// by the caller: every record handed out by RECALLOC and written by WRTREC, then the
// deleted ones marked and pushed on the deleted chain.
bool write_fixed(const SampleTable& t, std::string& error) {
  const std::string name = t.entry.tblname + ".dat";
  // The file name has no folder, so the caller must already be inside the folder, as write_demo
  // arranges with InFolder.
  if (DATMAKE(0, name.c_str(), t.entry.reclen, t.entry.datextsiz, t.entry.datmode) != 0) {
    return refuse(error, engine_failure("DATMAKE", name));
  }
  FileSlot& slot = engine().files[0];
  std::vector<uint32_t> positions;
  for (int i = 0; i < t.records; ++i) {
    const uint32_t p = RECALLOC(0);
    // A position of 0 from RECALLOC is treated as a failure.
    if (p == 0) return refuse(error, engine_failure("RECALLOC", name));
    std::vector<uint8_t> rec = t.record(i);
    if (t.serial_field != 0) {
      // The header's serial number at this moment is written most significant byte first at
      // serial_field - 1.
      const uint32_t serial = slot.hdr.serial_number;
      uint8_t* s = &rec[t.serial_field - 1u];
      s[0] = static_cast<uint8_t>(serial >> 24);
      s[1] = static_cast<uint8_t>(serial >> 16);
      s[2] = static_cast<uint8_t>(serial >> 8);
      s[3] = static_cast<uint8_t>(serial);
    }
    if (WRTREC(0, p, rec.data()) != 0) return refuse(error, engine_failure("WRTREC", name));
    positions.push_back(p);
  }
  // The deleted chain is a stack: each deleted record links to the one deleted before it.
  for (const int d : t.deleted) {
    std::vector<uint8_t> rec(t.entry.reclen);
    // Each entry of t.deleted must be below t.records, because it indexes the positions of the
    // records just written.
    const uint32_t p = positions[static_cast<size_t>(d)];
    if (RECREAD(0, p, rec.data()) != 0) return refuse(error, engine_failure("RECREAD", name));
    // The record gets the deleted mark and a link to the current head, becomes the new head, and
    // the active count drops. The header is written after every deletion.
    rec[0] = kDeletedMark;
    put32(&rec[kDeletedLink], slot.hdr.deleted_head);
    if (WRTREC(0, p, rec.data()) != 0) return refuse(error, engine_failure("WRTREC", name));
    slot.hdr.deleted_head = p;
    --slot.hdr.active_count;
    if (hdrwrite(&slot) != 0) return refuse(error, engine_failure("hdrwrite", name));
  }
  if (CLSFIL(0, t.entry.datmode) != 0) return refuse(error, engine_failure("CLSFIL", name));
  return true;
}

// Writes a variable-length data file: the header, the reserved area up to the first node
// size, then one area per record, active or free. The space index is left empty (root 0):
// the repair builds it.
bool write_variable(const std::string& folder, const SampleTable& t, std::string& error) {
  // The file starts with n zero bytes. The header is encoded over them at the end, once the active
  // count and size are known.
  const uint16_t n = kSampleVarNodeSize;
  std::vector<uint8_t> file(n, 0);
  const std::set<int> free_areas(t.deleted.begin(), t.deleted.end());
  int32_t active = 0;
  for (int i = 0; i < t.records; ++i) {
    const std::vector<uint8_t> rec = t.record(i);
    const bool is_free = free_areas.count(i) != 0;
    // A little slack after every record, as after records that were shortened.
    const uint16_t space = static_cast<uint16_t>(rec.size() + 2 * (i % 4));
    uint8_t area[kAreaHeaderSize];
    put16(area + kAreaMark, is_free ? kAreaFree : kAreaActive);
    put16(area + kAreaSpace, space);
    // A free area keeps its space but records 0 bytes used, and its bytes stay zero.
    put16(area + kAreaUsed, is_free ? 0 : static_cast<uint16_t>(rec.size()));
    file.insert(file.end(), area, area + kAreaHeaderSize);
    const size_t start = file.size();
    file.resize(start + space, 0);
    if (!is_free) {
      std::copy(rec.begin(), rec.end(), file.begin() + static_cast<long>(start));
      ++active;
    }
  }
  FileHeader h{};
  h.version = kEngineVersion;
  h.node_size = n;
  h.record_length = t.entry.reclen;
  h.extension_size = t.entry.datextsiz;
  h.file_mode = t.entry.datmode;
  h.file_type = kTypeVariableData;
  h.duplicate_flag = 1;
  h.active_count = active;
  // The logical and physical ends are both the offset of the file's last byte.
  h.logical_end = static_cast<int32_t>(file.size()) - 1;
  h.physical_end = h.logical_end;
  // The serial number counts every area, free ones included.
  h.serial_number = static_cast<uint32_t>(t.records);
  h.bytes_per_node = static_cast<uint16_t>(n - kNodeHeaderSize);
  // With 500 bytes per node, this gives 50 keys per non-leaf node, 83 per leaf and 492 leaf key
  // bytes.
  h.keys_per_nonleaf = static_cast<int16_t>((n - kNodeHeaderSize) / 10);
  h.keys_per_leaf = static_cast<int16_t>((n - kNodeHeaderSize) / 6);
  h.key_bytes_per_leaf = static_cast<int16_t>(6 * (h.keys_per_leaf - 1));
  h.key_length = 6;
  encode_header(h, file.data());
  const std::string path = folder + "/" + t.entry.tblname + ".dat";
  if (!write_file_bytes(path, file)) return refuse(error, "tidak bisa menulis " + path);
  return true;
}

// Runs the engine writes inside the folder, so that file names stay short.
class InFolder {
 public:
  // back_ is declared before ok_ and so is built first, which the initializer needs because it
  // reads back_.held(). The folder is restored only when it was entered.
  explicit InFolder(const std::string& folder) : ok_(back_.held() && enter_folder(folder)) {}
  ~InFolder() {
    if (ok_ && !back_.restore()) std::perror("chdir");
  }
  bool ok() const { return ok_; }

 private:
  SavedFolder back_;
  bool ok_;
};

}  // namespace

// Builds a fresh set on every call.
std::vector<SampleTable> demo_tables() {
  return make_demo();
}

bool write_demo(const std::string& folder, std::string& error) {
  const std::vector<SampleTable> tables = make_demo();
  // The folder is made and checked before any file is written.
  if (!make_folder(folder, error) || !check_free(folder, tables, error)) return false;
  if (!write_dictionary(folder, tables, error)) return false;
  for (const SampleTable& t : tables) {
    // Variable-length files are written by hand before the engine starts.
    if (t.entry.datmode & kModeVariable) {
      if (!write_variable(folder, t, error)) return false;
    }
  }
  // The engine must have no slots in use, since its file 0 is used for every fixed table.
  if (engine().slot_count != 0) return refuse(error, "engine sudah dipakai");
  if (INTREE(8, 1, 8) != 0) return refuse(error, engine_failure("INTREE", "pvmkdb"));
  bool ok = true;
  {
    // The inner block makes InFolder restore the folder before release_engine runs.
    InFolder in(folder);
    if (!in.ok()) ok = refuse(error, "tidak bisa masuk ke folder " + folder);
    for (const SampleTable& t : tables) {
      if (!ok) break;
      // The first failure stops the loop, and its message stays in error.
      if (!(t.entry.datmode & kModeVariable)) ok = write_fixed(t, error);
    }
  }
  // The engine is released on success and on failure alike.
  release_engine();
  return ok;
}

namespace {

// splitmix64: a small generator that gives the same numbers on every platform and library.
uint64_t splitmix64(uint64_t& state) {
  // The state advances by a fixed odd step on each call, and the result is mixed from it, so the
  // same seed always gives the same sequence.
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// The seed of the shuffled order: fixed, so that a count always gives the same table.
constexpr uint64_t kShuffleSeed = 0x5EED2026;

// 0 to records - 1 in a Fisher-Yates shuffle: from the end, each place takes one of the numbers
// not yet placed. Taking the draw modulo the places left favours some by less than 2^-40.
std::vector<uint32_t> shuffled_numbers(int records) {
  // A negative count gives an empty list.
  std::vector<uint32_t> numbers(static_cast<size_t>(std::max(records, 0)));
  std::iota(numbers.begin(), numbers.end(), 0u);
  uint64_t state = kShuffleSeed;
  for (size_t left = numbers.size(); left > 1; --left) {
    std::swap(numbers[left - 1], numbers[splitmix64(state) % left]);
  }
  return numbers;
}

}  // namespace

std::function<uint64_t(int i)> large_key_numbers(int records, KeyOrder order) {
  const uint64_t n = static_cast<uint64_t>(records);
  switch (order) {
    case KeyOrder::kSorted:
      return [](int i) { return static_cast<uint64_t>(i); };
    case KeyOrder::kReverse:
      return [n](int i) { return n - 1 - static_cast<uint64_t>(i); };
    case KeyOrder::kOrganPipe:
      // Up through the even numbers, then down through the odd ones.
      return [n](int i) {
        const uint64_t k = static_cast<uint64_t>(i);
        return k < (n + 1) / 2 ? 2 * k : 2 * (n - 1 - k) + 1;
      };
    case KeyOrder::kShuffled: {
      // The table is built once and held by a shared_ptr, so copies of the function share it.
      const auto numbers = std::make_shared<const std::vector<uint32_t>>(shuffled_numbers(records));
      return [numbers](int i) { return uint64_t{(*numbers)[static_cast<size_t>(i)]}; };
    }
    case KeyOrder::kRandom:
      break;
  }
  // A prime above every record count makes k -> k * prime mod n a permutation.
  return [n](int i) {
    constexpr uint64_t kPrime = 2147483647;
    return n == 0 ? 0 : (static_cast<uint64_t>(i) * kPrime + 12345) % n;
  };
}

SampleTable large_table(const std::string& name, int records, KeyOrder order) {
  // The field and index names start with the first three letters of the table name.
  const std::string p = name.substr(0, 3);
  std::vector<DODA> f = {field(p + "kode", kTypeText, 20), field(p + "grup", kTypeText, 24),
                         field(p + "nilai", kTypeLong, 4), field(p + "isi", kTypeText, 80)};
  std::vector<IIDX> x = {
      index(p + "_kode", 0, false, {seg(f, p + "kode", kSegPlain)}),
      index(p + "_grup", 12, true, {seg(f, p + "grup", kSegPlain)}),
      index(p + "_nilai", 0, true, {seg(f, p + "nilai", kSegInteger)}),
  };
  // 20 + 24 puts nilai at 44, which is a multiple of 4, and isi at 48; 48 + 80 gives a record
  // length of 128. fill and record rely on that 128.
  SampleTable t = table(name, f, x, 32768);
  t.records = records;
  const uint16_t kode = pos_of(t.fields, p + "kode");
  const uint16_t grup = pos_of(t.fields, p + "grup");
  const uint16_t nilai = pos_of(t.fields, p + "nilai");
  const uint16_t isi = pos_of(t.fields, p + "isi");
  // About one group per 16 records, between 1 and 1000 groups: 100 records give 6 groups, a
  // million give 1000.
  const uint64_t groups = std::clamp<uint64_t>(static_cast<uint64_t>(records) / 16, 1, 1000);
  const std::function<uint64_t(int)> key_number = large_key_numbers(records, order);
  // Fills one record in place: the large writer makes a million of them.
  t.fill = [=](int i, uint8_t* r) {
    std::memset(r, ' ', 128);
    uint64_t code = key_number(i);
    r[kode] = 'K';
    // 'K' is followed by 19 decimal digits, zero-padded with the lowest digit last, so key number
    // 42 becomes K0000000000000000042.
    for (int d = 19; d >= 1; --d, code /= 10) r[kode + d] = static_cast<uint8_t>('0' + code % 10);
    // About 16 records a group, at most 1000 groups; the names are shorter than the field,
    // so they end in blanks.
    char buf[32];
    // Multiplying by 7919 spreads consecutive records over the groups. Only the formatted
    // characters are copied, not the terminating zero, so the rest of the field keeps its blanks.
    const int n = std::snprintf(buf, sizeof buf, "GRUP-%u",
                                static_cast<unsigned>((static_cast<uint64_t>(i) * 7919) % groups));
    std::memcpy(&r[grup], buf, static_cast<size_t>(n));
    // The product wraps modulo 2^32. i = 1 gives 2654435761, which is negative when read as a
    // signed 32-bit value.
    const uint32_t v = static_cast<uint32_t>(i) * 2654435761u;
    put32(&r[nilai], v);  // a signed value, half of them negative
    const int m = std::snprintf(buf, sizeof buf, "rekord %d", i);
    std::memcpy(&r[isi], buf, static_cast<size_t>(m));
  };
  // The function is copied so that record does not refer to t.
  const auto fill = t.fill;
  t.record = [fill](int i) {
    std::vector<uint8_t> r(128);
    fill(i, r.data());
    return r;
  };
  return t;
}

// The dictionary goes through write_dictionary, but the data file is written directly without the
// engine, with a header computed ahead of the records.
bool write_large(const std::string& folder, const std::string& name, int records, KeyOrder order,
                 std::string& error, int deleted_every) {
  const SampleTable t = large_table(name, records, order);
  const std::vector<SampleTable> tables = {t};
  if (!make_folder(folder, error) || !check_free(folder, tables, error)) return false;
  if (!write_dictionary(folder, tables, error)) return false;

  const uint16_t len = t.entry.reclen;
  const uint32_t first = first_record_position(len);
  FileHeader h{};
  h.version = kEngineVersion;
  h.record_length = len;
  h.extension_size = t.entry.datextsiz;
  h.file_mode = t.entry.datmode;
  h.file_type = kTypeFixedData;
  h.duplicate_flag = 1;
  // Every deleted_every-th record is deleted. 10 records with deleted_every 3 delete i = 2, 5 and
  // 8.
  const int deleted = deleted_every > 0 ? records / deleted_every : 0;
  h.active_count = records - deleted;
  if (deleted > 0) {
    // This is the position of the last deleted record, such as i = 8 with 3 * 3 - 1. It matches
    // the final value of chain in the loop below.
    h.deleted_head = first + static_cast<uint32_t>(deleted * deleted_every - 1) * len;
  }
  // Computed in 64 bits before the cast. The last byte sits just before first + len * records.
  h.logical_end = static_cast<int32_t>(first + uint64_t{len} * static_cast<uint64_t>(records) - 1);
  h.physical_end = h.logical_end;
  h.serial_number = static_cast<uint32_t>(records);

  const std::string path = folder + "/" + name + ".dat";
  const int fd = create_new_file(path);
  if (fd < 0) return refuse(error, "tidak bisa menulis " + path);
  // Written in large sequential chunks: the header and reserved area, then the records.
  constexpr size_t kChunkRecords = 8192;
  // The first chunk starts with the header and the reserved area, so it holds slightly fewer
  // records than the later chunks.
  std::vector<uint8_t> chunk(first, 0);
  chunk.reserve(kChunkRecords * len + first);
  encode_header(h, chunk.data());
  bool ok = true;
  int i = 0;
  uint32_t chain = 0;  // the deleted chain is a stack: each links to the one before it
  while (ok) {
    // Records are added until the chunk reaches kChunkRecords records' worth of bytes or the
    // records run out.
    while (i < records && chunk.size() < kChunkRecords * len) {
      const size_t at = chunk.size();
      chunk.resize(at + len);
      t.fill(i, &chunk[at]);
      if (deleted_every > 0 && i % deleted_every == deleted_every - 1) {
        chunk[at] = kDeletedMark;
        // The first deleted record links to 0, and each later one links to the position of the one
        // deleted before it.
        put32(&chunk[at + kDeletedLink], chain);
        chain = first + static_cast<uint32_t>(i) * len;
      }
      ++i;
    }
    // The loop ends once the records are used up and nothing is left to write. With no records,
    // only the header is written.
    if (chunk.empty()) break;
    ok = write_all(fd, chunk.data(), chunk.size());
    chunk.clear();
  }
  // The file is closed even after a failed write, and a failed close also counts as a failure.
  if (!close_handle(fd)) ok = false;
  if (!ok) return refuse(error, "tidak bisa menulis " + path);
  return true;
}
