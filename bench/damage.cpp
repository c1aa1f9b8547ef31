// pvbenchdamage: the damage sweep's helper. It plans the damaged variants of the sweep's two
// databases from their files and a seed, applies one damage to a copy of a database, and
// tells what changed between two versions of a file.
//   pvbenchdamage plan <seed> <count> <demo folder> <generated folder>
//       one variant a line, tab-separated: database, group, whether the damage touches the
//       records (1/0), whether it reaches bytes that some program reads (1/0), operation,
//       file, two arguments, what was done in words
//   pvbenchdamage apply <folder> <operation> <file> <a> <b>
//       set <file> <offset> <hex bytes> | zero <file> <offset> <length> | cut <file> <length> |
//       remove <file> - - | empty <file> - -
//   pvbenchdamage diff <before> <after>
//       one line: the size, the header fields and the other bytes that differ
//   pvbenchdamage sums <folder>
//       a hash of each file of a database, logs and lock files left out
//   pvbenchdamage prepare <database folder> <work folder> <operation> <file> <a> <b>
//       a fresh copy of the database with the damage applied, and its sums
// The same seed and count give the same plan on every machine (splitmix64, no library
// distribution).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/posting.h"
#include "dictionary/records.h"
#include "dictionary/tablestruct.h"
#include "engine/codec.h"
#include "engine/header.h"
#include "engine/records.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Reads the whole file into a byte vector. The result is empty only when the file cannot be
// opened, so an existing empty file gives an empty vector, and callers tell that apart from a
// missing file.
std::optional<Bytes> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates or creates the file, writes every byte and reports success from the stream state after
// the write. Writing an empty vector is how apply's "empty" operation leaves a 0-byte file.
bool write_file(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

// Gives two lowercase hex digits per byte, in file order. For example {0x0A, 0xFF} becomes "0aff".
// Set variants carry their new bytes in this form, and unhex turns them back into bytes in apply.
std::string hex(const Bytes& b) {
  std::string s;
  char buf[3];
  for (uint8_t c : b) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

// Reverses hex. An odd length, or any pair that strtol does not consume up to its terminator,
// gives no value at all, and apply then answers with usage.
std::optional<Bytes> unhex(const std::string& s) {
  if (s.size() % 2 != 0) return std::nullopt;
  Bytes b;
  for (size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    const std::string two = s.substr(i, 2);
    const long v = std::strtol(two.c_str(), &end, 16);
    if (*end != '\0') return std::nullopt;
    b.push_back(static_cast<uint8_t>(v));
  }
  return b;
}

// A field of an on-disk record: its name, offset and width in bytes.
struct Field {
  const char* name;
  size_t offset;
  size_t width;
};

// The named fields of one engine header, each with its offset in the header and its width.
// header_fields makes damage values from this table. header_changes uses it both to name the
// fields that differ and to mark their bytes as already reported.
constexpr Field kHeaderFields[] = {
    {"version", kHdrVersion, 2},
    {"node size", kHdrNodeSize, 2},
    {"record length", kHdrRecordLength, 2},
    {"extension size", kHdrExtensionSize, 2},
    {"file mode", kHdrFileMode, 2},
    {"file type", kHdrFileType, 2},
    {"reserved 12", kHdrReserved12, 4},
    {"update flag", kHdrUpdateFlag, 1},
    {"key type", kHdrKeyType, 1},
    {"duplicate flag", kHdrDuplicateFlag, 1},
    {"reserved 19", kHdrReserved19, 1},
    {"active count", kHdrActiveCount, 4},
    {"deleted-chain head", kHdrDeletedHead, 4},
    {"logical end", kHdrLogicalEnd, 4},
    {"physical end", kHdrPhysicalEnd, 4},
    {"serial number", kHdrSerialNumber, 4},
    {"root position", kHdrRoot, 4},
    {"reserved 44", kHdrReserved44, 6},
    {"key bytes per leaf", kHdrKeyBytesPerLeaf, 2},
    {"bytes per node", kHdrBytesPerNode, 2},
    {"keys per leaf", kHdrKeysPerLeaf, 2},
    {"keys per non-leaf", kHdrKeysPerNonLeaf, 2},
    {"key length", kHdrKeyLength, 2},
    {"member count", kHdrMemberCount, 2},
    {"member number", kHdrMemberNumber, 2},
};

// The fields of an index node's own header. node_flip picks one of them at random and changes one
// byte inside it.
constexpr Field kNodeFields[] = {
    {"right link", kNodeRight, 4}, {"left link", kNodeLeft, 4}, {"key count", kNodeCount, 2},
    {"bytes used", kNodeUsed, 2},  {"leaf flag", kNodeLeaf, 1}, {"member", kNodeMember, 1},
};

// The three fields of a variable-length area header. area_flip picks one at random and changes one
// of its bytes.
constexpr Field kAreaFields[] = {
    {"mark", kAreaMark, 2}, {"space", kAreaSpace, 2}, {"used length", kAreaUsed, 2}};

// The dictionary's record images (dictionary/records.h, posting.h, tablestruct.h):
// posting.str's header and catalog entry, and the table structure file's header, segment,
// index and field entries.
constexpr Field kPostingFields[] = {
    {"N (tables)", kPostCatalogCount, 2},    {"T (catalog text)", kPostCatalogText, 2},
    {"M (fields)", kPostFieldCount, 2},      {"U (field text)", kPostFieldText, 2},
    {"structure stamp 16", kPostStamp16, 2}, {"structure stamp 32", kPostStamp32, 4}};
// The fields of one posting.str catalog entry, as offsets from the entry's start. catalog_entry
// applies each of them at every entry whose name matches.
constexpr Field kIfilFields[] = {
    {"tblname", kIfTblname, 4},     {"datfilno", kIfDatfilno, 2},   {"reclen", kIfReclen, 2},
    {"datextsiz", kIfDatextsiz, 2}, {"datmode", kIfDatmode, 2},     {"noofidx", kIfNoofidx, 2},
    {"idxextsiz", kIfIdxextsiz, 2}, {"idxmode", kIfIdxmode, 2},     {"pidx", kIfPidx, 4},
    {"firstfld", kIfFirstfld, 4},   {"lastfld", kIfLastfld, 4},     {"tfilno", kIfTfilno, 2},
    {"pdoda", kIfPdoda, 4},         {"pnoofdoda", kIfPnoofdoda, 2},
};
// The table structure file's header fields, as offsets from the start of the file.
constexpr Field kStrFields[] = {{"F (fields)", kStrFieldCount, 2},
                                {"V (field text)", kStrFieldText, 2},
                                {"S (segments)", kStrSegCount, 2},
                                {"X (indexes)", kStrIdxCount, 2},
                                {"W (index text)", kStrIdxText, 2}};
// The fields of one segment entry, which structure() applies at the segment chosen through an
// index entry's pseg.
constexpr Field kIsegFields[] = {
    {"segpos", kSgPos, 2}, {"seglen", kSgLen, 2}, {"segkind", kSgKind, 2}};
// The fields of one index entry, which structure() applies at the chosen index entry.
constexpr Field kIidxFields[] = {{"ikeylen", kIxKeylen, 2},     {"ikeytype", kIxKeytype, 2},
                                 {"iallowdup", kIxAllowdup, 2}, {"inullflag", kIxNullflag, 2},
                                 {"ipadchar", kIxPadchar, 2},   {"inoofseg", kIxNoofseg, 2},
                                 {"pseg", kIxPseg, 4},          {"iname", kIxIname, 4}};
// The fields of one field entry, which structure() finds past the index entries and the index
// text.
constexpr Field kDodaFields[] = {{"fsymb", kDoFsymb, 4},     {"fbufaddr", kDoFbufaddr, 4},
                                 {"fdtype", kDoFdtype, 2},   {"fsize", kDoFsize, 2},
                                 {"foffset", kDoFoffset, 2}, {"ffieldno", kDoFfieldno, 2}};

// A field's value as a number, for the descriptions (little-endian, at most 8 bytes).
unsigned long long value_of(const uint8_t* p, size_t width) {
  unsigned long long v = 0;
  // Walks from the highest byte down, so the first byte ends up least significant. For example,
  // bytes 34 12 give 0x1234, which is 4660. Bytes past the eighth are ignored.
  for (size_t i = std::min<size_t>(width, 8); i-- > 0;) v = (v << 8) | p[i];
  return v;
}

std::string shown(const uint8_t* p, size_t width) {
  // Only fields wider than 4 bytes come out as raw hex in file order; among the tables above that
  // is just the 6-byte reserved header field. Narrower fields come out as little-endian decimals.
  if (width > 4) return "0x" + hex(Bytes(p, p + width));
  return std::to_string(value_of(p, width));
}

// splitmix64: the same numbers on every platform.
class Rng {
 public:
  // The seed is the whole state, so two generators with equal seeds produce equal sequences.
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // Each call moves the state forward by a fixed odd step and returns a mixed copy of it. The
    // output therefore depends only on the seed and on how many calls came before.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // 0 to n - 1; n > 0.
  uint64_t below(uint64_t n) { return next() % n; }
  // A byte other than `not_this`.
  uint8_t byte_other_than(uint8_t not_this) {
    // Adds 1 to 255 to the excluded value, and the cast wraps modulo 256. This reaches each of the
    // other 255 byte values exactly once and never not_this itself. For example, with 0xFF a draw
    // of 0 gives 0x00 and a draw of 254 gives 0xFE.
    return static_cast<uint8_t>(not_this + 1 + below(255));
  }

 private:
  // The only state, so the plan is reproduced only if every draw happens in the same order.
  uint64_t state_;
};

// One planned damage. plan() prints it as a tab-separated line with the members in this order: db,
// group, records, read, op, file, a, b, what.
struct Variant {
  std::string db, group;
  bool records = false;  // the damage touches the records themselves
  bool read = true;      // it reaches bytes that some program reads
  // a and b start as "-". Operations that use fewer arguments (cut uses only a; remove and empty
  // use neither) therefore print the placeholder that apply's command line expects.
  std::string op, file, a = "-", b = "-", what;
};

// What the planner knows of one file of a database.
struct FileInfo {
  std::string name;
  Bytes bytes;
};

// A fixed-length or variable-length data file as the planner sees it.
struct DataFile {
  // Points into the Planner's files_, so it stays valid only while those vectors do not grow.
  const FileInfo* file = nullptr;
  // Set from the header's file type. It decides whether records or areas describe the body.
  bool variable = false;
  uint16_t reclen = 0;
  uint32_t first = 0;       // first record position (fixed), node size (variable)
  uint64_t records = 0;     // whole records (fixed)
  uint64_t record_end = 0;  // one past the last byte of the records or areas
  struct Area {
    uint32_t head;  // offset of the area header
    uint16_t mark, space, used;
  };
  std::vector<Area> areas;  // variable
};

// An index file: its members and nodes.
struct IndexFile {
  // Points into the Planner's files_, like DataFile::file.
  const FileInfo* file = nullptr;
  int members = 0;  // further members
  uint32_t node_size = 0;
  uint32_t first = 0;  // first node position
  // The offset of each whole node up to the logical end. index_cuts, random_cut and random_zero
  // use nodes.back(), so they need at least one node.
  std::vector<uint32_t> nodes;
};

class Planner {
 public:
  // Every choice in the plan comes from rng_. The same seed and the same files therefore give the
  // same plan.
  explicit Planner(uint64_t seed) : rng_(seed) {}

  // Loads one database under the key "gen" or "demo". It skips non-regular files, names starting
  // with a dot, and the two .out logs. It fails if any listed file cannot be read or if nothing is
  // left. Both keys must be loaded before plan, because the planner reaches them through
  // files_.at, which throws for an unknown key.
  bool load(const std::string& db, const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string n = e.path().filename().string();
      if (!e.is_regular_file() || n[0] == '.' || n == "pvindex.out" || n == "pvcheck.out") {
        continue;
      }
      names.push_back(n);
    }
    // Sorting makes the file order independent of the directory listing. The order of random draws
    // and gen_table's choice both follow this file order.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::optional<Bytes> b = read_file(folder + "/" + n);
      if (!b) return false;
      files_[db].push_back(FileInfo{n, std::move(*b)});
    }
    return !files_[db].empty();
  }

  // The whole plan: every systematic variant and random ones for the rest, or, when count is
  // below that, a seeded choice of three quarters systematic and one quarter random.
  std::vector<Variant> plan(size_t count) {
    // systematic() fills fixed_ and already draws random bytes (in field_values), so the shuffle
    // and the random variants draw after it. It appends without clearing, so fixed_ grows on each
    // call.
    systematic();
    // For example, with 400 systematic variants: a count of 500 gives 100 random and keeps all
    // 400, while a count of 100 gives 25 random and keeps 75, chosen by the shuffle below.
    size_t want_random = count > fixed_.size() ? count - fixed_.size() : count / 4;
    size_t keep = count - want_random;
    std::vector<Variant> out;
    if (keep < fixed_.size()) {
      std::vector<size_t> pick(fixed_.size());
      for (size_t i = 0; i < pick.size(); ++i) pick[i] = i;
      // A Fisher–Yates shuffle driven by rng_. After it, the first keep indexes are a seeded
      // random choice.
      for (size_t i = pick.size(); i > 1; --i) std::swap(pick[i - 1], pick[rng_.below(i)]);
      pick.resize(keep);
      // Sorting the chosen indexes restores the order systematic() produced, so the output stays
      // grouped as it was generated.
      std::sort(pick.begin(), pick.end());
      for (size_t i : pick) out.push_back(fixed_[i]);
    } else {
      out = fixed_;
    }
    // Random variants are numbered from 0, so random_variant's rotation always begins with two
    // record flips.
    for (size_t i = 0; i < want_random; ++i) out.push_back(random_variant(i));
    return out;
  }

 private:
  // Returns the first file of exactly this name in the database, or null. files_.at throws if db
  // was never loaded.
  const FileInfo* find(const std::string& db, const std::string& name) const {
    for (const FileInfo& f : files_.at(db)) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }

  // Returns the name of the first .dat file of "gen" (alphabetical, because of load's sort)
  // without its suffix. It returns "" if there is none, and then the names systematic() builds
  // from it match no file.
  std::string gen_table() const {
    for (const FileInfo& f : files_.at("gen")) {
      // The size check leaves at least one character of table name before ".dat".
      if (f.name.size() > 4 && f.name.ends_with(".dat")) return f.name.substr(0, f.name.size() - 4);
    }
    return "";
  }

  // Needs at least a full header in bytes; every caller checks the size first.
  DataFile data_file(const FileInfo* f) const {
    DataFile d;
    d.file = f;
    const uint8_t* h = f->bytes.data();
    d.variable = get16s(h + kHdrFileType) == kTypeVariableData;
    d.reclen = get16(h + kHdrRecordLength);
    // The logical end is read as a signed 32-bit value and held in 64 bits, so logical_end + 1
    // cannot overflow.
    const int64_t logical_end = get32s(h + kHdrLogicalEnd);
    if (!d.variable) {
      d.first = first_record_position(d.reclen);
      const uint64_t end =
          std::min<uint64_t>(static_cast<uint64_t>(logical_end + 1), f->bytes.size());
      // For example, first 128, reclen 64 and an end of 1001 give (1001 − 128) / 64 = 13 records
      // and a record_end of 960. An end at or below first gives 0 records instead of wrapping.
      d.records = end > d.first ? (end - d.first) / d.reclen : 0;
      d.record_end = d.first + d.records * d.reclen;
      return d;
    }
    // Variable-length areas begin at the header's node size.
    d.first = get16(h + kHdrNodeSize);
    uint64_t p = d.first;
    // Each area header must fit before the byte after the logical end. The next area starts past
    // this area's header and its space. For example, an area at 512 with space 100 puts the next
    // one at 612 + kAreaHeaderSize.
    while (p + kAreaHeaderSize <= static_cast<uint64_t>(logical_end + 1)) {
      const uint8_t* a = h + p;
      DataFile::Area area{static_cast<uint32_t>(p), get16(a + kAreaMark), get16(a + kAreaSpace),
                          get16(a + kAreaUsed)};
      d.areas.push_back(area);
      p += kAreaHeaderSize + area.space;
    }
    // The offset where the walk stopped, just past the last area taken.
    d.record_end = p;
    return d;
  }

  IndexFile index_file(const FileInfo* f) const {
    IndexFile x;
    x.file = f;
    const uint8_t* h = f->bytes.data();
    x.members = get16s(h + kHdrMemberCount);
    x.node_size = get16(h + kHdrNodeSize);
    // One header for the host plus one for each further member.
    const uint32_t headers = kHeaderSize * static_cast<uint32_t>(x.members + 1);
    // Rounds the header bytes up to a whole node. For example, 192 header bytes and a node size of
    // 512 put the first node at 512.
    x.first = (headers + x.node_size - 1) / x.node_size * x.node_size;
    const int64_t logical_end = get32s(h + kHdrLogicalEnd);
    // Takes a node every node_size bytes, as long as the whole node lies before the byte after the
    // logical end.
    for (uint64_t p = x.first; p + x.node_size <= static_cast<uint64_t>(logical_end + 1);
         p += x.node_size) {
      x.nodes.push_back(static_cast<uint32_t>(p));
    }
    return x;
  }

  // The fixed-length data files of both databases that hold records, the generated one first.
  std::vector<DataFile> fixed_files(const std::string& db) const {
    // Only files with at least a header, fixed length, and at least one whole record are included.
    // record_flip draws from this list, so it needs the database to have one.
    std::vector<DataFile> out;
    for (const FileInfo& f : files_.at(db)) {
      if (!f.name.ends_with(".dat") || f.bytes.size() < kHeaderSize) continue;
      DataFile d = data_file(&f);
      if (!d.variable && d.records > 0) out.push_back(d);
    }
    return out;
  }

  std::vector<IndexFile> index_files(const std::string& db) const {
    // Only index files with at least one node are included. node_flip draws from this list and
    // from the chosen file's nodes.
    std::vector<IndexFile> out;
    for (const FileInfo& f : files_.at(db)) {
      if (!f.name.ends_with(".idx") || f.bytes.size() < kHeaderSize) continue;
      IndexFile x = index_file(&f);
      if (!x.nodes.empty()) out.push_back(x);
    }
    return out;
  }

  // Whether a byte is one that no program reads: a reserved header field, a field that an
  // index file does not use (record length, deleted-chain head, serial number), the reserved
  // header area, a byte of an index node after its entries that is not its high key, or the
  // filler past an index file's logical end (a new node is written whole over it; only its
  // length counts, through the physical end). The repair writes an index file anew, so it
  // changes such bytes too.
  bool unread(const FileInfo* f, uint64_t at) const {
    const bool index = f->name.ends_with(".idx");
    if (!index && !f->name.ends_with(".dat")) return false;
    if (f->bytes.size() < kHeaderSize) return false;
    // A data file has one header. An index file has the host header plus one per member, and a
    // negative member count counts as none.
    uint64_t headers = kHeaderSize, first = 0;
    IndexFile x;
    if (index) {
      x = index_file(f);
      headers = kHeaderSize * static_cast<uint64_t>(std::max(x.members, 0) + 1);
      first = x.first;
    } else {
      first = data_file(f).first;
    }
    if (at < headers) {
      // Inside any header, the byte's field is found from its offset modulo the header size. A
      // byte of member 2's header is therefore judged by the same field table as the host's.
      const uint64_t o = at % kHeaderSize;
      const auto in = [o](size_t offset, size_t width) {
        return o >= offset && o < offset + width;
      };
      if (in(kHdrReserved12, 4) || in(kHdrReserved19, 1) || in(kHdrReserved44, 6)) return true;
      // Index files also leave record length, deleted-chain head and serial number unread. For
      // data files these fields count as read.
      return index &&
             (in(kHdrRecordLength, 2) || in(kHdrDeletedHead, 4) || in(kHdrSerialNumber, 4));
    }
    // Bytes between the headers and the first record or node form the reserved header area.
    if (at < first) return true;
    // Every data-file byte past the header area counts as read, both records and filler.
    if (!index) return false;
    // Bytes past the last whole node, or any byte past the headers in an index with no nodes, are
    // filler.
    if (x.nodes.empty() || at >= x.nodes.back() + uint64_t{x.node_size}) return true;
    const uint32_t node =
        static_cast<uint32_t>(x.first + (at - x.first) / x.node_size * x.node_size);
    const uint8_t* n = f->bytes.data() + node;
    const uint64_t q = at - node;
    if (q < kNodeHeaderSize) return false;
    const uint64_t k = q - kNodeHeaderSize;
    // Entry bytes below the node's used count are read.
    if (k < get16(n + kNodeUsed)) return false;
    // The node's member byte selects that member's header. Its key-bytes-per-leaf and key-length
    // fields locate the leaf's high key after the entries, and that range counts as read.
    const size_t member_at = kHeaderSize * n[kNodeMember];
    if (n[kNodeLeaf] == 1 && member_at + kHeaderSize <= headers) {
      const uint64_t high =
          static_cast<uint64_t>(get16s(f->bytes.data() + member_at + kHdrKeyBytesPerLeaf));
      const uint64_t length =
          static_cast<uint64_t>(get16s(f->bytes.data() + member_at + kHdrKeyLength));
      if (k >= high && k < high + length) return false;
    }
    return true;
  }

  void add(std::vector<Variant>& to, Variant v) { to.push_back(std::move(v)); }

  // Set bytes at an offset, described by what they were and what they become.
  Variant set_bytes(const std::string& db, const FileInfo* f, size_t at, const Bytes& now,
                    std::string group, std::string what, bool records) {
    // read starts false and turns true only when some byte actually changes and that byte is read.
    // Bytes past the file's end are not considered.
    Variant v;
    v.db = db;
    v.group = std::move(group);
    v.records = records;
    v.op = "set";
    v.file = f->name;
    v.a = std::to_string(at);
    v.b = hex(now);
    v.read = false;
    for (size_t i = 0; i < now.size(); ++i) {
      if (at + i < f->bytes.size() && f->bytes[at + i] != now[i] && !unread(f, at + i))
        v.read = true;
    }
    // A new physical end is treated as unread if it stays within the range a data file in use may
    // have. This only matches a damage to the host header, at base 0.
    if (at == kHdrPhysicalEnd && now.size() == 4 && grown_physical_end(f, get32s(now.data()))) {
      v.read = false;
    }
    v.what = std::move(what);
    return v;
  }

  // A physical end that a data file in use may have: from its logical end to its last byte,
  // where the engine's growth ahead of need leaves it. The repair sets it to the end of the
  // last whole record or area on every such table, damaged or not.
  bool grown_physical_end(const FileInfo* f, int64_t physical) const {
    // Only .dat files whose type is fixed or variable data qualify. The value must lie from the
    // logical end up to, but not including, the file size.
    if (!f->name.ends_with(".dat") || f->bytes.size() < kHeaderSize) return false;
    const uint8_t* h = f->bytes.data();
    const int16_t type = get16s(h + kHdrFileType);
    if (type != kTypeFixedData && type != kTypeVariableData) return false;
    return physical >= get32s(h + kHdrLogicalEnd) &&
           physical < static_cast<int64_t>(f->bytes.size());
  }

  // A field set to zero, all ones, its value plus one and one random byte; a value that the
  // field already holds is left out.
  void field_values(const std::string& db, const FileInfo* f, size_t base, const Field& fld,
                    const std::string& where, const std::string& group) {
    // A field that runs past the file's end is skipped before any random draw, so file sizes also
    // shape the random sequence.
    if (base + fld.offset + fld.width > f->bytes.size()) return;
    const uint8_t* cur = f->bytes.data() + base + fld.offset;
    const Bytes old(cur, cur + fld.width);
    Bytes plus = old;
    // A little-endian increment with carry: ff 01 becomes 00 02, and ff ff wraps to 00 00.
    for (size_t i = 0; i < plus.size() && ++plus[i] == 0; ++i) {
    }
    Bytes rnd = old;
    // One random position gets a different byte, so this value always differs from the old one and
    // is never skipped.
    const size_t which = rng_.below(fld.width);
    rnd[which] = rng_.byte_other_than(old[which]);
    const struct {
      const char* name;
      Bytes bytes;
    } values[] = {{"zero", Bytes(fld.width, 0)},
                  {"all ones", Bytes(fld.width, 0xFF)},
                  {"+1", plus},
                  {"random byte", rnd}};
    const size_t at = base + fld.offset;
    for (const auto& [name, bytes] : values) {
      // A value equal to the current one would change nothing. A zero field skips "zero", and an
      // all-ones field skips "all ones" while its "+1" wraps to zero.
      if (bytes == old) continue;
      char range[64];
      std::snprintf(range, sizeof range, "byte %zu", at);
      if (fld.width > 1)
        std::snprintf(range, sizeof range, "bytes %zu-%zu", at, at + fld.width - 1);
      // Field damages are never marked as touching the records. set_bytes decides whether they
      // reach read bytes.
      add(fixed_, set_bytes(db, f, at, bytes, group + ": " + fld.name,
                            where + " field \"" + fld.name + "\" (" + range + ") set to " +
                                shown(bytes.data(), fld.width) + " (" + name + "; was " +
                                shown(old.data(), fld.width) + ")",
                            false));
    }
  }

  void header_fields(const std::string& db, const FileInfo* f, size_t base,
                     const std::string& where, const std::string& group) {
    // base is the header's offset in the file: 0 for a data file or the host, or the header size
    // times k for member k.
    for (const Field& fld : kHeaderFields) field_values(db, f, base, fld, where, group);
  }

  Variant whole_file(const std::string& db, const FileInfo* f, const char* op, bool records) {
    // The kind of operation, remove or empty, picks the group and the wording. read keeps its
    // default of true, and a and b stay "-". The caller marks data files as touching the records.
    Variant v;
    v.db = db;
    v.op = op;
    v.file = f->name;
    v.records = records;
    const bool removed = std::string(op) == "remove";
    v.group = std::string(removed ? "missing file: " : "empty file: ") + kind_of(f->name);
    v.what = f->name + (removed ? " removed" : " emptied (0 bytes)");
    return v;
  }

  static std::string kind_of(const std::string& name) {
    // posting.str is tested before the general .str suffix. Any name that is neither .str nor .idx
    // counts as a data file.
    if (name == "posting.str") return "posting.str";
    if (name.ends_with(".str")) return "table structure .str";
    if (name.ends_with(".idx")) return "index file";
    return "data file";
  }

  Variant cut(const std::string& db, const FileInfo* f, uint64_t length, const std::string& where,
              const std::string& group, bool records) {
    // a holds the new length and b stays "-". read keeps its default of true, because any cut of
    // these files removes read bytes or changes the size.
    Variant v;
    v.db = db;
    v.group = group;
    v.records = records;
    v.op = "cut";
    v.file = f->name;
    v.a = std::to_string(length);
    v.what = f->name + " cut to " + std::to_string(length) + " bytes (" + where + "; was " +
             std::to_string(f->bytes.size()) + ")";
    return v;
  }

  Variant zero(const std::string& db, const FileInfo* f, uint64_t at, uint64_t length,
               const std::string& where, const std::string& group, bool records) {
    // Covers the half-open range [at, at + length). read turns true only for a byte that is
    // nonzero and read, since zeroing a zero byte changes nothing. Bytes past the file's end are
    // ignored.
    Variant v;
    v.db = db;
    v.group = group;
    v.records = records;
    v.op = "zero";
    v.file = f->name;
    v.a = std::to_string(at);
    v.b = std::to_string(length);
    v.what = f->name + " bytes " + std::to_string(at) + "-" + std::to_string(at + length - 1) +
             " zeroed (" + where + ")";
    v.read = false;
    for (uint64_t i = at; i < at + length && i < f->bytes.size(); ++i) {
      if (f->bytes[i] != 0 && !unread(f, i)) v.read = true;
    }
    return v;
  }

  // Whether the bytes [at, at + length) of a data file reach into its records.
  static bool into_records(const DataFile& d, uint64_t at, uint64_t length) {
    // Tests whether the two half-open ranges overlap. With first 128 and record_end 960, [100,
    // 132) overlaps but [960, 1000) does not.
    return at < d.record_end && at + length > d.first;
  }

  void data_cuts(const std::string& db, const DataFile& d) {
    const FileInfo* f = d.file;
    const uint64_t size = f->bytes.size();
    const std::string g = "cut data file (" + std::string(d.variable ? "variable" : "fixed") + ")";
    // Cuts inside the header. Every cut from here to the filler cut loses records, so they are
    // marked as touching them.
    for (uint64_t n : {0, 1, 2, 32, 63}) {
      add(fixed_, cut(db, f, n, "inside the 64-byte header", g + ": inside the header", true));
    }
    add(fixed_, cut(db, f, 64, "just the header", g + ": inside the header area", true));
    // Cuts halfway between the end of the header and the first record or area.
    add(fixed_, cut(db, f, (64 + d.first) / 2, "inside the reserved header area",
                    g + ": inside the header area", true));
    add(fixed_,
        cut(db, f, d.first, "the header area alone, no record", g + ": at the first record", true));
    if (!d.variable) {
      add(fixed_, cut(db, f, d.first + d.reclen / 2, "inside the first record",
                      g + ": inside a record", true));
      // Keeps records / 2 whole records. For example, 13 records leave 6, with the cut at first +
      // 6 × reclen.
      add(fixed_, cut(db, f, d.first + d.records / 2 * d.reclen,
                      "at a record boundary, half the "
                      "records left",
                      g + ": at a record boundary", true));
      add(fixed_,
          cut(db, f, d.record_end - 1, "inside the last record", g + ": inside a record", true));
    } else {
      add(fixed_, cut(db, f, d.first + 3, "inside the first area header",
                      g + ": inside an area header", true));
      for (const DataFile::Area& a : d.areas) {
        // Only the first space-index node area gets a cut at its header.
        if (a.mark == kAreaNode) {
          add(fixed_, cut(db, f, a.head, "at a space-index node area", g + ": at an area", true));
          break;
        }
      }
      add(fixed_,
          cut(db, f, d.record_end - 1, "inside the last area", g + ": inside an area", true));
    }
    // This cut exists only if the file has bytes past the last record or area. It leaves every
    // record whole, so it is not marked as touching them.
    if (size > d.record_end) {
      add(fixed_, cut(db, f, d.record_end, "the filler beyond the logical end cut off",
                      g + ": the filler beyond the logical end", false));
    }
  }

  // Damage to an index file is never marked as touching the records. Each chosen index file needs
  // at least one node, because nodes.back() is read below.
  void index_cuts(const std::string& db, const IndexFile& x) {
    const FileInfo* f = x.file;
    const std::string g = "cut index file";
    for (uint64_t n : {0, 1, 2, 32, 63}) {
      add(fixed_, cut(db, f, n, "inside the host header", g + ": inside the host header", false));
    }
    const uint64_t headers = kHeaderSize * static_cast<uint64_t>(x.members + 1);
    add(fixed_, cut(db, f, 64, "the host header alone", g + ": inside the header area", false));
    // Member header cuts are only added when the file has further members.
    if (x.members > 0) {
      add(fixed_,
          cut(db, f, 64 + 32, "inside member 1's header", g + ": inside a member header", false));
      add(fixed_, cut(db, f, headers - 1, "inside the last member's header",
                      g + ": inside a member header", false));
    }
    add(fixed_, cut(db, f, headers, "after the member headers, before the first node",
                    g + ": inside the header area", false));
    add(fixed_, cut(db, f, (headers + x.first) / 2, "inside the reserved header area",
                    g + ": inside the header area", false));
    add(fixed_,
        cut(db, f, x.first, "the header area alone, no node", g + ": at the first node", false));
    add(fixed_,
        cut(db, f, x.first + 7, "inside the first node's header", g + ": inside a node", false));
    add(fixed_, cut(db, f, x.first + x.node_size / 2, "inside the first node",
                    g + ": inside a node", false));
    const uint64_t nodes_end = x.nodes.back() + x.node_size;
    // With a single node, cutting the last node off would equal the cut at the first node, which
    // is already planned.
    if (x.nodes.size() > 1) {
      add(fixed_, cut(db, f, nodes_end - x.node_size, "the last node cut off",
                      g + ": at a node boundary", false));
    }
    add(fixed_, cut(db, f, nodes_end - 1, "inside the last node", g + ": inside a node", false));
    if (f->bytes.size() > nodes_end) {
      add(fixed_, cut(db, f, nodes_end, "the filler beyond the logical end cut off",
                      g + ": the filler beyond the logical end", false));
    }
  }

  // f must not be null. systematic() passes the result of find directly.
  void dictionary_cuts(const std::string& db, const FileInfo* f) {
    const std::string g = "cut " + kind_of(f->name);
    // The header size depends on the file: posting.str has its own header, and every other .str
    // has the table structure header.
    const uint64_t header = f->name == "posting.str" ? kPostHeaderSize : kStrHeaderSize;
    add(fixed_, cut(db, f, 1, "inside its header", g + ": inside the header", false));
    add(fixed_, cut(db, f, header - 1, "inside its header", g + ": inside the header", false));
    // Cuts at the midpoint between the end of the header and the end of the file.
    add(fixed_, cut(db, f, (header + f->bytes.size()) / 2, "in the middle of its entries",
                    g + ": inside the entries", false));
    add(fixed_,
        cut(db, f, f->bytes.size() - 1, "its last byte cut off", g + ": the last byte", false));
  }

  void systematic() {
    const std::string gen = gen_table();
    // Every header field of the data files (fixed and variable length) and of an index file's
    // host and member headers.
    const struct {
      const char* db;
      std::string file;
      int member;
      const char* group;
    } headers[] = {
        {"demo", "pelgn.dat", 0, "data header (fixed)"},
        {"demo", "memo.dat", 0, "data header (variable)"},
        {"gen", gen + ".idx", 0, "index host header"},
        {"gen", gen + ".idx", 1, "index member header"},
    };
    for (const auto& h : headers) {
      const FileInfo* f = find(h.db, h.file);
      if (f == nullptr) continue;
      const std::string where = h.member == 0
                                    ? f->name + " header"
                                    : f->name + " member " + std::to_string(h.member) + " header";
      // The member field selects which header is damaged: 0 for the file's own header, 1 for
      // member 1's header.
      header_fields(h.db, f, kHeaderSize * static_cast<size_t>(h.member), where, h.group);
    }
    // Cuts, including inside the header areas.
    for (const char* db : {"gen", "demo"}) {
      for (const FileInfo& f : files_.at(db)) {
        if (f.bytes.size() < kHeaderSize) continue;
        // Cuts and zeroed ranges go only to the files of the generated table, pelgn and memo.
        // Every other file only gets removed or emptied below.
        const bool chosen = f.name == gen + ".dat" || f.name == gen + ".idx" ||
                            f.name == "pelgn.dat" || f.name == "pelgn.idx" ||
                            f.name == "memo.dat" || f.name == "memo.idx";
        if (!chosen) continue;
        if (f.name.ends_with(".dat")) data_cuts(db, data_file(&f));
        if (f.name.ends_with(".idx")) index_cuts(db, index_file(&f));
      }
    }
    // Both files must exist in the demo folder, since dictionary_cuts uses them without checking.
    dictionary_cuts("demo", find("demo", "posting.str"));
    dictionary_cuts("demo", find("demo", "pelgn.str"));
    // Zeroed areas: the header, the header area, a record or area, a node.
    for (const char* db : {"gen", "demo"}) {
      for (const FileInfo& f : files_.at(db)) {
        if (f.bytes.size() < kHeaderSize) continue;
        if (f.name == gen + ".dat" || f.name == "pelgn.dat" || f.name == "memo.dat") {
          const DataFile d = data_file(&f);
          const std::string g =
              "zeroed data file (" + std::string(d.variable ? "variable" : "fixed") + ")";
          add(fixed_, zero(db, &f, 0, kHeaderSize, "the header", g + ": the header", false));
          // The header-area range starts at 0, so it covers the header as well.
          add(fixed_, zero(db, &f, 0, d.first, "the header area", g + ": the header area", false));
          if (!d.variable) {
            // Zeroes the middle record. Only zeroing a record or an area is marked as touching the
            // records.
            add(fixed_, zero(db, &f, d.first + d.records / 2 * d.reclen, d.reclen, "a whole record",
                             g + ": a record", true));
          } else if (!d.areas.empty()) {
            const DataFile::Area& a = d.areas[d.areas.size() / 2];
            add(fixed_, zero(db, &f, a.head, kAreaHeaderSize + a.space, "a whole area",
                             g + ": an area", true));
          }
        }
        if (f.name == gen + ".idx" || f.name == "pelgn.idx") {
          const IndexFile x = index_file(&f);
          const std::string g = "zeroed index file";
          add(fixed_,
              zero(db, &f, 0, kHeaderSize, "the host header", g + ": the host header", false));
          if (x.members > 0) {
            add(fixed_, zero(db, &f, kHeaderSize, kHeaderSize * static_cast<uint64_t>(x.members),
                             "the member headers", g + ": the member headers", false));
          }
          // The host header's root position. A value of 0 is taken as no root, and no node is
          // zeroed then.
          const uint32_t root = get32(f.bytes.data() + kHdrRoot);
          if (root != 0) {
            add(fixed_,
                zero(db, &f, root, x.node_size, "member 0's root node", g + ": a node", false));
          }
          add(fixed_,
              zero(db, &f, x.nodes.back(), x.node_size, "the last node", g + ": a node", false));
        }
      }
    }
    // Missing and empty files: every file of both databases.
    for (const char* db : {"demo", "gen"}) {
      for (const FileInfo& f : files_.at(db)) {
        const bool data = f.name.ends_with(".dat");
        // Every file gets both a remove and an empty. Only data files are marked as touching the
        // records.
        add(fixed_, whole_file(db, &f, "remove", data));
        add(fixed_, whole_file(db, &f, "empty", data));
      }
    }
    // Absurd dictionary values: posting.str's header and one table's catalog entry, and the
    // header, a segment, an index and a field of table structure files.
    const FileInfo* post = find("demo", "posting.str");
    // posting.str must exist in the demo folder; field_values reads through the pointer.
    for (const Field& fld : kPostingFields) {
      field_values("demo", post, 0, fld, "posting.str header", "posting.str header");
    }
    catalog_entry("demo", "pelgn");
    // The damage goes to pelgn.str's header, its index entry 2, the first segment of index 2, and
    // field entry 2.
    structure("demo", "pelgn", 2, 2, 2, true);
  }

  // The catalog entry of a table in posting.str.
  void catalog_entry(const std::string& db, const std::string& table) {
    const FileInfo* f = find(db, "posting.str");
    const uint8_t* b = f->bytes.data();
    // n is the number of catalog entries, and t is the size of the name text that follows them.
    const size_t n = get16(b + kPostCatalogCount), t = get16(b + kPostCatalogText);
    const size_t text = kPostHeaderSize + kIfilSize * n;
    for (size_t i = 0; i < n; ++i) {
      const size_t at = kPostHeaderSize + kIfilSize * i;
      const uint32_t name = get32(b + at + kIfTblname);
      // A name offset outside the text is skipped. Every entry whose name matches gets all its
      // fields damaged.
      if (name >= t || std::string(reinterpret_cast<const char*>(b + text + name)) != table) {
        continue;
      }
      for (const Field& fld : kIfilFields) {
        field_values(db, f, at, fld, "posting.str entry " + table, "posting.str catalog entry");
      }
    }
  }

  // A table structure file: its header, and the fields of one index, one segment (of the
  // index seg_of, -1 for none) and one field (-1 for none).
  void structure(const std::string& db, const std::string& table, int index, int seg_of, int field,
                 bool header) {
    const FileInfo* f = find(db, table + ".str");
    if (f == nullptr) return;
    const uint8_t* b = f->bytes.data();
    // s, x and w are the counts of segments and indexes and the size of the index text. They fix
    // where each later part of the file starts.
    const size_t s = get16(b + kStrSegCount), x = get16(b + kStrIdxCount),
                 w = get16(b + kStrIdxText);
    const std::string where = table + ".str";
    const std::string group = "table structure .str";
    if (header) {
      for (const Field& fld : kStrFields)
        field_values(db, f, 0, fld, where + " header", group + " header");
    }
    // Index entries follow the header and s segment entries.
    const size_t iidx = kStrHeaderSize + kIsegSize * s;
    if (index >= 0 && static_cast<size_t>(index) < x) {
      for (const Field& fld : kIidxFields) {
        field_values(db, f, iidx + kIidxSize * static_cast<size_t>(index), fld,
                     where + " index " + std::to_string(index), group + " index entry");
      }
    }
    if (seg_of >= 0 && static_cast<size_t>(seg_of) < x) {
      // The index's pseg gives the number of its first segment, and that segment's entry is
      // damaged. field_values skips any field past the file's end.
      const size_t first = get32(b + iidx + kIidxSize * static_cast<size_t>(seg_of) + kIxPseg);
      for (const Field& fld : kIsegFields) {
        field_values(db, f, kStrHeaderSize + kIsegSize * first, fld,
                     where + " segment " + std::to_string(first), group + " segment entry");
      }
    }
    if (field >= 0) {
      // Field entries follow the index entries and the w bytes of index text.
      const size_t doda = iidx + kIidxSize * x + w + kDodaSize * static_cast<size_t>(field);
      for (const Field& fld : kDodaFields) {
        field_values(db, f, doda, fld, where + " field " + std::to_string(field),
                     group + " field entry");
      }
    }
  }

  // ---- random variants, taking turns among the kinds ----

  Variant random_variant(size_t i) {
    // The database is drawn before the kind, even for area_flip, which always uses demo's
    // memo.dat. Every random variant therefore consumes this draw.
    const char* db = rng_.below(2) == 0 ? "gen" : "demo";
    // The kinds rotate with a period of six: i = 0 and 1 are record flips, 2 an area, 3 a node, 4
    // a cut and 5 a zeroed range. i = 6 starts again.
    switch (i % 6) {
      case 0:
      case 1:
        return record_flip(db);
      case 2:
        return area_flip();
      case 3:
        return node_flip(db);
      case 4:
        return random_cut(db);
      default:
        return random_zero(db);
    }
  }

  Variant record_flip(const std::string& db) {
    const std::vector<DataFile> files = fixed_files(db);
    // The database must have a fixed-length data file with records, or below(0) divides by zero.
    const DataFile& d = files[rng_.below(files.size())];
    const uint8_t* b = d.file->bytes.data();
    const uint64_t r = rng_.below(d.records);
    const uint64_t at = d.first + r * d.reclen;
    const bool deleted = b[at] == kDeletedMark;
    const std::string rec = d.file->name + " record " + std::to_string(r) + " at " +
                            std::to_string(at) + (deleted ? " (deleted)" : " (active)");
    // Draw 0 toggles the mark. Draw 1 damages the chain link of a deleted record. Every other case
    // damages content, so an active record gets content in three draws of four and a deleted
    // record in two of four.
    switch (rng_.below(4)) {
      case 0: {
        // An active record gets the deleted mark. A deleted record gets any other first byte,
        // which turns it back into an active one.
        const uint8_t now = deleted ? rng_.byte_other_than(kDeletedMark) : kDeletedMark;
        return set_bytes(db, d.file, at, Bytes{now}, "record (fixed): the delete mark",
                         rec + ": first byte set to " + std::to_string(now) + " (was " +
                             std::to_string(b[at]) + ")",
                         true);
      }
      case 1:
        if (deleted) {
          // One of the four link bytes starting at kDeletedLink.
          const uint64_t k = kDeletedLink + rng_.below(4);
          const uint8_t now = rng_.byte_other_than(b[at + k]);
          return set_bytes(db, d.file, at + k, Bytes{now}, "record (fixed): deleted-chain link",
                           rec + ": chain link byte " + std::to_string(k) + " set to " +
                               std::to_string(now) + " (was " + std::to_string(b[at + k]) + ")",
                           true);
        }
        [[fallthrough]];
      default: {
        // k runs from 1 to reclen − 1, so the mark byte is never hit here. This needs reclen to be
        // at least 2.
        const uint64_t k = 1 + rng_.below(d.reclen - 1u);
        const uint8_t now = rng_.byte_other_than(b[at + k]);
        return set_bytes(db, d.file, at + k, Bytes{now}, "record (fixed): content",
                         rec + ": byte " + std::to_string(k) + " set to " + std::to_string(now) +
                             " (was " + std::to_string(b[at + k]) + ")",
                         true);
      }
    }
  }

  Variant area_flip() {
    // Always demo's memo.dat, which must have at least one area.
    const FileInfo* f = find("demo", "memo.dat");
    const DataFile d = data_file(f);
    const uint8_t* b = f->bytes.data();
    const DataFile::Area& a = d.areas[rng_.below(d.areas.size())];
    const char* kind = a.mark == kAreaActive ? "record"
                       : a.mark == kAreaNode ? "space-index node"
                                             : "free";
    const std::string area = f->name + " " + kind + " area at " + std::to_string(a.head);
    // A header field is damaged when the coin shows 0, when the area has no space bytes to choose
    // from, or when the area is free.
    if (rng_.below(2) == 0 || a.space == 0 || (a.mark == kAreaFree)) {
      const Field& fld = kAreaFields[rng_.below(3)];
      const uint64_t at = a.head + fld.offset + rng_.below(fld.width);
      const uint8_t now = rng_.byte_other_than(b[at]);
      return set_bytes(
          "demo", f, at, Bytes{now}, std::string("area header (variable): ") + fld.name,
          area + ": header field \"" + fld.name + "\" byte " + std::to_string(at) + " set to " +
              std::to_string(now) + " (was " + std::to_string(b[at]) + ")",
          a.mark != kAreaNode);
    }
    // Otherwise one byte of the area's space is changed, whether or not it lies within the used
    // length.
    const uint64_t at = a.head + kAreaHeaderSize + rng_.below(a.space);
    const uint8_t now = rng_.byte_other_than(b[at]);
    const bool node = a.mark == kAreaNode;
    return set_bytes("demo", f, at, Bytes{now},
                     node ? "space-index node (variable)" : "record (variable): content",
                     area + ": byte " + std::to_string(at) + " set to " + std::to_string(now) +
                         " (was " + std::to_string(b[at]) + ")",
                     !node);
  }

  Variant node_flip(const std::string& db) {
    const std::vector<IndexFile> files = index_files(db);
    const IndexFile& x = files[rng_.below(files.size())];
    const uint8_t* b = x.file->bytes.data();
    const uint32_t node = x.nodes[rng_.below(x.nodes.size())];
    const uint8_t* n = b + node;
    const int member = n[kNodeMember];
    const bool leaf = n[kNodeLeaf] == 1;
    const uint16_t used = get16(n + kNodeUsed);
    const size_t member_at = kHeaderSize * static_cast<size_t>(member);
    size_t high = 0, key_length = 0;
    // The node's member header is used only if its number is within the member count and the
    // header lies inside the file. Otherwise high and key_length stay 0 and no high key is set
    // aside.
    if (member <= x.members && member_at + kHeaderSize <= x.file->bytes.size()) {
      high = static_cast<size_t>(get16s(b + member_at + kHdrKeyBytesPerLeaf));
      key_length = static_cast<size_t>(get16s(b + member_at + kHdrKeyLength));
    }
    // The bytes of a node after its header, where entries and the high key sit.
    const size_t area = x.node_size - kNodeHeaderSize;
    const std::string where = x.file->name + " " + (leaf ? "leaf" : "non-leaf") + " node at " +
                              std::to_string(node) + " (member " + std::to_string(member) + ")";
    std::string group, part;
    uint64_t at = 0;
    // The bytes after the entries that no entry and no high key uses.
    std::vector<uint64_t> free;
    for (size_t k = used; k < area; ++k) {
      if (leaf && k >= high && k < high + key_length) continue;
      free.push_back(node + kNodeHeaderSize + k);
    }
    // The parts of a node by turns; one that the node lacks gives way to the entries.
    uint64_t turn = rng_.below(4);
    // The fallbacks run in order. A high-key turn needs a leaf whose high key fits in the area and
    // begins at or after the used bytes. A free-byte turn needs free bytes. Either one that fails
    // falls to the entries, and the entries fall to the node header when no bytes are used.
    if (turn == 2 && !(leaf && high + key_length <= area && high >= used)) turn = 1;
    if (turn == 3 && free.empty()) turn = 1;
    if (turn == 1 && used == 0) turn = 0;
    if (turn == 0) {
      const Field& fld = kNodeFields[rng_.below(std::size(kNodeFields))];
      at = node + fld.offset + rng_.below(fld.width);
      group = std::string("index node header: ") + fld.name;
      part = std::string("node header field \"") + fld.name + "\"";
    } else if (turn == 1) {
      at = node + kNodeHeaderSize + rng_.below(used);
      group = "index node: entries in use";
      part = "entry bytes in use";
    } else if (turn == 2) {
      at = node + kNodeHeaderSize + high + rng_.below(key_length);
      group = "index node: leaf high key";
      part = "the leaf's high key";
    } else {
      at = free[rng_.below(free.size())];
      group = "index node: bytes after the entries";
      part = "a byte after the entries";
    }
    const uint8_t now = rng_.byte_other_than(b[at]);
    return set_bytes(db, x.file, at, Bytes{now}, group,
                     where + ", " + part + ": byte " + std::to_string(at) + " set to " +
                         std::to_string(now) + " (was " + std::to_string(b[at]) + ")",
                     false);
  }

  // The data files with records or areas and the index files with nodes of a database.
  std::vector<const FileInfo*> bodies(const std::string& db) const {
    // Fixed files count with at least one record, variable files with at least one area, and index
    // files with at least one node. random_cut and random_zero need this list to be non-empty.
    std::vector<const FileInfo*> out;
    for (const FileInfo& f : files_.at(db)) {
      if (f.bytes.size() < kHeaderSize) continue;
      if (f.name.ends_with(".dat")) {
        const DataFile d = data_file(&f);
        if (d.records > 0 || !d.areas.empty()) out.push_back(&f);
      } else if (f.name.ends_with(".idx") && !index_file(&f).nodes.empty()) {
        out.push_back(&f);
      }
    }
    return out;
  }

  // A random cut inside the records or the nodes (the systematic cuts take the header areas
  // and the filler beyond the logical end).
  Variant random_cut(const std::string& db) {
    const std::vector<const FileInfo*> files = bodies(db);
    const FileInfo* f = files[rng_.below(files.size())];
    if (f->name.ends_with(".idx")) {
      const IndexFile x = index_file(f);
      // The new length lies in [first, end of the last node), so the cut always falls among the
      // nodes.
      const uint64_t n = x.first + rng_.below(x.nodes.back() + x.node_size - x.first);
      return cut(db, f, n, "among the nodes", "cut index file: among the nodes", false);
    }
    const DataFile d = data_file(f);
    // The length lies in [first, record_end). Every such cut loses some of the records.
    const uint64_t n = d.first + rng_.below(d.record_end - d.first);
    return cut(db, f, n, "among the records",
               std::string("cut data file (") + (d.variable ? "variable" : "fixed") +
                   "): among the records",
               true);
  }

  // A random zeroed range anywhere in a data or index file, named by where it starts.
  Variant random_zero(const std::string& db) {
    const std::vector<const FileInfo*> files = bodies(db);
    const FileInfo* f = files[rng_.below(files.size())];
    const uint64_t size = f->bytes.size();
    const uint64_t at = rng_.below(size);
    // at lies in [0, size) and the length in 1 to min(256, size − at), so the range never passes
    // the file's end. For example, size 1000 and at 900 allow 1 to 100 bytes.
    const uint64_t length = 1 + rng_.below(std::min<uint64_t>(256, size - at));
    const auto where = [at](uint64_t first, uint64_t end, const char* body) {
      // The label comes only from where the range starts; the range itself may run on into the
      // next part.
      return at < first ? "from the header area"
             : at < end ? body
                        : "in the filler beyond the logical end";
    };
    if (f->name.ends_with(".idx")) {
      const IndexFile x = index_file(f);
      const char* w = where(x.first, x.nodes.back() + x.node_size, "among the nodes");
      return zero(db, f, at, length, w, std::string("zeroed index file: ") + w, false);
    }
    const DataFile d = data_file(f);
    const char* w = where(d.first, d.record_end, "among the records");
    return zero(db, f, at, length, w,
                std::string("zeroed data file (") + (d.variable ? "variable" : "fixed") + "): " + w,
                into_records(d, at, length));
  }

  Rng rng_;
  // Keyed by "demo" or "gen". Each list is in sorted name order.
  std::map<std::string, std::vector<FileInfo>> files_;
  // The systematic variants, in the order systematic() produced them.
  std::vector<Variant> fixed_;
};

