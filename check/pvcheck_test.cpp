// pvcheck on sample databases whose indexes are built as the rebuild builds them, clean and
// with a few bytes changed: what it reports, its exit status, and that it changes no file.
#include "check/pvcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/report.h"
#include "engine/btree.h"
#include "engine/engine.h"
#include "engine/keys.h"
#include "engine/records.h"
#include "platform/files.h"
#include "platform/testing.h"
#include "runtime/runtime.h"
#include "tests/kit/run_test.h"
#include "tests/line_ends.h"
#include "tests/program_dir.h"
#include "tests/scratch_folder.h"
#include "tools/mkdb.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The file's bytes as they are, line ends included.
std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The lines of a program's output, each ended by the line end that output carries.
std::vector<std::string> lines_of(const std::string& text) {
  const std::string end = pvtest::as_output("\n");
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    const size_t next = std::min(text.find(end, at), text.size());
    out.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return out;
}

// A refused key: the table, the index and the record position of the refused record.
struct Refused {
  std::string table;
  int index;
  uint32_t position;
  auto operator<=>(const Refused&) const = default;
};
void PrintTo(const Refused& r, std::ostream* os) {
  *os << r.table << " index " << r.index << " position " << r.position;
}

// One record of a data file as the rebuild's key reload reads it.
struct Rec {
  uint32_t pos;
  Bytes bytes;  // at least reclen bytes
  size_t used;
};

// Builds the index file of a table (and the space index of a variable-length data file) as
// the rebuild does: every active record in file order, its key built from the table's
// structure and inserted with ADDKEY. Runs in the table's folder; returns the refused keys.
std::vector<Refused> build_indexes(const SampleTable& t) {
  std::vector<Refused> refused;
  const IFIL& e = t.entry;
  EXPECT_EQ(INTREE(8, 40, 8), 0);
  const std::string dat = e.tblname + ".dat", idx = e.tblname + ".idx";
  EXPECT_EQ(FILOPEN(0, dat.c_str(), e.datmode), 0);
  FileSlot& slot = engine().files[0];
  const uint16_t reclen = slot.hdr.record_length;
  std::vector<Rec> recs;
  std::vector<std::pair<uint16_t, uint32_t>> free_areas;
  if (slot.hdr.file_type == kTypeFixedData) {
    for (uint32_t p = first_record_position(reclen);
         int64_t{p} + reclen - 1 <= slot.hdr.logical_end; p += reclen) {
      Bytes r(reclen);
      EXPECT_EQ(RECREAD(0, p, r.data()), 0);
      if (r[0] != kDeletedMark) recs.push_back({p, r, reclen});
    }
  } else {
    for (uint32_t p = slot.hdr.node_size + kAreaHeaderSize; p < uint32_t(slot.hdr.logical_end);) {
      uint8_t ah[kAreaHeaderSize];
      EXPECT_EQ(area_read(&slot, p, ah), 0);
      const uint16_t mark = get16(ah + kAreaMark), space = get16(ah + kAreaSpace),
                     used = get16(ah + kAreaUsed);
      if (mark == kAreaActive) {
        Bytes r(std::max<size_t>(used, reclen), 0);
        EXPECT_EQ(VRECREAD(0, p, r.data(), used), 0);
        recs.push_back({p, r, used});
      } else if (mark == kAreaFree) {
        free_areas.push_back({space, p});
      }
      p += space + kAreaHeaderSize;
    }
    // As the rebuild's rescan: the active count of a variable-length data file counts the keys
    // of its space index.
    slot.hdr.active_count = 0;
    EXPECT_EQ(hdrwrite(&slot), 0);
    for (const auto& [space, p] : free_areas) {
      uint8_t key[6] = {uint8_t(space >> 8), uint8_t(space), 0, 0, 0, 0};
      EXPECT_EQ(ADDKEY(0, key, p, 0), 0);
    }
  }
  const int n = e.noofidx;
  if (n > 0) {
    const IIDX& x0 = t.indexes[0];
    EXPECT_EQ(IDXMAKE(1, idx.c_str(), x0.ikeylen, x0.ikeytype, x0.iallowdup, int16_t(n - 1),
                      e.idxextsiz, e.idxmode),
              0);
    for (int k = 1; k < n; ++k) {
      const IIDX& x = t.indexes[size_t(k)];
      EXPECT_EQ(MEMBMAKE(1, x.ikeylen, x.ikeytype, x.iallowdup, int16_t(k)), 0);
    }
    for (int k = 0; k < n; ++k) {
      const IIDX& x = t.indexes[size_t(k)];
      KeyDescription desc;
      desc.padchar = uint8_t(x.ipadchar & 0xFF);
      desc.nullflag = x.inullflag;
      for (size_t s = 0; s < x.pseg.size(); ++s) {
        desc.seg[s] = {x.pseg[s].segpos, x.pseg[s].seglen, x.pseg[s].segkind};
      }
      if (x.pseg.size() < size_t(kMaxKeySegments)) desc.seg[x.pseg.size()].pos = -1;
      for (const Rec& r : recs) {
        uint8_t key[128];
        const int len = key_build(desc, std::span<const uint8_t>(r.bytes), r.used, reclen,
                                  x.iallowdup != 0, r.pos, std::span<uint8_t>(key));
        if (len <= 0) continue;
        const int16_t rc = ADDKEY(int16_t(1 + k), key, r.pos, 0);
        if (rc == 2) {
          refused.push_back({e.tblname, k, r.pos});
        } else {
          EXPECT_EQ(rc, 0);
        }
      }
    }
    EXPECT_EQ(CLSFIL(1, e.idxmode), 0);
  }
  EXPECT_EQ(CLSFIL(0, e.datmode), 0);
  release_engine();
  return refused;
}

// Runs the folder's tables through build_indexes.
std::vector<Refused> build_all(const std::string& folder, const std::vector<SampleTable>& tables) {
  const fs::path cwd = fs::current_path();
  fs::current_path(folder);
  std::vector<Refused> refused;
  for (const SampleTable& t : tables) {
    const std::vector<Refused> r = build_indexes(t);
    refused.insert(refused.end(), r.begin(), r.end());
  }
  fs::current_path(cwd);
  return refused;
}

struct CheckRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the real pvcheck in folder with the arguments and environment settings; its standard
// output and standard error are captured.
CheckRun run_pvcheck(const std::string& folder, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& settings = {}) {
  std::fflush(stdout);
  std::vector<std::string> argv = {pvtest::program_file("pvcheck")};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramSetup setup;
  setup.folder = folder;
  setup.settings = settings;
  const ProgramEnd end = run_and_capture(argv, setup);
  CheckRun r;
  if (end.started && end.signal == 0) r.status = end.status;
  r.out = end.out;
  r.err = end.err;
  return r;
}

// Repairs the database in folder with the real dtapprbl, on the named tables ("all" when
// none are named). Returns its standard output; expects its exit status (0: every table
// repaired).
std::string repair(const std::string& folder, const std::vector<std::string>& names = {"all"},
                   int want_status = 0) {
  std::fflush(stdout);
  std::vector<std::string> argv = {pvtest::program_file("dtapprbl")};
  argv.insert(argv.end(), names.begin(), names.end());
  ProgramSetup setup;
  setup.folder = folder;
  setup.settings = {{"TEMP", folder}};
  const ProgramEnd end = run_and_capture(argv, setup);
  EXPECT_TRUE(end.started && end.signal == 0 && end.status == want_status) << end.out << end.err;
  return end.out;
}

// The arguments of the repair that a report's summary line proposes for the table
// ("<table>: ... perbaiki dengan: dtapprbl <arguments>"); none when it proposes none.
std::vector<std::string> proposed_repair(const std::string& report, const std::string& table) {
  const std::string marker = "; perbaiki dengan: dtapprbl ";
  for (const std::string& l : lines_of(report)) {
    const size_t at = l.find(marker);
    if (!l.starts_with(table + ": ") || at == std::string::npos) continue;
    std::vector<std::string> words;
    std::istringstream rest(l.substr(at + marker.size()));
    for (std::string w; rest >> w;) words.push_back(w);
    return words;
  }
  return {};
}

// The keys between the brackets of the lines that hold the marker, in order.
std::multiset<std::string> bracketed_keys(const std::string& text, const std::string& marker) {
  std::multiset<std::string> keys;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    const size_t open = text.find('[', at);
    const size_t close = text.find(']', open);
    keys.insert(text.substr(open + 1, close - open - 1));
  }
  return keys;
}

// Every file under a folder (the report file left out) with its bytes and modification time.
struct FileState {
  Bytes bytes;
  int64_t mtime_ns;
  bool operator==(const FileState&) const = default;
};
std::map<std::string, FileState> snapshot(const std::string& folder) {
  std::map<std::string, FileState> out;
  for (const auto& d : fs::recursive_directory_iterator(folder)) {
    if (d.path().filename() == kCheckReportFile || !d.is_regular_file()) continue;
    out[d.path().string()] = {read_bytes(d.path().string()),
                              int64_t(d.last_write_time().time_since_epoch().count())};
  }
  return out;
}

// The node of member k's tree reached by following first children down to a leaf.
uint32_t leftmost_leaf(const Bytes& idx, int k) {
  uint32_t p = get32(&idx[kHeaderSize * size_t(k) + kHdrRoot]);
  while (idx[p + kNodeLeaf] == 0) p = get32(&idx[p + kNodeHeaderSize]);
  return p;
}
uint32_t root_of(const Bytes& idx, int k) {
  return get32(&idx[kHeaderSize * size_t(k) + kHdrRoot]);
}

// Positions in the demo's customer table "pelgn": 72-byte records from 144; records 2, 7
// and 4 deleted in that order, so the chain runs 432 -> 648 -> 288.
constexpr uint32_t kPelFirst = 144;
constexpr uint32_t kPelLen = 72;
uint32_t pel(int i) {
  return kPelFirst + kPelLen * uint32_t(i);
}

class PvcheckTest : public RunTest {
 protected:
  // The demo database and a large table with indexes, built once and copied for each test.
  static void SetUpTestSuite() {
    pristine_ = pvtest::make_scratch_folder("pvcheck");
    std::string error;
    ASSERT_TRUE(write_demo(pristine_ + "/demo", error)) << error;
    refused_ = new std::vector<Refused>(build_all(pristine_ + "/demo", demo_tables()));
    ASSERT_TRUE(write_large(pristine_ + "/large", "lar", 3000, KeyOrder::kRandom, error)) << error;
    const std::vector<Refused> none =
        build_all(pristine_ + "/large", {large_table("lar", 3000, KeyOrder::kRandom)});
    ASSERT_TRUE(none.empty());
  }
  static void TearDownTestSuite() {
    fs::remove_all(pristine_);
    delete refused_;
  }
  PvcheckTest() : RunTest("pvcheckcase") {}
  void SetUp() override {
    RunTest::SetUp();
    // Each database goes to a name not yet there: on Windows std::filesystem refuses to copy
    // a folder into one that exists ("File exists").
    for (const char* db : {"demo", "large"}) {
      fs::copy(fs::path(pristine_) / db, fs::path(dir_) / db, fs::copy_options::recursive);
    }
    demo_ = dir_ + "/demo";
    large_ = dir_ + "/large";
  }

  // Runs pvcheck and checks that no file of the folder changed and that pvcheck.out holds
  // what standard output got.
  CheckRun check(const std::string& folder, const std::vector<std::string>& args) {
    const auto before = snapshot(folder);
    CheckRun r = run_pvcheck(folder, args);
    EXPECT_TRUE(snapshot(folder) == before) << "a file changed";
    EXPECT_EQ(read_text(folder + "/" + kCheckReportFile), r.out);
    return r;
  }

  static inline std::string pristine_;
  static inline std::vector<Refused>* refused_ = nullptr;
  std::string demo_, large_;
};

TEST_F(PvcheckTest, CleanTablesCheckClean) {
  const CheckRun r =
      check(demo_, {"sts", "msg", "usr", "pelgn", "barang", "catatan", "kosong", "memo"});
  EXPECT_EQ(r.status, kCheckClean) << r.out;
  EXPECT_EQ(
      r.out,
      pvtest::as_output(
          "sts: OK\nmsg: OK\nusr: OK\npelgn: OK\nbarang: OK\ncatatan: OK\nkosong: OK\nmemo: OK\n"
          "Hasil pvcheck: 8 tabel diperiksa, 8 OK, 0 bermasalah, 0 tidak bisa diperiksa\n"));
  const CheckRun large = check(large_, {"all"});
  EXPECT_EQ(large.status, kCheckClean) << large.out;
}

// A unique index with duplicate keys: exactly the records its build refused are noted, and
// they leave the table clean unless --strict counts them.
TEST_F(PvcheckTest, DuplicatesAreExactlyTheRefusedRecords) {
  ASSERT_FALSE(refused_->empty());
  const CheckRun r = check(demo_, {"all"});
  EXPECT_EQ(r.status, kCheckClean) << r.out;
  std::set<Refused> reported;
  for (const std::string& l : lines_of(r.out)) {
    if (l.find(" posisi ") == std::string::npos) continue;
    unsigned pos = 0;
    char table[32] = {};
    ASSERT_EQ(std::sscanf(l.c_str(), "%31[^:]: %*s posisi %u:", table, &pos), 2) << l;
    EXPECT_NE(l.find(": catatan: index 0 (dup_kode) unik menolak kunci"), std::string::npos) << l;
    EXPECT_NE(l.find("(Index Duplikat)"), std::string::npos) << l;
    reported.insert({table, 0, pos});
  }
  EXPECT_EQ(reported, std::set<Refused>(refused_->begin(), refused_->end()));
  EXPECT_NE(r.out.find(pvtest::as_output("dupkunci: OK, 3 kunci duplikat ditolak\n")),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("dupkunci: dupkunci.dat posisi 144: catatan: index 0 (dup_kode) unik "
                       "menolak kunci [K00   ] rekord ini karena sudah dipegang rekord 132 (Index "
                       "Duplikat)"),
            std::string::npos)
      << r.out;

  const CheckRun strict = check(demo_, {"--strict", "dupkunci", "pelgn"});
  EXPECT_EQ(strict.status, kCheckProblems) << strict.out;
  EXPECT_EQ(bracketed_keys(strict.out, "unik menolak kunci"),
            bracketed_keys(r.out, "unik menolak kunci"));
  EXPECT_NE(strict.out.find(pvtest::as_output("dupkunci: 3 kunci duplikat ditolak (--strict)\n"
                                              "pelgn: OK\n"
                                              "Hasil pvcheck: 2 tabel diperiksa, 1 OK, 1 "
                                              "bermasalah, 0 tidak bisa diperiksa\n")),
            std::string::npos)
      << strict.out;
}

// The database as dtapprbl all leaves it checks clean: the records whose keys the repair
// refused as duplicates are notes, exactly the keys the repair reported; --strict counts them.
TEST_F(PvcheckTest, RepairedDatabaseChecksCleanButForTheRefusedDuplicates) {
  const std::string fresh = dir_ + "/fresh";
  std::string error;
  ASSERT_TRUE(write_demo(fresh, error)) << error;
  const std::string rebuilt = repair(fresh);
  const CheckRun r = check(fresh, {"all"});
  EXPECT_EQ(r.status, kCheckClean) << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  size_t duplicates = 0;
  for (const std::string& l : lines) {
    if (l.find(" posisi ") == std::string::npos) {
      EXPECT_TRUE(l.ends_with(": OK") || l == "dupkunci: OK, 3 kunci duplikat ditolak" ||
                  l == "Hasil pvcheck: 9 tabel diperiksa, 9 OK, 0 bermasalah, 0 tidak bisa "
                       "diperiksa")
          << l;
      continue;
    }
    EXPECT_TRUE(l.starts_with("dupkunci: dupkunci.dat posisi ")) << l;
    EXPECT_NE(l.find(": catatan: "), std::string::npos) << l;
    EXPECT_NE(l.find("(Index Duplikat)"), std::string::npos) << l;
    ++duplicates;
  }
  EXPECT_EQ(duplicates, 3u);
  EXPECT_EQ(bracketed_keys(r.out, "unik menolak kunci"),
            bracketed_keys(rebuilt, "Index Duplikat untuk rekord"));
  EXPECT_EQ(check(fresh, {"--strict", "all"}).status, kCheckProblems);
  // Without the table of duplicates there is nothing for --strict to count.
  const CheckRun clean = check(
      fresh, {"--strict", "sts", "msg", "usr", "pelgn", "barang", "catatan", "kosong", "memo"});
  EXPECT_EQ(clean.status, kCheckClean) << clean.out;
}

// A damaged copy of a clean table: the change, the table checked, and lines the report must
// hold.
struct Damage {
  const char* name;
  const char* table;  // "lar" is the large table (several leaves), the others the demo's
  std::function<void(const std::string& folder)> change;
  std::function<std::vector<std::string>(const std::string& folder)> expect;
  bool mended = true;  // false where the repair refuses the table and leaves it as it is
};

void patch(const std::string& path, const std::function<void(Bytes&)>& f) {
  Bytes b = read_bytes(path);
  f(b);
  write_bytes(path, b);
}