int usage() {
  std::fputs(
      "Pemakaian: pvbenchdamage plan <seed> <jumlah> <folder demo> <folder tabel>\n"
      "           pvbenchdamage apply <folder> set|zero|cut|remove|empty <file> <a> <b>\n"
      "           pvbenchdamage diff <file sebelum> <file sesudah>\n"
      "           pvbenchdamage sums <folder>\n"
      "           pvbenchdamage prepare <folder database> <folder kerja> <operasi> <file> <a> "
      "<b>\n",
      stderr);
  // Exit status 2 marks a bad request. apply uses 1 for a damage that could not be done.
  return 2;
}

bool number(const char* text, uint64_t* out) {
  char* end = nullptr;
  *out = std::strtoull(text, &end, 10);
  // The first character must be a digit, which rejects empty text, signs and leading spaces.
  // strtoull must also consume the whole string.
  return *text >= '0' && *text <= '9' && *end == '\0';
}

int plan(char** argv) {
  uint64_t seed = 0, count = 0;
  // A count of 0 is refused as a bad request.
  if (!number(argv[2], &seed) || !number(argv[3], &count) || count == 0) return usage();
  Planner p(seed);
  if (!p.load("demo", argv[4]) || !p.load("gen", argv[5])) {
    std::fprintf(stderr, "pvbenchdamage: database %s atau %s tidak bisa dibaca\n", argv[4],
                 argv[5]);
    return 1;
  }
  for (const Variant& v : p.plan(count)) {
    // Only the description is free text. The other columns come from fixed strings, file names and
    // numbers.
    std::printf("%s\t%s\t%d\t%d\t%s\t%s\t%s\t%s\t%s\n", v.db.c_str(), v.group.c_str(),
                v.records ? 1 : 0, v.read ? 1 : 0, v.op.c_str(), v.file.c_str(), v.a.c_str(),
                v.b.c_str(), v.what.c_str());
  }
  return 0;
}