std::vector<Damage> damages() {
  std::vector<Damage> d;
  d.push_back(
      {"RecordDeletedWithoutChain", "pelgn",
       [](const std::string& f) { patch(f + "/pelgn.dat", [](Bytes& b) { b[pel(0)] = 0xFF; }); },
       [](const std::string&) -> std::vector<std::string> {
         return {
             "pelgn: pelgn.dat posisi 144: rekord bertanda hapus tidak ada di rantai "
             "hapus",
             "pelgn: pelgn.dat posisi 20: jumlah rekord aktif 9, seharusnya 8",
             "pelgn: pelgn.dat posisi 144: index 0 (pel_kode) punya entri [P0001     ] "
             "untuk posisi ini, tapi rekord itu sudah dihapus"};
       }});
  d.push_back({"BrokenChainLink", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put32(&b[pel(4) + 1], pel(7) + 1); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 433: tautan rantai hapus 649 tidak di batas "
                     "rekord (kelipatan 72)",
                     "pelgn: pelgn.dat posisi 288: rekord bertanda hapus tidak ada di rantai "
                     "hapus",
                     "pelgn: pelgn.dat posisi 648: rekord bertanda hapus tidak ada di rantai "
                     "hapus"};
               }});
  d.push_back({"ChainOutsideTheFile", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrDeletedHead], 72000); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 24: tautan rantai hapus 72000 di luar daerah "
                     "rekord (144 sampai 1007)"};
               }});
  d.push_back({"CycleInTheChain", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put32(&b[pel(2) + 1], pel(4)); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 289: rantai hapus berputar: tautan 432 kembali "
                     "ke rekord yang sudah ada di rantai"};
               }});
  // A fixed-length data file has no node size and no key length; damaged ones make every open
  // of the table refuse it.
  d.push_back({"NodeSizeOfAFixedDataFile", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { b[kHdrNodeSize + 1] = 0x12; });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {"pelgn: pelgn.dat posisi 2: ukuran node 4608, seharusnya 0"};
               }});
  d.push_back({"KeyLengthOfAFixedDataFile", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put16(&b[kHdrKeyLength], 200); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {"pelgn: pelgn.dat posisi 58: panjang kunci 200, seharusnya 0"};
               }});
  d.push_back({"WrongActiveCount", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrActiveCount], 10); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {"pelgn: pelgn.dat posisi 20: jumlah rekord aktif 10, seharusnya 9"};
               }});
  d.push_back({"IndexKeyChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { b[root_of(b, 0) + 14 + 4 + 9] = '!'; });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 144: index 0 (pel_kode) punya entri [P0001    !] "
                     "untuk posisi ini, tapi kunci rekord itu [P0001     ]",
                     "pelgn: pelgn.dat posisi 144: kunci [P0001     ] rekord ini tidak ada di "
                     "index 0 (pel_kode)"};
               }});
  d.push_back({"IndexPositionChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { put32(&b[root_of(b, 0) + 14], pel(1)); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 216: index 0 (pel_kode) punya entri [P0001     ] "
                     "untuk posisi ini, tapi kunci rekord itu [P0008     ]",
                     "pelgn: pelgn.dat posisi 144: kunci [P0001     ] rekord ini tidak ada di "
                     "index 0 (pel_kode)"};
               }});
  d.push_back({"EntryPastTheLogicalEnd", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { put32(&b[root_of(b, 0) + 14], 7200); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 7200: index 0 (pel_kode) punya entri "
                     "[P0001     ] untuk posisi ini, tapi posisi itu di luar akhir logis "
                     "1007"};
               }});
  d.push_back(
      {"LeafKeyCountLowered", "pelgn",
       [](const std::string& f) {
         patch(f + "/pelgn.idx", [](Bytes& b) {
           const uint32_t r = root_of(b, 0);
           put16(&b[r + kNodeCount], uint16_t(get16(&b[r + kNodeCount]) - 1));
         });
       },
       [](const std::string& f) -> std::vector<std::string> {
         const Bytes b = read_bytes(f + "/pelgn.idx");
         const uint32_t r = root_of(b, 0);
         return {
             "pelgn: pelgn.idx posisi " + std::to_string(r) +
                 ": index 0 (pel_kode): 8 entri memakai 112 byte, node menyebut 126 byte terpakai",
             "pelgn: pelgn.idx posisi 0: index 0 (pel_kode): jumlah kunci 9, daun-daunnya "
             "memegang 8",
             "pelgn: pelgn.dat posisi 504: kunci [P0012     ] rekord ini tidak ada di index "
             "0 (pel_kode)"};
       }});
  d.push_back({"LeafLinksCrossed", "lar",
               [](const std::string& f) {
                 patch(f + "/lar.idx", [](Bytes& b) {
                   const uint32_t l1 = leftmost_leaf(b, 0);
                   const uint32_t l2 = get32(&b[l1 + kNodeRight]);
                   const uint32_t l3 = get32(&b[l2 + kNodeRight]);
                   put32(&b[l1 + kNodeRight], l3);
                   put32(&b[l2 + kNodeRight], l2);
                 });
               },
               [](const std::string& f) -> std::vector<std::string> {
                 const Bytes b = read_bytes(f + "/lar.idx");
                 const uint32_t l1 = leftmost_leaf(b, 0);
                 const uint32_t l3 = get32(&b[l1 + kNodeRight]);
                 const uint32_t l2 = get32(&b[l3 + kNodeLeft]);
                 return {"lar: lar.idx posisi " + std::to_string(l1) +
                             ": index 0 (lar_kode): " + "tautan kanan " + std::to_string(l3) +
                             ", tingkat ini berlanjut dengan " + std::to_string(l2),
                         "lar: lar.idx posisi " + std::to_string(l2) +
                             ": index 0 (lar_kode): " + "tautan kanan " + std::to_string(l2) +
                             ", tingkat ini berlanjut dengan " + std::to_string(l3)};
               }});
  d.push_back({"NodeMemberNumberChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { b[root_of(b, 1) + kNodeMember] = 3; });
               },
               [](const std::string& f) -> std::vector<std::string> {
                 const uint32_t r = root_of(read_bytes(f + "/pelgn.idx"), 1);
                 return {"pelgn: pelgn.idx posisi " + std::to_string(r) +
                         ": index 1 (pel_nama): node milik anggota 3"};
               }});
  d.push_back({"IndexFileOneMemberFewer", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { put16(&b[kHdrMemberCount], 2); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.idx posisi 60: jumlah anggota 2, seharusnya 3 (noofidx 4 di "
                     "posting.str)",
                     "pelgn: pelgn.idx posisi 60: index 3 (pel_no) tidak ada: file index hanya "
                     "punya anggota 0 sampai 2"};
               }});
  d.push_back({"DataFileFlaggedFF", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { b[kHdrUpdateFlag] = 0xFF; });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 16: tanda update 0xFF: file tidak ditutup dengan "
                     "baik (rebuild terputus); seharusnya 0"};
               }});
  d.push_back({"DataFileFlaggedCompacted", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { b[kHdrUpdateFlag] = 'c'; });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 16: tanda update 'c': data sudah dimampatkan dan "
                     "index harus di-rebuild; seharusnya 0"};
               }});
  d.push_back({"DataFileTypeChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put16(&b[kHdrFileType], 2); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 10: tipe file 2, seharusnya 0 (mode 0 di "
                     "posting.str)",
                     "pelgn: pelgn.dat posisi 0: rekord dan index tidak diperiksa"};
               }});
  d.push_back({"RecordLengthChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put16(&b[kHdrRecordLength], 73); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 4: panjang rekord 73, seharusnya 72 (reclen di "
                     "posting.str)",
                     "pelgn: pelgn.dat posisi 0: rekord dan index tidak diperiksa"};
               },
               false});
  d.push_back({"IndexFileMissing", "pelgn",
               [](const std::string& f) { fs::remove(f + "/pelgn.idx"); },
               [](const std::string&) -> std::vector<std::string> {
                 return {"pelgn: pelgn.idx posisi 0: file index tidak ada"};
               }});
  d.push_back({"MemberKeyTypeChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { b[kHeaderSize * 2 + kHdrKeyType] = 0; });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.idx posisi 145: index 2 (pel_kota): tipe kunci 0, "
                     "seharusnya 4"};
               }});
  d.push_back(
      {"LogicalEndOffARecordBoundary", "pelgn",
       [](const std::string& f) {
         patch(f + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrLogicalEnd], 1000); });
       },
       [](const std::string&) -> std::vector<std::string> {
         return {
             "pelgn: pelgn.dat posisi 28: akhir logis 1000 tidak di batas rekord, "
             "seharusnya 144 - 1 ditambah kelipatan 72",
             "pelgn: pelgn.dat posisi 936: index 0 (pel_kode) punya entri [P0006     ] "
             "untuk posisi ini, tapi rekord itu berakhir di 1007, sesudah akhir logis 1000"};
       }});
  // The index file's own values, which the repair writes anew: pelgn.idx (node size 1024, 3
  // further members, its nodes from 1024) grew by idxextsiz 4096 past its first three nodes.
  d.push_back({"IndexExtensionSizeChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { put16(&b[kHdrExtensionSize], 4097); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.idx posisi 6: ukuran ekstensi 4097, seharusnya 4096 "
                     "(idxextsiz di posting.str)",
                     "pelgn: pelgn.idx posisi 32: akhir fisik 8191, seharusnya 8193 (akhir "
                     "logis 5119, ukuran ekstensi 4097)"};
               }});
  d.push_back({"IndexFileModeChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { put16(&b[kHdrFileMode], 1); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.idx posisi 8: mode file 1, seharusnya 0 (idxmode di "
                     "posting.str)"};
               }});
  d.push_back({"IndexLogicalEndOffANodeBoundary", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { put32(&b[kHdrLogicalEnd], 5120); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.idx posisi 28: akhir logis 5120 tidak di batas node, "
                     "seharusnya 1024 - 1 ditambah kelipatan 1024"};
               }});
  d.push_back({"IndexLogicalEndPastTheFile", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { put32(&b[kHdrLogicalEnd], 9215); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {"pelgn: pelgn.idx posisi 28: akhir logis 9215 di luar file (8192 byte)"};
               }});
  d.push_back({"IndexLogicalEndOneNodeTooFar", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { put32(&b[kHdrLogicalEnd], 6143); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.idx posisi 28: akhir logis 6143 memuat 5 node, "
                     "index-index memakai 4"};
               }});
  d.push_back({"IndexPhysicalEndChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) { put32(&b[kHdrPhysicalEnd], 5119); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.idx posisi 32: akhir fisik 5119, seharusnya 8191 (akhir "
                     "logis 5119, ukuran ekstensi 4096)"};
               }});
  d.push_back(
      {"IndexCutInItsFiller", "pelgn",
       [](const std::string& f) { patch(f + "/pelgn.idx", [](Bytes& b) { b.resize(5120); }); },
       [](const std::string&) -> std::vector<std::string> {
         return {
             "pelgn: pelgn.idx posisi 32: akhir fisik 8191 di luar file (5120 byte): "
             "file terpotong"};
       }});
  d.push_back({"MemberHeaderFileValuesChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.idx", [](Bytes& b) {
                   uint8_t* m = &b[kHeaderSize * 2];
                   put16(m + kHdrExtensionSize, 4096);
                   put16(m + kHdrFileMode, 0);
                   m[kHdrUpdateFlag] = 0xFF;
                   put32(m + kHdrLogicalEnd, 5119);
                   put32(m + kHdrPhysicalEnd, 8191);
                 });
               },
               [](const std::string&) -> std::vector<std::string> {
                 const std::string at = "pelgn: pelgn.idx posisi ";
                 return {at + "134: index 2 (pel_kota): ukuran ekstensi 4096 di header anggota, "
                              "seharusnya 65535",
                         at + "136: index 2 (pel_kota): mode file 0 di header anggota, "
                              "seharusnya -1",
                         at + "144: index 2 (pel_kota): tanda update 0xFF di header anggota, "
                              "seharusnya 0",
                         at + "156: index 2 (pel_kota): akhir logis 5119 di header anggota, "
                              "seharusnya -1",
                         at + "160: index 2 (pel_kota): akhir fisik 8191 di header anggota, "
                              "seharusnya -1"};
               }});
  // The variable-length table "memo": node size 256, area 1 (header at 274, space 22) free.
  d.push_back({"FreeAreaMarkedInUse", "memo",
               [](const std::string& f) {
                 patch(f + "/memo.dat", [](Bytes& b) { put16(&b[274], kAreaActive); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "memo: memo.dat posisi 274: area rekord dengan panjang terpakai 0, "
                     "seharusnya area kosong 0xFDFD",
                     "memo: memo.dat posisi 274: indeks ruang memegang area 280 dengan ruang "
                     "22, yang bukan area kosong seperti itu",
                     "memo: memo.dat posisi 20: jumlah kunci indeks ruang 2, seharusnya 1 "
                     "(jumlah area kosong)"};
               }});
  // A node size that no variable-length data file has: the repair refuses the table.
  d.push_back({"VariableNodeSizeNoFileHas", "memo",
               [](const std::string& f) {
                 patch(f + "/memo.dat", [](Bytes& b) { put16(&b[kHdrNodeSize], 257); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {"memo: memo.dat posisi 2: ukuran node 257, seharusnya 128 atau 256",
                         "memo: memo.dat posisi 0: rekord dan index tidak diperiksa"};
               },
               false});
  d.push_back({"SpaceIndexCountChanged", "memo",
               [](const std::string& f) {
                 patch(f + "/memo.dat", [](Bytes& b) { put32(&b[kHdrActiveCount], 3); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "memo: memo.dat posisi 20: jumlah kunci indeks ruang 3, seharusnya 2 "
                     "(jumlah area kosong)"};
               }});
  // Header fields the repair sets from posting.str or to fixed values.
  d.push_back({"DataExtensionSizeChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put16(&b[kHdrExtensionSize], 0); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 6: ukuran perluasan 0, seharusnya 4096 (datextsiz "
                     "di posting.str)"};
               }});
  d.push_back({"DataMemberNumberChanged", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put16(&b[kHdrMemberNumber], 0xFFFF); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {"pelgn: pelgn.dat posisi 62: nomor anggota -1, seharusnya 0"};
               }});
  d.push_back({"DataFileModeChanged", "memo",
               [](const std::string& f) {
                 patch(f + "/memo.dat", [](Bytes& b) { put16(&b[kHdrFileMode], 5); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "memo: memo.dat posisi 8: mode file 5, seharusnya 4 (datmode 4 di "
                     "posting.str)"};
               }});
  // The repair refuses a data file whose variable-length flag differs from datmode's.
  d.push_back({"DataFileModeVariable", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put16(&b[kHdrFileMode], kModeVariable); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 8: mode file 4, seharusnya 0 (datmode 0 di "
                     "posting.str)"};
               },
               false});
  // A header older than version 80 loses its mode to the repair, and with it the
  // variable-length flag that datmode asks for: the repair refuses the table.
  d.push_back({"OldVersionOfAVariableLengthFile", "memo",
               [](const std::string& f) {
                 patch(f + "/memo.dat", [](Bytes& b) { put16(&b[kHdrVersion], 0); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {"memo: memo.dat posisi 0: versi 0, seharusnya 97",
                         "memo: memo.dat posisi 8: mode file 4, dikosongkan dtapprbl karena "
                         "versi 0 di bawah 80; seharusnya 4 (datmode 4 di posting.str)",
                         "memo: memo.dat posisi 40: indeks ruang: versi 0, seharusnya 97"};
               },
               false});
  // The key reload raises the serial number to the highest pel_no of the records.
  d.push_back({"SerialNumberBelowTheRecords", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrSerialNumber], 0); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 36: nomor seri 0, seharusnya 12 (nomor seri "
                     "tertinggi di rekord)"};
               }});
  d.push_back({"PhysicalEndBeforeTheLogicalEnd", "pelgn",
               [](const std::string& f) {
                 patch(f + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrPhysicalEnd], 0); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "pelgn: pelgn.dat posisi 32: akhir fisik 0, seharusnya paling kecil "
                     "akhir logis 1007"};
               }});
  d.push_back({"PhysicalEndPastTheFile", "memo",
               [](const std::string& f) {
                 patch(f + "/memo.dat",
                       [](Bytes& b) { put32(&b[kHdrPhysicalEnd], uint32_t(b.size())); });
               },
               [](const std::string& f) -> std::vector<std::string> {
                 const size_t n = read_bytes(f + "/memo.dat").size();
                 return {"memo: memo.dat posisi 32: akhir fisik " + std::to_string(n) +
                         " di luar file, seharusnya paling besar " + std::to_string(n - 1)};
               }});
  // Cut inside the reserved header area, the file holds no record: the repair gives it the
  // ends of an empty file, past its last byte, and that checks clean.
  d.push_back({"DataFileCutInItsHeaderArea", "memo",
               [](const std::string& f) { fs::resize_file(f + "/memo.dat", 200); },
               [](const std::string& f) -> std::vector<std::string> {
                 const Bytes b = read_bytes(f + "/memo.dat");
                 return {"memo: memo.dat posisi 28: akhir logis " +
                         std::to_string(get32(&b[kHdrLogicalEnd])) +
                         " di luar file, seharusnya paling besar 199"};
               }});
  // Whole record places past the logical end: the repair takes on as an active record every
  // one that does not begin with the deleted mark, and keeps the others as deleted records. The
  // table of users "usr" (20-byte records from 140) ends at its logical end 179; the customer
  // table's file "pelgn.dat" is grown by 0xFF places up to its physical end 4031.
  d.push_back({"ZeroRecordsAppended", "usr",
               [](const std::string& f) {
                 patch(f + "/usr.dat", [](Bytes& b) { b.resize(b.size() + 80, 0); });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "usr: usr.dat posisi 180: rekord utuh melewati akhir logis 179 tanpa tanda "
                     "hapus (byte pertama bukan 0xFF): dtapprbl menjadikannya rekord aktif; 4 "
                     "rekord seperti ini, dari posisi ini sampai posisi 240"};
               }});
  d.push_back({"MarkedAndUnmarkedRecordsAppended", "usr",
               [](const std::string& f) {
                 patch(f + "/usr.dat", [](Bytes& b) {
                   for (const int fill : {0xFF, 0x00, 0xFF, int{'A'}})
                     b.resize(b.size() + 20, fill);
                   b.resize(b.size() + 7, 'B');  // no whole record: nothing reads it
                 });
               },
               [](const std::string&) -> std::vector<std::string> {
                 return {
                     "usr: usr.dat posisi 200: rekord utuh melewati akhir logis 179 tanpa tanda "
                     "hapus (byte pertama bukan 0xFF): dtapprbl menjadikannya rekord aktif; 2 "
                     "rekord seperti ini, dari posisi ini sampai posisi 240"};
               }});
  d.push_back(
      {"FillerPlaceOverwritten", "pelgn",
       [](const std::string& f) { patch(f + "/pelgn.dat", [](Bytes& b) { b[pel(14)] = 'X'; }); },
       [](const std::string&) -> std::vector<std::string> {
         return {
             "pelgn: pelgn.dat posisi 1152: rekord utuh melewati akhir logis 1007 tanpa "
             "tanda hapus (byte pertama bukan 0xFF): dtapprbl menjadikannya rekord aktif; "
             "1 rekord seperti ini, dari posisi ini sampai posisi 1152"};
       }});
  // A table of the dictionary stored as open: the repair reads no structure file for it, so it
  // has no index definitions and the repair refuses it. "memo" is the ninth entry of
  // posting.str: its tfilno lies at 14 + 8 x 52 + 32.
  d.push_back(
      {"TableStoredAsOpen", "memo",
       [](const std::string& f) { patch(f + "/posting.str", [](Bytes& b) { put16(&b[462], 3); }); },
       [](const std::string&) -> std::vector<std::string> {
         return {
             "memo: posting.str posisi 462: tfilno 3, seharusnya -1: dtapprbl tidak "
             "membaca definisi index di memo.str dan menolak tabel ini"};
       },
       false});
  // Cut inside its 64-byte header, or empty, a data file has no header for the repair to
  // read: the repair refuses it at every run.
  for (const uintmax_t size : {40, 0}) {
    d.push_back({size == 0 ? "DataFileEmpty" : "DataFileCutInItsHeader", "msg",
                 [size](const std::string& f) { fs::resize_file(f + "/msg.dat", size); },
                 [size](const std::string&) -> std::vector<std::string> {
                   return {"msg: msg.dat posisi 0: file hanya " + std::to_string(size) +
                               " byte, lebih pendek dari header 64 byte",
                           "msg: msg.dat posisi 0: rekord dan index tidak diperiksa"};
                 },
                 false});
  }
  return d;
}

// What a structure file says that no repair changes is a note, also with --strict: a table
// without indexes needs no structure file, and a record length that the fields contradict is
// checked with posting.str's. The summary says that dtapprbl cannot change it.
TEST_F(PvcheckTest, StructureFileNotesLeaveTheTableClean) {
  struct NoteCase {
    const char* table;
    std::function<void(const std::string& folder)> change;
    std::string note;  // the start of the note's line
  };
  const std::vector<NoteCase> cases = {
      {"usr", [](const std::string& f) { fs::remove(f + "/usr.str"); },
       "usr: usr.str posisi 0: catatan: File usr.str tidak bisa dibuka: "},
      {"usr", [](const std::string& f) { write_bytes(f + "/usr.str", Bytes{}); },
       "usr: usr.str posisi 0: catatan: File usr.str kosong; tabel tanpa index tidak "
       "memerlukannya"},
      {"pelgn",
       [](const std::string& f) { patch(f + "/pelgn.str", [](Bytes& b) { put16(&b[212], 0); }); },
       "pelgn: pelgn.str posisi 0: catatan: panjang rekord menurut field di pelgn.str = 52, "
       "tidak sama dengan reclen 72 di posting.str; rekord diperiksa dengan reclen"},
  };
  int n = 0;
  for (const NoteCase& c : cases) {
    const std::string folder = dir_ + "/notes" + std::to_string(++n);
    fs::copy(fs::path(demo_), folder, fs::copy_options::recursive);
    c.change(folder);
    for (const char* strict : {"--all", "--strict"}) {
      const CheckRun r = check(folder, {strict, c.table});
      EXPECT_EQ(r.status, kCheckClean) << r.out;
      const std::vector<std::string> lines = lines_of(r.out);
      ASSERT_EQ(lines.size(), 3u) << r.out;
      EXPECT_EQ(lines[0].rfind(c.note, 0), 0u) << lines[0];
      EXPECT_EQ(lines[1], std::string(c.table) +
                              ": OK, 1 catatan struktur (dtapprbl tidak bisa mengubahnya)");
    }
  }
}

// What the repair takes in its stride is no damage: the check finds the table clean, and the
// repair succeeds and leaves it clean with the same active records. Record places past the
// logical end that begin with the deleted mark, as the engine grows a file by, stay deleted
// records, and a last place cut short is no record; a table without indexes needs no index
// definitions, so the repair reads none whatever tfilno posting.str stores for it ("usr" is
// its third entry: tfilno at 14 + 2 x 52 + 32).
TEST_F(PvcheckTest, WhatTheRepairTakesInItsStrideIsNoDamage) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> change;
  };
  const std::vector<Case> cases = {
      {"deleted places and a part of one appended",
       [](const std::string& f) {
         patch(f + "/usr.dat", [](Bytes& b) {
           b.resize(b.size() + 40, 0xFF);
           b.resize(b.size() + 7, 'B');
         });
       }},
      {"stored as open without indexes",
       [](const std::string& f) {
         patch(f + "/posting.str", [](Bytes& b) { put16(&b[150], 3); });
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + "/stride" + std::to_string(++n);
    fs::copy(fs::path(demo_), folder, fs::copy_options::recursive);
    c.change(folder);
    const CheckRun before = check(folder, {"usr"});
    EXPECT_EQ(before.status, kCheckClean) << before.out;
    EXPECT_EQ(lines_of(before.out)[0], "usr: OK");
    repair(folder, {"usr"});
    EXPECT_EQ(get32(&read_bytes(folder + "/usr.dat")[kHdrActiveCount]), 2u);
    const CheckRun after = check(folder, {"usr"});
    EXPECT_EQ(after.status, kCheckClean) << after.out;
  }
}

class PvcheckDamageTest : public PvcheckTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(PvcheckDamageTest, FoundWithTheRightReport) {
  const Damage& d = GetParam();
  const std::string table = d.table;
  const std::string folder = table == "lar" ? large_ : demo_;
  d.change(folder);
  const CheckRun r = check(folder, {table});
  EXPECT_EQ(r.status, kCheckProblems) << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  for (const std::string& want : d.expect(folder)) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
        << "missing: " << want << "\nreport:\n"
        << r.out;
  }
  // Every line but the two summaries names the table, a file of it (or the dictionary) and a
  // position.
  ASSERT_GE(lines.size(), 3u);
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with(table + ": " + table + ".") ||
                lines[i].starts_with(table + ": posting.str "))
        << lines[i];
    EXPECT_NE(lines[i].find(" posisi "), std::string::npos) << lines[i];
  }
  // The summary proposes the repair, or says that the repair leaves the table as it is.
  EXPECT_EQ(lines[lines.size() - 2],
            table + ": " + std::to_string(lines.size() - 2) + " masalah; " +
                (d.mended ? "perbaiki dengan: dtapprbl " + table
                          : std::string("dtapprbl tidak bisa memperbaiki semua masalah ini")));
  EXPECT_EQ(lines.back(),
            "Hasil pvcheck: 1 tabel diperiksa, 0 OK, 1 bermasalah, 0 tidak bisa diperiksa");
}

// The repair the report proposes mends these: checked again, the table is clean. A table the
// repair refuses keeps its problem.
TEST_P(PvcheckDamageTest, CleanOnceRepaired) {
  const Damage& d = GetParam();
  const std::string table = d.table;
  const std::string folder = table == "lar" ? large_ : demo_;
  d.change(folder);
  const CheckRun before = run_pvcheck(folder, {"-q", table});
  ASSERT_EQ(before.status, kCheckProblems);
  const std::vector<std::string> proposed = proposed_repair(before.out, table);
  EXPECT_EQ(proposed.empty(), !d.mended) << before.out;
  repair(folder, d.mended ? proposed : std::vector<std::string>{table}, d.mended ? 0 : 4);
  const CheckRun r = check(folder, {table});
  EXPECT_EQ(r.status, d.mended ? kCheckClean : kCheckProblems) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Damaged, PvcheckDamageTest, ::testing::ValuesIn(damages()),
                         [](const auto& p) { return std::string(p.param.name); });