// Applies one damage to a file of a folder; 0, 1 when it cannot be done, 2 for a bad request.
int apply(const std::string& folder, const std::string& op, const std::string& file,
          const char* arg_a, const char* arg_b) {
  const std::string path = folder + "/" + file;
  const auto fail = [&] {
    std::fprintf(stderr, "pvbenchdamage: %s %s tidak bisa dilakukan\n", op.c_str(), path.c_str());
    return 1;
  };
  std::error_code ec;
  // fs::remove returns false when nothing was removed, so removing a missing file counts as a
  // failure, status 1. remove and empty ignore a and b.
  if (op == "remove") return fs::remove(path, ec) ? 0 : fail();
  if (op == "empty") return write_file(path, Bytes()) ? 0 : fail();
  uint64_t a = 0;
  if (!number(arg_a, &a)) return usage();
  if (op == "cut") {
    // The filesystem library truncates a file to a shorter length and pads a longer one with zero
    // bytes.
    fs::resize_file(path, a, ec);
    return ec ? fail() : 0;
  }
  std::optional<Bytes> bytes = read_file(path);
  if (!bytes) return fail();
  Bytes put;
  if (op == "set") {
    std::optional<Bytes> b = unhex(arg_b);
    if (!b) return usage();
    put = *b;
  } else if (op == "zero") {
    uint64_t length = 0;
    if (!number(arg_b, &length)) return usage();
    put.assign(length, 0);
  } else {
    return usage();
  }
  // set and zero must fall wholly within the current file. They never grow it.
  if (a + put.size() > bytes->size()) return fail();
  std::copy(put.begin(), put.end(), bytes->begin() + static_cast<std::ptrdiff_t>(a));
  return write_file(path, *bytes) ? 0 : fail();
}