Damage damage_named(const std::string& name) {
  for (const Damage& d : damages()) {
    if (name == d.name) return d;
  }
  ADD_FAILURE() << "no damage " << name;
  return {};
}

// With a sort budget of a few entries the records' keys go through runs in a temporary file:
// the reports are those of the keys sorted in memory, for damage that every part of the
// comparison finds (an index yielding its keys out of order included), and nothing is left in
// the temporary folder.
TEST_F(PvcheckTest, KeysSortedInRunsGiveTheSameReport) {
  const std::string temp = dir_ + "/temp";
  fs::create_directories(temp);
  const std::vector<std::pair<std::string, std::string>> small = {
      {"PVCHECK_SORT_CHUNK", "200"}, {"TMPDIR", temp}, {"TEMP", temp}, {"TMP", temp}};
  const auto same = [&](const std::string& folder, const std::vector<std::string>& args) {
    const CheckRun memory = run_pvcheck(folder, args);
    const CheckRun runs = run_pvcheck(folder, args, small);
    EXPECT_EQ(runs.status, memory.status);
    EXPECT_EQ(runs.out, memory.out);
    EXPECT_TRUE(fs::is_empty(temp));
  };
  same(demo_, {"all"});  // the refused duplicates
  for (const char* name : {"IndexKeyChanged", "IndexPositionChanged", "RecordDeletedWithoutChain",
                           "LeafKeyCountLowered", "LeafLinksCrossed", "FreeAreaMarkedInUse"}) {
    SCOPED_TRACE(name);
    const Damage d = damage_named(name);
    const std::string folder = dir_ + "/" + name;
    fs::copy(fs::path(std::string(d.table) == "lar" ? large_ : demo_), folder,
             fs::copy_options::recursive);
    d.change(folder);
    same(folder, {d.table});
  }
}

// The variable-length table "memo": nothing reads a free area's used length (the repair leaves
// it), and an entry for a record area whose used length passes its space is reported by what
// is wrong with the area, not by a key built from the next area's bytes.
TEST_F(PvcheckTest, AreaUsedLengths) {
  patch(demo_ + "/memo.dat", [](Bytes& b) { put16(&b[274 + 4], 252); });
  const CheckRun free_area = check(demo_, {"memo"});
  EXPECT_EQ(free_area.status, kCheckClean) << free_area.out;

  patch(demo_ + "/memo.dat", [](Bytes& b) { put16(&b[256 + 4], 23); });
  const CheckRun r = check(demo_, {"memo"});
  EXPECT_EQ(r.status, kCheckProblems) << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  for (const std::string& want :
       {std::string("memo: memo.dat posisi 256: panjang terpakai 23 melebihi ruang area 12"),
        std::string("memo: memo.dat posisi 262: index 0 (mem_id) punya entri [M000    ] untuk "
                    "posisi ini, tapi panjang terpakai 23 area itu melebihi ruangnya 12")}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
        << "missing: " << want << "\nreport:\n"
        << r.out;
  }
}

// --quick reads the headers, the counts, the deleted chain and each index's root: it finds
// damage there, and by design not a key changed inside a node. Expected lines of the quick
// check, none when it finds the table clean.
TEST_F(PvcheckTest, QuickFindsHeaderCountAndChainDamage) {
  const CheckRun clean = check(demo_, {"--quick", "all"});
  EXPECT_EQ(clean.status, kCheckClean) << clean.out;
  struct QuickCase {
    const char* damage;
    std::vector<std::string> lines;
  };
  const uint32_t root1 = root_of(read_bytes(demo_ + "/pelgn.idx"), 1);
  const std::vector<QuickCase> cases = {
      {"WrongActiveCount", {"pelgn: pelgn.dat posisi 20: jumlah rekord aktif 10, seharusnya 9"}},
      {"CycleInTheChain",
       {"pelgn: pelgn.dat posisi 289: rantai hapus berputar: tautan 432 kembali ke rekord yang "
        "sudah ada di rantai"}},
      {"ChainOutsideTheFile",
       {"pelgn: pelgn.dat posisi 24: tautan rantai hapus 72000 di luar daerah rekord (144 "
        "sampai 1007)"}},
      {"LogicalEndOffARecordBoundary",
       {"pelgn: pelgn.dat posisi 28: akhir logis 1000 tidak di batas rekord, seharusnya 144 - 1 "
        "ditambah kelipatan 72"}},
      {"NodeMemberNumberChanged",
       {"pelgn: pelgn.idx posisi " + std::to_string(root1) +
        ": index 1 (pel_nama): node akar milik anggota 3"}},
      {"LeafKeyCountLowered",
       {"pelgn: pelgn.idx posisi 20: index 0 (pel_kode): jumlah kunci 9, node akar (daun) "
        "memegang 8"}},
      {"MemberKeyTypeChanged",
       {"pelgn: pelgn.idx posisi 145: index 2 (pel_kota): tipe kunci 0, seharusnya 4"}},
      {"SpaceIndexCountChanged",
       {"memo: memo.dat posisi 20: jumlah kunci indeks ruang 3, seharusnya 2 (jumlah area "
        "kosong)"}},
      {"ZeroRecordsAppended",
       {"usr: usr.dat posisi 180: rekord utuh melewati akhir logis 179 tanpa tanda hapus (byte "
        "pertama bukan 0xFF): dtapprbl menjadikannya rekord aktif; 4 rekord seperti ini, dari "
        "posisi ini sampai posisi 240"}},
      {"IndexKeyChanged", {}},
      {"IndexPositionChanged", {}},
  };
  for (const QuickCase& q : cases) {
    SCOPED_TRACE(q.damage);
    const Damage d = damage_named(q.damage);
    const std::string folder = dir_ + "/" + q.damage;
    fs::copy(fs::path(demo_), folder, fs::copy_options::recursive);
    d.change(folder);
    const CheckRun r = check(folder, {"--quick", d.table});
    if (q.lines.empty()) {
      EXPECT_EQ(r.status, kCheckClean) << r.out;
      EXPECT_EQ(run_pvcheck(folder, {d.table}).status, kCheckProblems);
      continue;
    }
    EXPECT_EQ(r.status, kCheckProblems) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    for (const std::string& want : q.lines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
          << "missing: " << want << "\nreport:\n"
          << r.out;
    }
  }
}

// --stats after the check: each member's levels, nodes, entries and fill, as counted here by
// following the tree's levels from the root through the right links.
TEST_F(PvcheckTest, StatsCountTheLevelsNodesAndEntries) {
  const Bytes b = read_bytes(large_ + "/lar.idx");
  const uint16_t node_size = get16(&b[kHdrNodeSize]);
  int levels = 0;
  long long nodes = 0, used = 0;
  for (uint32_t first = root_of(b, 0); first != 0; ++levels) {
    for (uint32_t p = first; p != 0; p = get32(&b[p + kNodeRight])) {
      ++nodes;
      used += get16(&b[p + kNodeUsed]);
    }
    first = b[first + kNodeLeaf] ? 0 : get32(&b[first + kNodeHeaderSize]);
  }
  ASSERT_GE(levels, 2);
  const CheckRun r = check(large_, {"--stats", "lar"});
  EXPECT_EQ(r.status, kCheckClean) << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "lar: OK");
  EXPECT_EQ(lines[1].find("  index"), 0u) << lines[1];
  char fill[32];
  std::snprintf(fill, sizeof fill, "%.1f%%", 100.0 * double(used) / double(nodes * node_size));
  std::istringstream row(lines[2]);
  std::string number, name, shown_fill;
  int shown_levels = 0, key_length = 0;
  long long shown_nodes = 0, entries = 0;
  row >> number >> name >> shown_levels >> shown_nodes >> entries >> shown_fill >> key_length;
  EXPECT_EQ(number + " " + name, "0 (lar_kode)");
  EXPECT_EQ(shown_levels, levels);
  EXPECT_EQ(shown_nodes, nodes);
  EXPECT_EQ(entries, 3000);
  EXPECT_EQ(shown_fill, fill);
  EXPECT_EQ(key_length, 20);

  // The demo's customer table: each index a single leaf of 9 entries.
  const CheckRun demo = check(demo_, {"--stats", "pelgn"});
  EXPECT_NE(demo.out.find("  0 (pel_kode)                   1          1            9 "),
            std::string::npos)
      << demo.out;
}

// A compaction cut off after its copy began: the old file under its temporary name is named,
// the partial copy is not taken for the table, and the next repair puts the table right.
TEST_F(PvcheckTest, AnInterruptedCompactionIsNamed) {
  std::filesystem::rename(demo_ + "/pelgn.dat", demo_ + "/tpelgn.dat");
  Bytes copy = read_bytes(demo_ + "/tpelgn.dat");
  copy.resize(pel(0));
  copy[kHdrUpdateFlag] = 0xFF;
  put32(&copy[kHdrLogicalEnd], pel(0) - 1);
  put32(&copy[kHdrActiveCount], 0);
  put32(&copy[kHdrDeletedHead], 0);
  write_bytes(demo_ + "/pelgn.dat", copy);
  const CheckRun r = check(demo_, {"pelgn"});
  EXPECT_EQ(r.status, kCheckProblems);
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{
                "pelgn: tpelgn.dat posisi 0: sisa compact pelgn.dat yang terputus: data lama tabel "
                "ini; dtapprbl berikutnya menyelesaikan atau membatalkan compact itu",
                "pelgn: pelgn.dat posisi 16: salinan compact yang belum selesai, data lengkap ada "
                "di tpelgn.dat; rekord dan index tidak diperiksa",
                "pelgn: 2 masalah; perbaiki dengan: dtapprbl pelgn",
                "Hasil pvcheck: 1 tabel diperiksa, 0 OK, 1 bermasalah, 0 tidak bisa diperiksa"}));
  repair(demo_, {"pelgn"}, 0);
  EXPECT_FALSE(std::filesystem::exists(demo_ + "/tpelgn.dat"));
  EXPECT_EQ(check(demo_, {"pelgn"}).status, kCheckClean);
}

TEST_F(PvcheckTest, QuietShowsTheSummaryLinesOnly) {
  patch(demo_ + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrActiveCount], 10); });
  const CheckRun r = check(demo_, {"-q", "pelgn", "sts"});
  EXPECT_EQ(r.status, kCheckProblems);
  EXPECT_EQ(r.out,
            pvtest::as_output(
                "pelgn: 1 masalah; perbaiki dengan: dtapprbl pelgn\nsts: OK\n"
                "Hasil pvcheck: 2 tabel diperiksa, 1 OK, 1 bermasalah, 0 tidak bisa diperiksa\n"));
}

// The proposed repair names the data folder as the check was given it, and mends the table
// when run from the same folder.
TEST_F(PvcheckTest, DataDirectoryHoldsTheTables) {
  const CheckRun r = check(dir_, {"-ddemo", "pelgn", "memo"});
  EXPECT_EQ(r.status, kCheckClean) << r.out;
  EXPECT_EQ(r.out,
            pvtest::as_output(
                "pelgn: OK\nmemo: OK\n"
                "Hasil pvcheck: 2 tabel diperiksa, 2 OK, 0 bermasalah, 0 tidak bisa diperiksa\n"));

  patch(demo_ + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrActiveCount], 10); });
  const CheckRun damaged = check(dir_, {"-q", "-ddemo", "-jdemo", "pelgn"});
  EXPECT_EQ(damaged.status, kCheckProblems);
  EXPECT_EQ(lines_of(damaged.out)[0],
            "pelgn: 1 masalah; perbaiki dengan: dtapprbl -ddemo -jdemo pelgn");
  repair(dir_, proposed_repair(damaged.out, "pelgn"));
  EXPECT_EQ(check(dir_, {"-ddemo", "pelgn"}).status, kCheckClean);
}

// The proposed repair is a line for the system's interpreter (sh on Linux, cmd.exe on Windows):
// run by it, as std::system runs a line, from the folder the check ran in, it repairs the table
// in data and program folders whose names hold blanks and characters that the interpreter reads
// as its own. A folder that cmd.exe would change however it is quoted (its name holds %) gets no
// command, but what to do instead.
TEST_F(PvcheckTest, TheProposedRepairRunsInTheSystemsInterpreter) {
  struct Case {
    std::string folder;
    std::string posix;    // the line proposed on Linux
    std::string windows;  // and on Windows
  } cases[] = {
      {"Toko Satu", "dtapprbl '-dToko Satu' '-jToko Satu' pelgn",
       "dtapprbl \"-dToko Satu\" \"-jToko Satu\" pelgn"},
      {"Toko & Gudang (2)", "dtapprbl '-dToko & Gudang (2)' '-jToko & Gudang (2)' pelgn",
       "dtapprbl \"-dToko & Gudang (2)\" \"-jToko & Gudang (2)\" pelgn"},
      {"Toko 'A'^1", "dtapprbl '-dToko '\\''A'\\''^1' '-jToko '\\''A'\\''^1' pelgn",
       "dtapprbl \"-dToko 'A'^1\" \"-jToko 'A'^1\" pelgn"},
      {"Toko 100%", "dtapprbl '-dToko 100%' '-jToko 100%' pelgn", ""},
  };
  const char* const path = std::getenv("PATH");
  const std::string saved_path = path != nullptr ? path : "";
  const char* const temp = std::getenv("TEMP");
  const std::string saved_temp = temp != nullptr ? temp : "";
#ifdef _WIN32
  const char separator = ';';
#else
  const char separator = ':';
#endif
  // dtapprbl is found as its users find it: in PATH.
  set_environment("PATH", pvtest::program_dir() + separator + saved_path);
  set_environment("TEMP", dir_);
  const fs::path start = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir_ + "/" + c.folder;
    fs::copy(demo_, folder, fs::copy_options::recursive);
    patch(folder + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrActiveCount], 10); });
    const CheckRun damaged = check(dir_, {"-q", "-d" + c.folder, "-j" + c.folder, "pelgn"});
    EXPECT_EQ(damaged.status, kCheckProblems);
    const std::string summary = lines_of(damaged.out)[0];
#ifdef _WIN32
    const std::string line = c.windows;
#else
    const std::string line = c.posix;
#endif
    if (line.empty()) {
      EXPECT_EQ(summary,
                "pelgn: 1 masalah; perintah perbaikan tidak ditulis karena cmd.exe akan mengubah "
                "karakter % dalam direktori data; perbaiki pelgn dengan dtapprbl dan direktori "
                "data yang diketik sendiri");
      continue;
    }
    EXPECT_EQ(summary, "pelgn: 1 masalah; perbaiki dengan: " + line);
    fs::current_path(dir_);
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    fs::current_path(start);
    EXPECT_EQ(check(dir_, {"-d" + c.folder, "pelgn"}).status, kCheckClean);
  }
  set_environment("PATH", saved_path);
  if (temp != nullptr) {
    set_environment("TEMP", saved_temp);
  } else {
    unset_environment("TEMP");
  }
}

// What cannot be checked gives exit status 2; the other tables are still checked.
TEST_F(PvcheckTest, WhatCannotBeCheckedGivesTwo) {
  fs::remove(demo_ + "/sts.dat");
  CheckRun r = check(demo_, {"sts", "nothere", "msg"});
  EXPECT_EQ(r.status, kCheckIncomplete);
  EXPECT_EQ(r.out,
            pvtest::as_output(
                "nothere: tidak bisa diperiksa: tabel tidak ada di posting.str\n"
                "sts: tidak bisa diperiksa: File sts.dat tidak ada\n"
                "msg: OK\n"
                "Hasil pvcheck: 3 tabel diperiksa, 1 OK, 0 bermasalah, 2 tidak bisa diperiksa\n"));

  // A compressed data file is left as it is: the check uncompresses nothing.
  fs::rename(demo_ + "/usr.dat", demo_ + "/usr.dat.Z");
  r = check(demo_, {"usr"});
  EXPECT_EQ(r.status, kCheckIncomplete);
  EXPECT_EQ(r.out.rfind(pvtest::as_output("usr: tidak bisa diperiksa: File usr.dat tidak ada, "
                                          "hanya usr.dat.Z (tidak di-uncompress)\n"),
                        0),
            0u)
      << r.out;
  fs::rename(demo_ + "/usr.dat.Z", demo_ + "/usr.dat");

  fs::remove(demo_ + "/msg.str");
  r = check(demo_, {"msg"});
  EXPECT_EQ(r.status, kCheckIncomplete);
  EXPECT_EQ(r.out.rfind("msg: tidak bisa diperiksa: File msg.str tidak bisa dibuka: ", 0), 0u)
      << r.out;

  write_bytes(demo_ + "/msg.str", Bytes{});
  r = check(demo_, {"msg"});
  EXPECT_EQ(r.status, kCheckIncomplete);
  EXPECT_EQ(r.out.rfind(pvtest::as_output("msg: tidak bisa diperiksa: File msg.str kosong\n"), 0),
            0u)
      << r.out;

  // A damaged structure file ends that table's check, not the program.
  write_bytes(demo_ + "/usr.str", Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
  r = run_pvcheck(demo_, {"usr", "sts"});
  EXPECT_EQ(r.status, kCheckIncomplete);
  EXPECT_NE(r.out.find(pvtest::as_output("usr: tidak bisa diperiksa: File usr.str rusak\n")),
            std::string::npos)
      << r.out;

  fs::remove(demo_ + "/posting.str");
  r = check(demo_, {"all"});
  EXPECT_EQ(r.status, kCheckIncomplete);
  EXPECT_EQ(r.out.rfind("pvcheck: Tidak bisa membuka posting.str: ", 0), 0u) << r.out;
}

// A running repair or application program holds its bytes of .LOCK: the check refuses.
// Without a .LOCK nothing holds them, and none is made.
TEST_F(PvcheckTest, RefusesWhileARepairOrAnApplicationRuns) {
  CheckRun r = check(demo_, {"sts"});
  EXPECT_EQ(r.status, kCheckClean);
  EXPECT_FALSE(fs::exists(demo_ + "/.LOCK"));

  write_bytes(demo_ + "/.LOCK", {});
  const int fd = open_read_write(demo_ + "/.LOCK");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lock_range(fd, 1, 1), LockResult::kLocked);
  r = check(demo_, {"sts"});
  EXPECT_EQ(r.status, kCheckIncomplete);
  EXPECT_EQ(
      r.out,
      pvtest::as_output(
          "pvcheck: dtapprbl/dtubhver sedang dijalankan di terminal lain (.LOCK); tidak ada tabel "
          "yang diperiksa\n"));
  ASSERT_TRUE(unlock_range(fd, 1, 1));

  ASSERT_EQ(lock_range(fd, 150, 1), LockResult::kLocked);
  r = check(demo_, {"sts"});
  EXPECT_EQ(r.status, kCheckIncomplete);
  EXPECT_EQ(r.out,
            pvtest::as_output(
                "pvcheck: Program run sedang jalan, harap dimatikan dulu (.LOCK); tidak ada tabel "
                "yang diperiksa\n"));
  ASSERT_TRUE(unlock_range(fd, 150, 1));

  // The check's own locks are gone when it ends.
  r = check(demo_, {"sts"});
  EXPECT_EQ(r.status, kCheckClean);
  EXPECT_EQ(lock_range(fd, 1, 201), LockResult::kLocked);
  close_handle(fd);
}

// A user who may only read, in a folder it may not write to: the check runs all the same, its
// report on standard output alone, and standard error says that pvcheck.out was not written.
// The folder's .LOCK, which that user may not write either, is looked at through a handle for
// reading and still refuses the check while a repair holds it.
TEST_F(PvcheckTest, AUserWhoMayOnlyReadChecksAllTheSame) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no owner for this test to keep";
#endif
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is missing";
  if (!running_as_superuser()) GTEST_SKIP() << "needs root to run the check as another user";
  repair(demo_);
  write_bytes(demo_ + "/.LOCK", {});
  fs::remove(demo_ + "/pvcheck.out");
  // Everything stays root's: readable for all, writable for nobody else.
  fs::permissions(dir_, static_cast<fs::perms>(0755));
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    fs::permissions(e.path(), static_cast<fs::perms>(e.is_directory() ? 0755 : 0644));
  }
  const auto as_reader = [this] {
    std::fflush(stdout);
    ProgramSetup setup;
    setup.folder = demo_;
    const ProgramEnd end =
        run_and_capture({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                         pvtest::program_file("pvcheck"), "all"},
                        setup);
    CheckRun r;
    if (end.started && end.signal == 0) r.status = end.status;
    r.out = end.out;
    r.err = end.err;
    return r;
  };
  CheckRun r = as_reader();
  if (r.status == 126 || r.status == 127) GTEST_SKIP() << "the other user cannot run pvcheck here";
  EXPECT_EQ(r.status, kCheckClean) << r.out << r.err;
  EXPECT_NE(r.out.find("Hasil pvcheck: 9 tabel diperiksa, 9 OK"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "pvcheck: pvcheck.out tidak ditulis: Permission denied; laporan hanya di layar\n");
  EXPECT_FALSE(fs::exists(demo_ + "/pvcheck.out"));

  const int fd = open_read_write(demo_ + "/.LOCK");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lock_range(fd, 1, 1), LockResult::kLocked);
  r = as_reader();
  EXPECT_EQ(r.status, kCheckIncomplete);
  EXPECT_EQ(
      r.out,
      "pvcheck: dtapprbl/dtubhver sedang dijalankan di terminal lain (.LOCK); tidak ada tabel "
      "yang diperiksa\n");
  close_handle(fd);
}