// The header fields of one 64-byte header that differ, as "<where>: <field> <old> -> <new>";
// their bytes are marked as told.
void header_changes(const Bytes& x, const Bytes& y, size_t at, const std::string& where,
                    std::vector<uint8_t>& told, std::vector<std::string>& out) {
  // x and y must both hold at least at plus one header of bytes. diff checks this through common.
  for (const Field& f : kHeaderFields) {
    const size_t o = at + f.offset;
    if (!std::equal(x.begin() + static_cast<std::ptrdiff_t>(o),
                    x.begin() + static_cast<std::ptrdiff_t>(o + f.width),
                    y.begin() + static_cast<std::ptrdiff_t>(o))) {
      out.push_back(where + f.name + " " + shown(&x[o], f.width) + " -> " + shown(&y[o], f.width));
    }
    // Field bytes are marked even when they are equal, so diff's byte count only reports bytes
    // outside the named fields.
    std::fill(told.begin() + static_cast<std::ptrdiff_t>(o),
              told.begin() + static_cast<std::ptrdiff_t>(o + f.width), 1);
  }
}

int diff(char** argv) {
  // The suffix of the before path decides whether headers are decoded.
  const std::string name = argv[2];
  const std::optional<Bytes> x = read_file(argv[2]);
  const std::optional<Bytes> y = read_file(argv[3]);
  // A missing file is reported by its side and size. The exit status is 0 in every outcome.
  if (!x || !y) {
    if (x) std::printf("%zu bytes -> missing\n", x->size());
    if (y) std::printf("missing -> %zu bytes\n", y->size());
    if (!x && !y) std::puts("missing, still missing");
    return 0;
  }
  std::vector<std::string> out;
  if (x->size() != y->size())
    out.push_back("size " + std::to_string(x->size()) + " -> " + std::to_string(y->size()));
  // Only the common prefix is compared byte by byte. Extra bytes show up only in the size line.
  const size_t common = std::min(x->size(), y->size());
  std::vector<uint8_t> told(common, 0);
  const bool engine_file = name.ends_with(".dat") || name.ends_with(".idx");
  if (engine_file && common >= kHeaderSize) {
    header_changes(*x, *y, 0, "header ", told, out);
    if (name.ends_with(".idx")) {
      // Takes the larger member count of the two versions, clamped to 0 up to kMaxMembers. Member
      // headers are reported as long as they lie wholly inside the common prefix.
      const int members = std::clamp<int>(
          std::max(get16s(&(*x)[kHdrMemberCount]), get16s(&(*y)[kHdrMemberCount])), 0, kMaxMembers);
      for (int k = 1; k <= members && kHeaderSize * (k + 1u) <= common; ++k) {
        header_changes(*x, *y, kHeaderSize * static_cast<size_t>(k),
                       "member " + std::to_string(k) + " ", told, out);
      }
    }
  }
  // For example, differences at 10, 11 and 13 give 3 bytes in 2 runs from 10.
  size_t bytes = 0, runs = 0, first = 0;
  for (size_t i = 0; i < common; ++i) {
    if (told[i] || (*x)[i] == (*y)[i]) continue;
    if (bytes == 0) first = i;
    // A run starts where the previous byte was already reported as a field or was equal.
    if (i == 0 || told[i - 1] || (*x)[i - 1] == (*y)[i - 1]) ++runs;
    ++bytes;
  }
  if (bytes > 0) {
    out.push_back(std::to_string(bytes) + " other bytes in " + std::to_string(runs) +
                  " runs from " + std::to_string(first));
  }
  std::string line;
  // The parts are joined with "; ". An empty result prints "same".
  for (const std::string& s : out) line += (line.empty() ? "" : "; ") + s;
  std::puts(line.empty() ? "same" : line.c_str());
  return 0;
}