// A check started from another folder than the repair's or the application's: it looks for
// .LOCK in the folder it starts in, the data folder and the program folder, refuses while any
// of them is held, names the one held, and makes none.
TEST_F(PvcheckTest, RefusesWhereverTheRepairOrTheApplicationLocks) {
  for (const char* f : {"prog", "elsewhere"}) fs::create_directory(dir_ + "/" + f);
  const std::vector<std::string> args = {"-d../demo", "-j../prog", "sts"};
  const std::string repair_runs = "dtapprbl/dtubhver sedang dijalankan di terminal lain";
  const std::string application_runs = "Program run sedang jalan, harap dimatikan dulu";
  struct Held {
    const char* folder;  // where the .LOCK is held
    int64_t byte;        // 1: a repair; 2 to 201: an application program
    std::string why;
    const char* named;  // the .LOCK as the check names it
  };
  for (const Held& h : std::vector<Held>{{"elsewhere", 1, repair_runs, ".LOCK"},
                                         {"demo", 1, repair_runs, "../demo/.LOCK"},
                                         {"prog", 1, repair_runs, "../prog/.LOCK"},
                                         {"demo", 150, application_runs, "../demo/.LOCK"},
                                         {"prog", 2, application_runs, "../prog/.LOCK"},
                                         {"elsewhere", 201, application_runs, ".LOCK"}}) {
    SCOPED_TRACE(std::string(h.folder) + " byte " + std::to_string(h.byte));
    const std::string lock = dir_ + "/" + h.folder + "/.LOCK";
    write_bytes(lock, {});
    const int fd = open_read_write(lock);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lock_range(fd, h.byte, 1), LockResult::kLocked);
    const CheckRun r = run_pvcheck(dir_ + "/elsewhere", args);
    EXPECT_EQ(r.status, kCheckIncomplete);
    EXPECT_EQ(r.out, pvtest::as_output("pvcheck: " + h.why + " (" + h.named +
                                       "); tidak ada tabel yang diperiksa\n"));
    close_handle(fd);
    fs::remove(lock);
    for (const char* f : {"demo", "prog", "elsewhere"}) {
      EXPECT_FALSE(fs::exists(dir_ + "/" + f + "/.LOCK")) << f;
    }
  }

  // Unheld locks in every place let the check run, also where two places are one folder: the
  // check's own locks in one .LOCK never refuse each other.
  for (const char* f : {"demo", "prog", "elsewhere"}) write_bytes(dir_ + "/" + f + "/.LOCK", {});
  EXPECT_EQ(run_pvcheck(dir_ + "/elsewhere", args).status, kCheckClean);
  const CheckRun same = check(demo_, {"-d.", "-j.", "sts"});
  EXPECT_EQ(same.status, kCheckClean) << same.out;
}

// A table with many problems shows 20 of them and a line that counts the rest; --all shows
// every one, in the same order. Notes are bounded the same way, by their own count.
TEST_F(PvcheckTest, ReportIsBoundedPerTable) {
  const uint32_t first = first_record_position(128);
  const Bytes pristine = read_bytes(large_ + "/lar.dat");
  patch(large_ + "/lar.dat", [&](Bytes& b) {
    for (uint32_t i = 0; i < 30; ++i) b[first + 128 * i] = kDeletedMark;
  });
  const CheckRun every = check(large_, {"--all", "lar"});
  EXPECT_EQ(every.status, kCheckProblems);
  const std::vector<std::string> all = lines_of(every.out);
  ASSERT_GT(all.size(), 22u);
  const size_t total = all.size() - 2;
  const CheckRun some = check(large_, {"lar"});
  EXPECT_EQ(some.status, kCheckProblems);
  const std::vector<std::string> shown = lines_of(some.out);
  ASSERT_EQ(shown.size(), 23u) << some.out;
  EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + 20, all.begin()));
  EXPECT_EQ(shown[20],
            "lar: ... dan " + std::to_string(total - 20) + " masalah lain (lihat --all)");
  EXPECT_EQ(shown[21], "lar: " + std::to_string(total) + " masalah; perbaiki dengan: dtapprbl lar");
  EXPECT_EQ(shown[21], all[total]);

  // Records 1 to 25 made copies of record 0: the repair refuses their keys in the unique index.
  write_bytes(large_ + "/lar.dat", pristine);
  patch(large_ + "/lar.dat", [&](Bytes& b) {
    for (uint32_t i = 1; i <= 25; ++i) std::copy_n(&b[first], 128, &b[first + 128 * i]);
  });
  const std::multiset<std::string> refused =
      bracketed_keys(repair(large_, {"lar"}), "Index Duplikat untuk rekord");
  ASSERT_EQ(refused.size(), 25u);
  const CheckRun notes = check(large_, {"lar"});
  EXPECT_EQ(notes.status, kCheckClean) << notes.out;
  const std::vector<std::string> noted = lines_of(notes.out);
  ASSERT_EQ(noted.size(), 23u) << notes.out;
  EXPECT_EQ(noted[20], "lar: ... dan 5 catatan lain (lihat --all)");
  EXPECT_EQ(noted[21], "lar: OK, 25 kunci duplikat ditolak");
  const CheckRun all_notes = check(large_, {"--all", "lar"});
  EXPECT_EQ(all_notes.status, kCheckClean);
  EXPECT_EQ(bracketed_keys(all_notes.out, "unik menolak kunci"), refused);
}

// A mistake on the command line: status 2, the mistake and the usage on standard error,
// nothing on standard output, no report file. Help and version: status 0.
TEST_F(PvcheckTest, HelpVersionAndUsage) {
  CheckRun r = run_pvcheck(demo_, {"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, pvtest::as_output("pvcheck: Versi: V15.05.28 (pranvel-tools 15.05.28)\n"));
  r = run_pvcheck(demo_, {"sts", "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, pvtest::as_output("pvcheck: Versi: V15.05.28 (pranvel-tools 15.05.28)\n"));
  for (const char* help : {"-h", "--help"}) {
    r = run_pvcheck(demo_, {help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.out.rfind("pvcheck V15.05.28 - memeriksa tabel Pranvel", 0), 0u) << r.out;
    for (const char* option : {"--all", "--strict", "--json", "-q", "-d", "-j"}) {
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(r.err, "");
  }

  const std::string usage = "Cara memakai: pvcheck [-q] [--quick] [--stats] [--all] [--strict] ";
  const std::vector<std::pair<std::vector<std::string>, std::string>> mistakes = {
      {{}, "pvcheck: tidak ada tabel yang disebut"},
      {{"-q", "--all"}, "pvcheck: tidak ada tabel yang disebut"},
      {{"-c", "sts"}, "pvcheck: option -c tidak dikenal"},
      {{"--alles", "sts"}, "pvcheck: option --alles tidak dikenal"},
      {{"sts", "--all=ya"}, "pvcheck: option --all tidak mengambil nilai"},
      {{"sts", "-qq"}, "pvcheck: option -qq tidak dikenal"},
      {{"-j123456789012345678901", "sts"}, "pvcheck: Nama direktori max 20 karakter"},
      {{"-d12345678901234567890123456789012", "sts"},
       "pvcheck: Nama direktori data max 31 karakter"},
  };
  for (const auto& [args, why] : mistakes) {
    SCOPED_TRACE(why);
    r = run_pvcheck(demo_, args);
    EXPECT_EQ(r.status, kCheckIncomplete);
    EXPECT_EQ(r.out, pvtest::as_output(""));
    EXPECT_EQ(r.err.rfind(why + ". " + usage, 0), 0u) << r.err;
  }
  EXPECT_FALSE(fs::exists(demo_ + "/" + kCheckReportFile));

  // Options stand before or after the tables.
  const CheckRun before = run_pvcheck(demo_, {"-q", "sts"});
  const CheckRun after = run_pvcheck(demo_, {"sts", "-q"});
  EXPECT_EQ(after.status, kCheckClean);
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(lines_of(after.out).size(), 2u) << after.out;
}

}  // namespace

namespace {

// The leaves of a JSON document as a strict parser reads it (python3's json module, which
// takes the text as ASCII): "path" -> value, the path of member names and element numbers
// after "/", each string as its characters written back as Latin-1 bytes in quotes, any other
// value as JSON writes it; each array also as "path#" -> its length.
using JsonLeaves = std::map<std::string, std::string>;

JsonLeaves parsed_json(const std::string& folder, const std::string& text) {
  static const char* const kScript =
      "import json, sys\n"
      "def out(path, text):\n"
      "    sys.stdout.buffer.write(path.encode('latin-1') + b'\\t' + text + b'\\n')\n"
      "def walk(path, v):\n"
      "    if isinstance(v, dict):\n"
      "        for k, x in v.items(): walk(path + '/' + k, x)\n"
      "    elif isinstance(v, list):\n"
      "        out(path + '#', str(len(v)).encode())\n"
      "        for i, x in enumerate(v): walk(path + '/' + str(i), x)\n"
      "    elif isinstance(v, str):\n"
      "        out(path, b'\"' + v.encode('latin-1') + b'\"')\n"
      "    else:\n"
      "        out(path, json.dumps(v).encode())\n"
      "with open(sys.argv[1], 'rb') as f:\n"
      "    walk('', json.loads(f.read().decode('ascii')))\n";
  const std::string file = folder + "/document.json";
  write_bytes(file, Bytes(text.begin(), text.end()));
  const ProgramEnd end = run_and_capture({"python3", "-c", kScript, file});
  fs::remove(file);
  JsonLeaves leaves;
  EXPECT_TRUE(end.started && end.status == 0) << end.err << "\n" << text;
  for (size_t at = 0; at < end.out.size();) {
    const size_t next = std::min(end.out.find('\n', at), end.out.size());
    const std::string line = end.out.substr(at, next - at);
    const size_t tab = line.find('\t');
    leaves[line.substr(0, tab)] = line.substr(tab + 1);
    at = next + 1;
  }
  return leaves;
}

std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// The value of a leaf as a string without its quotes, "" when it is no string.
std::string string_at(const JsonLeaves& j, const std::string& path) {
  const auto it = j.find(path);
  if (it == j.end() || it->second.size() < 2 || it->second[0] != '"') return "";
  return it->second.substr(1, it->second.size() - 2);
}

size_t count_at(const JsonLeaves& j, const std::string& path) {
  const auto it = j.find(path + "#");
  return it == j.end() ? 0 : std::stoul(it->second);
}

std::string at(const JsonLeaves& j, const std::string& path) {
  const auto it = j.find(path);
  return it == j.end() ? "<missing>" : it->second;
}

// The report's problem and note lines, rebuilt from the document's findings of one kind.
std::vector<std::string> finding_lines(const JsonLeaves& j, const std::string& table_path,
                                       const std::string& kind) {
  const std::string name = string_at(j, table_path + "/name");
  std::vector<std::string> lines;
  const size_t kept = count_at(j, table_path + "/" + kind);
  for (size_t i = 0; i < kept; ++i) {
    const std::string p = table_path + "/" + kind + "/" + std::to_string(i);
    lines.push_back(name + ": " + string_at(j, p + "/file") + " posisi " + at(j, p + "/position") +
                    ": " + (kind == "notes" ? "catatan: " : "") + string_at(j, p + "/message"));
  }
  const size_t total =
      std::stoul(at(j, table_path + "/" + (kind == "notes" ? "note_count" : "problem_count")));
  if (total > kept) {
    lines.push_back(name + ": ... dan " + std::to_string(total - kept) + " " +
                    (kind == "notes" ? "catatan" : "masalah") + " lain (lihat --all)");
  }
  return lines;
}

}  // namespace

class PvcheckJsonTest : public PvcheckTest {
 protected:
  // Runs pvcheck with the arguments, once as it is and once with --json: the same exit status,
  // pvcheck.out of the second run holds the lines of the first, standard output the document
  // alone; and the document says what the lines say. Returns the document's leaves.
  JsonLeaves same_as_the_lines(const std::string& folder, std::vector<std::string> args) {
    const CheckRun lines = check(folder, args);
    args.push_back("--json");
    const CheckRun json = run_pvcheck(folder, args);
    EXPECT_EQ(json.status, lines.status);
    EXPECT_EQ(read_text(folder + "/" + kCheckReportFile), lines.out);
    const JsonLeaves j = parsed_json(dir_, json.out);
    EXPECT_EQ(at(j, "/exit_status"), std::to_string(lines.status));
    EXPECT_EQ(string_at(j, "/program"), "pvcheck");
    const std::vector<std::string> report = lines_of(lines.out);
    if (at(j, "/error") != "null") {
      EXPECT_EQ(report, std::vector<std::string>{string_at(j, "/error")});
      EXPECT_EQ(count_at(j, "/tables"), 0u);
      return j;
    }
    // Line by line: the findings of each table, then its summary, which proposes the repair
    // the document names or says why it cannot be checked; the index figures; the run's count.
    size_t line = 0;
    const auto next = [&]() -> std::string {
      return line < report.size() ? report[line++] : "<no more lines>";
    };
    int tables[3] = {};
    for (size_t t = 0; t < count_at(j, "/tables"); ++t) {
      const std::string p = "/tables/" + std::to_string(t);
      const std::string name = string_at(j, p + "/name");
      const std::string status = string_at(j, p + "/status");
      SCOPED_TRACE(name);
      if (status == "not_checked") {
        ++tables[2];
        EXPECT_EQ(next(), name + ": tidak bisa diperiksa: " + string_at(j, p + "/reason"));
        continue;
      }
      ++tables[status == "clean" ? 0 : 1];
      EXPECT_TRUE(status == "clean" || status == "damaged") << status;
      for (const std::string kind : {"problems", "notes"}) {
        for (const std::string& want : finding_lines(j, p, kind)) EXPECT_EQ(next(), want);
      }
      const std::string summary = next();
      EXPECT_TRUE(summary.starts_with(name + ": ")) << summary;
      EXPECT_EQ(summary.starts_with(name + ": OK"), status == "clean") << summary;
      const std::string command = at(j, p + "/repair_command");
      if (command != "null") {
        EXPECT_TRUE(summary.ends_with("; perbaiki dengan: " + string_at(j, p + "/repair_command")))
            << summary;
      } else if (at(j, p + "/repair_refusal") != "null") {
        EXPECT_TRUE(summary.ends_with("; " + string_at(j, p + "/repair_refusal"))) << summary;
      } else {
        EXPECT_EQ(summary.find("dtapprbl"), std::string::npos) << summary;
      }
      const size_t indexes = count_at(j, p + "/indexes");
      if (indexes > 0) {
        EXPECT_TRUE(next().starts_with("  index")) << "the heading";
      }
      for (size_t i = 0; i < indexes; ++i) {
        const std::string x = p + "/indexes/" + std::to_string(i);
        int number = -1, levels = -1, key_length = -1;
        long long nodes = -1, entries = -1;
        double fill = -1;
        const std::string stats = next();
        EXPECT_EQ(std::sscanf(stats.c_str(), " %d (%*[^)]) %d %lld %lld %lf%% %d", &number, &levels,
                              &nodes, &entries, &fill, &key_length),
                  6)
            << stats;
        EXPECT_EQ(at(j, x + "/number"), std::to_string(number));
        EXPECT_EQ(at(j, x + "/levels"), std::to_string(levels));
        EXPECT_EQ(at(j, x + "/nodes"), std::to_string(nodes));
        EXPECT_EQ(at(j, x + "/entries"), std::to_string(entries));
        EXPECT_EQ(at(j, x + "/key_length"), std::to_string(key_length));
        EXPECT_NEAR(std::stod(at(j, x + "/fill_percent")), fill, 0.05);
      }
    }
    EXPECT_EQ(next(),
              fmt_summary(tables[0] + tables[1] + tables[2], tables[0], tables[1], tables[2]));
    EXPECT_EQ(line, report.size()) << lines.out;
    EXPECT_EQ(at(j, "/summary/tables"), std::to_string(tables[0] + tables[1] + tables[2]));
    EXPECT_EQ(at(j, "/summary/clean"), std::to_string(tables[0]));
    EXPECT_EQ(at(j, "/summary/damaged"), std::to_string(tables[1]));
    EXPECT_EQ(at(j, "/summary/not_checked"), std::to_string(tables[2]));
    return j;
  }

  static std::string fmt_summary(int all, int clean, int damaged, int unchecked) {
    return "Hasil pvcheck: " + std::to_string(all) + " tabel diperiksa, " + std::to_string(clean) +
           " OK, " + std::to_string(damaged) + " bermasalah, " + std::to_string(unchecked) +
           " tidak bisa diperiksa";
  }
};

// The document and the lines agree on clean tables, on each kind of damage, on what cannot be
// checked, on a run that checks nothing, and with the options that shape the report.
TEST_F(PvcheckJsonTest, TheDocumentSaysWhatTheLinesSay) {
#ifdef _WIN32
  GTEST_SKIP() << "the document is read by python3's json module, which Wine does not run";
#endif
  struct Case {
    std::string name;
    std::string damage;  // a damage of the table above, or "" for none
    std::function<void(const std::string& folder)> change;
    std::vector<std::string> args;
    std::string table_status;  // of the first table
  };
  const Case cases[] = {
      {"clean, with refused duplicates", "", nullptr, {"all"}, "clean"},
      {"damaged index", "IndexKeyChanged", nullptr, {"pelgn", "sts"}, "damaged"},
      {"damaged data header", "WrongActiveCount", nullptr, {"pelgn"}, "damaged"},
      {"missing index file", "IndexFileMissing", nullptr, {"pelgn"}, "damaged"},
      {"damage the repair refuses", "TableStoredAsOpen", nullptr, {"memo"}, "damaged"},
      {"missing data file",
       "",
       [](const std::string& f) { fs::remove(f + "/usr.dat"); },
       {"usr", "nothere", "msg"},
       "not_checked"},
      {"strict", "", nullptr, {"--strict", "dupkunci"}, "damaged"},
      {"statistics", "", nullptr, {"--stats", "pelgn", "memo", "dupkunci"}, "clean"},
      {"bounded",
       "",
       [](const std::string& f) {
         patch(f + "/pelgn.dat", [](Bytes& b) {
           for (int i = 0; i < 12; ++i) b[pel(i)] = kDeletedMark;
         });
         fs::remove(f + "/barang.idx");
       },
       {"pelgn", "barang"},
       "damaged"},
      {"bound lifted",
       "",
       [](const std::string& f) {
         patch(f + "/pelgn.dat", [](Bytes& b) {
           for (int i = 0; i < 12; ++i) b[pel(i)] = kDeletedMark;
         });
       },
       {"--all", "pelgn"},
       "damaged"},
      {"locked", "", [](const std::string& f) { write_bytes(f + "/.LOCK", {}); }, {"all"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + "/" + std::to_string(&c - cases);
    fs::copy(demo_, folder, fs::copy_options::recursive);
    if (!c.damage.empty()) damage_named(c.damage).change(folder);
    if (c.change) c.change(folder);
    int fd = -1;
    if (c.name == "locked") {
      fd = open_read_write(folder + "/.LOCK");
      ASSERT_EQ(lock_range(fd, 1, 1), LockResult::kLocked);
    }
    const JsonLeaves j = same_as_the_lines(folder, c.args);
    if (fd >= 0) {
      close_handle(fd);
      EXPECT_EQ(at(j, "/exit_status"), "2");
      EXPECT_NE(at(j, "/error"), "null");
      continue;
    }
    EXPECT_EQ(string_at(j, "/tables/0/status"), c.table_status);
    if (c.name.starts_with("bound")) {
      EXPECT_EQ(count_at(j, "/tables/0/problems") < std::stoul(at(j, "/tables/0/problem_count")),
                c.name == "bounded");
    }
  }
}

// Every table name, key and folder gives valid JSON that reads back as the bytes it names:
// quotes, backslashes, control characters and bytes above 127. A key that does not print is
// given in hex.
TEST_F(PvcheckJsonTest, NamesKeysAndFoldersOfAnyBytes) {
#ifdef _WIN32
  GTEST_SKIP() << "the document is read by python3's json module, which Wine does not run";
#endif
  // Two pairs of records of dupkunci share a key that the repair refuses once each: one that
  // prints, with a quote and a backslash, and one with a byte above 127.
  const std::string printable = "a\"b\\c ";
  const std::string unprintable = "\"\\\xE9x\x01 ";
  const std::string folder_name = "T\"o\\k\xE9";
  const std::string folder = dir_ + "/" + folder_name;
  fs::copy(demo_, folder, fs::copy_options::recursive);
  patch(folder + "/dupkunci.dat", [&](Bytes& b) {
    for (uint32_t pos : {132u, 144u}) std::copy(unprintable.begin(), unprintable.end(), &b[pos]);
    for (uint32_t pos : {156u, 168u}) std::copy(printable.begin(), printable.end(), &b[pos]);
  });
  repair(folder, {"dupkunci"});
  patch(folder + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrActiveCount], 10); });
  const std::string odd_table = "q\"t\\\xE9\x01";
  const JsonLeaves j =
      same_as_the_lines(dir_, {"-d" + folder_name, "dupkunci", "pelgn", odd_table});

  EXPECT_EQ(at(j, "/tables/0/name"), quoted(odd_table));
  EXPECT_EQ(at(j, "/tables/0/status"), quoted("not_checked"));
  EXPECT_EQ(at(j, "/tables/1/name"), quoted("dupkunci"));
  ASSERT_EQ(count_at(j, "/tables/1/notes"), 3u);
  std::map<std::string, std::string> keys;  // key or key_hex -> index name
  for (int i = 0; i < 3; ++i) {
    const std::string p = "/tables/1/notes/" + std::to_string(i);
    EXPECT_EQ(at(j, p + "/index"), "0");
    const std::string key = at(j, p + "/key") == "null" ? "hex " + string_at(j, p + "/key_hex")
                                                        : string_at(j, p + "/key");
    keys[key] = string_at(j, p + "/index_name");
  }
  EXPECT_EQ(keys, (std::map<std::string, std::string>{{printable, "dup_kode"},
                                                      {"hex 225CE9780120", "dup_kode"},
                                                      {"K02   ", "dup_kode"}}));
  // The proposed repair names the folder exactly as the lines do, and is the shell's word.
  EXPECT_EQ(string_at(j, "/tables/2/repair_command"), "dtapprbl '-d" + folder_name + "' pelgn");
}