// The files of a database folder with a 64-bit FNV-1a hash and the size of each,
// "<hash>-<size> <name>" a line in name order; logs, lock files and other hidden files left
// out.
int sums(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error-code form does not throw. On a folder error the loop runs over nothing, and the
  // error is reported below.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (e.is_regular_file() && n[0] != '.' && n != "pvindex.out" && n != "pvcheck.out") {
      names.push_back(n);
    }
  }
  if (ec) {
    std::fprintf(stderr, "pvbenchdamage: folder %s tidak bisa dibaca\n", folder.c_str());
    return 1;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const std::optional<Bytes> b = read_file(folder + "/" + n);
    uint64_t hash = 14695981039346656037ULL;
    // A file that cannot be read is hashed as empty, with size 0.
    for (uint8_t c : b.value_or(Bytes())) hash = (hash ^ c) * 1099511628211ULL;
    std::printf("%016llx-%zu %s\n", static_cast<unsigned long long>(hash),
                b ? b->size() : size_t{0}, n.c_str());
  }
  return 0;
}

// A fresh copy of a database folder (every file, the lock files and logs too) with one damage
// applied, and the sums of the copy: one program for the sweep's three steps.
int prepare(char** argv) {
  const std::string base = argv[2], work = argv[3];
  std::error_code ec;
  // The work folder is deleted entirely first, whatever it holds.
  fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  // Copies the top-level regular files, including the logs and hidden files that sums leaves out.
  // The first copy error stops the copy.
  for (const auto& e : fs::directory_iterator(base, ec)) {
    if (e.is_regular_file()) fs::copy_file(e.path(), work + "/" + e.path().filename().string(), ec);
    if (ec) break;
  }
  if (ec) {
    std::fprintf(stderr, "pvbenchdamage: %s tidak bisa disalin ke %s\n", base.c_str(),
                 work.c_str());
    return 1;
  }
  const int status = apply(work, argv[4], argv[5], argv[6], argv[7]);
  // apply's status passes through unchanged. sums runs only when the damage succeeded.
  return status != 0 ? status : sums(work);
}

}  // namespace

int main(int argc, char** argv) {
  // Each command needs its exact argument count. Anything else gets usage and status 2.
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "plan" && argc == 6) return plan(argv);
  if (what == "apply" && argc == 7) return apply(argv[2], argv[3], argv[4], argv[5], argv[6]);
  if (what == "prepare" && argc == 8) return prepare(argv);
  if (what == "diff" && argc == 4) return diff(argv);
  if (what == "sums" && argc == 3) return sums(argv[2]);
  return usage();
}
