/*
 * Runs the built pvmkdb as a separate process and checks what it wrote against demo_tables() and
 * large_table(), the same descriptions the writer uses. Each check reads the files back through a
 * different layer: raw bytes and decoded headers, the dictionary reader (pst_restore,
 * DT_OPNCRTIFIL), the record engine (FILOPEN, RECREAD, VRECREAD) and the file-set layer (OPNSET).
 * The fixture empties the dictionary before and after each test. Several tests change the current
 * directory into the written folder so that bare table file names open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "dictionary/dictionary.h"
#include "engine/engine.h"
#include "engine/test_support.h"
#include "platform/testing.h"
#include "runtime/runtime.h"
#include "tests/line_ends.h"
#include "tests/program_dir.h"
#include "tools/mkdb.h"

namespace {

using Bytes = std::vector<uint8_t>;

// status stays -1 when the program did not start or was ended by a signal, so such a run never
// matches an expected exit status.
struct RunResult {
  int status = -1;
  std::string err;
};

// Runs the built pvmkdb with the arguments, separated by spaces (test-made paths hold none).
RunResult pvmkdb(const std::string& args) {
  // argv[0] is the path of the built program; the words of args follow it one by one.
  std::vector<std::string> argv = {pvtest::program_file("pvmkdb")};
  std::istringstream words(args);
  for (std::string word; words >> word;) argv.push_back(word);
  const ProgramEnd end = run_and_capture(argv);
  RunResult r;
  if (end.started && end.signal == 0) r.status = end.status;
  r.err = end.err;
  return r;
}

// The engine fixture (fresh engine, scratch folder as the current directory, process ends
// turned into exceptions) with the dictionary emptied around each test.
class PvmkdbTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    pst_release();
  }
  void TearDown() override {
    // CLSISAM runs before the dictionary is released, so files a test left open are closed while
    // their dictionary entries still exist.
    CLSISAM();
    pst_release();
    EngineTest::TearDown();
  }
  // Reads the folder's dictionary and every table structure through the dictionary layer.
  void restore(const std::string& folder, bool structures = true) {
    // pst_restore reads posting.str from run_context().data_dir; with structures false the test
    // gets only the catalog, and no table structure has been read yet.
    run_context().data_dir = folder;
    ASSERT_EQ(pst_restore(0), 0);
    if (!structures) return;
    for (IFIL& e : dictionary().catalog) ASSERT_EQ(DT_OPNCRTIFIL(e), 0) << e.tblname;
  }
};

const SampleTable& demo_table(const std::vector<SampleTable>& tables, const std::string& name) {
  for (const SampleTable& t : tables) {
    if (t.entry.tblname == name) return t;
  }
  throw std::runtime_error("no table " + name);
}

TEST_F(PvmkdbTest, DemoDictionaryAndStructuresReadBackToTheSameBytes) {
  ASSERT_EQ(pvmkdb("demo db").status, 0);
  const std::vector<SampleTable> tables = demo_tables();
  restore("db", false);
  Dictionary& d = dictionary();
  ASSERT_EQ(d.catalog.size(), tables.size());
  // posting_image re-encodes what was read, so equal bytes mean the reader lost nothing the writer
  // put in.
  EXPECT_EQ(posting_image(d.catalog, d.fields, d.stamp16, d.stamp32), read_file("db/posting.str"));
  for (IFIL& e : d.catalog) ASSERT_EQ(DT_OPNCRTIFIL(e), 0) << e.tblname;
  // File numbers follow one another; what was read writes back to the same bytes.
  int16_t next = 0;
  std::vector<DODA> all_fields;
  for (size_t i = 0; i < tables.size(); ++i) {
    const IFIL& e = d.catalog[i];
    const SampleTable& t = tables[i];
    EXPECT_EQ(e.tblname, t.entry.tblname);
    EXPECT_EQ(e.datfilno, next);
    EXPECT_EQ(e.reclen, t.entry.reclen);
    EXPECT_EQ(e.noofidx, static_cast<int16_t>(t.indexes.size()));
    // -1 here means no file has been opened for the entry yet.
    EXPECT_EQ(e.tfilno, -1);
    EXPECT_EQ(e.pidx, t.indexes) << e.tblname;
    EXPECT_EQ(e.pdoda, t.fields) << e.tblname;
    EXPECT_EQ(table_str_image(e.pidx, e.pdoda), read_file("db/" + e.tblname + ".str")) << e.tblname;
    next = static_cast<int16_t>(next + e.noofidx + 1);
    all_fields.insert(all_fields.end(), t.fields.begin(), t.fields.end());
  }
  EXPECT_EQ(d.total_files, next);
  EXPECT_EQ(d.fields, all_fields);
  // No index file is written: the repair builds them.
  for (const auto& entry : std::filesystem::directory_iterator("db")) {
    EXPECT_NE(entry.path().extension(), ".idx") << entry.path();
  }
}

// Checks the demo description itself, without running pvmkdb.
TEST_F(PvmkdbTest, DemoCoversTheKeyKindsAndTables) {
  const std::vector<SampleTable> tables = demo_tables();
  std::set<int> keytypes, kinds, index_counts;
  bool null_key = false, variable = false;
  for (const SampleTable& t : tables) {
    // Counts are capped at 2, so the expected set {0, 1, 2} means one table has no index, one has
    // exactly one and one has two or more.
    index_counts.insert(std::min<int>(static_cast<int>(t.indexes.size()), 2));
    variable = variable || (t.entry.datmode & kModeVariable);
    for (const IIDX& x : t.indexes) {
      keytypes.insert(x.ikeytype);
      null_key = null_key || x.inullflag == 1;
      for (const ISEG& s : x.pseg) {
        kinds.insert(s.segkind & kSegKindMask);
        // Text and upper-case text segments are left out of the field check; every other segment
        // must match some field's offset and size.
        if ((s.segkind & kSegKindMask) == kSegText || (s.segkind & kSegKindMask) == kSegTextUpper) {
          continue;
        }
        // A segment over a record field covers that field exactly.
        EXPECT_TRUE(std::any_of(t.fields.begin(), t.fields.end(), [&](const DODA& f) {
          return f.foffset == s.segpos && f.fsize == s.seglen;
        })) << x.iname;
      }
    }
  }
  for (int k : {0, 4, 8, 12, 1}) EXPECT_TRUE(keytypes.count(k)) << "key type " << k;
  for (int k : {0, 2, 3, 8, 9}) EXPECT_TRUE(kinds.count(k)) << "segment kind " << k;
  EXPECT_EQ(index_counts, (std::set<int>{0, 1, 2}));
  EXPECT_TRUE(null_key);
  EXPECT_TRUE(variable);
  for (const char* control : {"sts", "msg", "usr"}) {
    EXPECT_NO_THROW(demo_table(tables, control)) << control;
  }
}

// Every fixed-length data file: the header, the records as made, the deleted chain as a
// stack of the deleted records, and the serial numbers.
TEST_F(PvmkdbTest, DemoFixedLengthDataFiles) {
  ASSERT_EQ(pvmkdb("demo db").status, 0);
  std::filesystem::current_path("db");
  // current_path("db") makes the bare name t.entry.tblname + ".dat" open in FILOPEN.
  ASSERT_EQ(INTISAM(8, 1, 8), 0);
  for (const SampleTable& t : demo_tables()) {
    if (t.entry.datmode & kModeVariable) continue;
    SCOPED_TRACE(t.entry.tblname);
    const std::string name = t.entry.tblname + ".dat";
    const uint16_t len = t.entry.reclen;
    // Record i starts at first + len * i; the deleted-chain and read loops both use this.
    const uint32_t first = first_record_position(len);
    const Bytes bytes = read_file(name);
    FileHeader h{};
    decode_header(bytes.data(), h);
    EXPECT_EQ(h.version, kEngineVersion);
    EXPECT_EQ(h.node_size, 0);
    EXPECT_EQ(h.record_length, len);
    EXPECT_EQ(h.extension_size, t.entry.datextsiz);
    EXPECT_EQ(h.file_mode, t.entry.datmode);
    EXPECT_EQ(h.file_type, kTypeFixedData);
    EXPECT_EQ(h.update_flag, 0);
    EXPECT_EQ(h.duplicate_flag, 1);
    EXPECT_EQ(h.key_length, 0);
    EXPECT_EQ(h.member_count, 0);
    EXPECT_EQ(h.active_count, t.records - static_cast<int>(t.deleted.size()));
    EXPECT_EQ(h.serial_number, static_cast<uint32_t>(t.records));
    // Logical end is the last byte of the last record: for the large table, 128 + 128 * 1001 - 1 =
    // 128255.
    EXPECT_EQ(h.logical_end, static_cast<int32_t>(first + uint32_t{len} * t.records) - 1);
    // The file holds physical_end + 1 bytes, and every byte past the logical end must be 0xFF.
    ASSERT_EQ(static_cast<int64_t>(bytes.size()), int64_t{h.physical_end} + 1);
    for (size_t b = static_cast<size_t>(h.logical_end) + 1; b < bytes.size(); ++b) {
      ASSERT_EQ(bytes[b], 0xFF) << "growth ahead of need at " << b;
    }
    // The chain runs from the last deleted record back to the first.
    uint32_t p = h.deleted_head;
    // t.deleted is walked backwards because the last record deleted is at the head; each deleted
    // record holds the kDeletedMark byte and a link at kDeletedLink, and the chain must end in 0
    // exactly after the last entry.
    for (auto it = t.deleted.rbegin(); it != t.deleted.rend(); ++it) {
      ASSERT_EQ(p, first + uint32_t{len} * static_cast<uint32_t>(*it));
      ASSERT_EQ(bytes[p], kDeletedMark);
      p = get32(&bytes[p + kDeletedLink]);
    }
    EXPECT_EQ(p, 0u);
    // Active records read through the engine as they were made, serial numbers filled in.
    ASSERT_EQ(FILOPEN(0, name.c_str(), t.entry.datmode), 0);
    std::vector<uint8_t> rec(len);
    for (int i = 0; i < t.records; ++i) {
      if (std::count(t.deleted.begin(), t.deleted.end(), i)) continue;
      ASSERT_EQ(RECREAD(0, first + uint32_t{len} * static_cast<uint32_t>(i), rec.data()), 0);
      std::vector<uint8_t> expected = t.record(i);
      // serial_field is 1 + the offset, hence the - 1u; record i must carry serial number i + 1,
      // and the four bytes read are then copied into expected so that the rest of the record is
      // compared byte for byte.
      if (t.serial_field != 0) {
        EXPECT_EQ(read_serial(rec, t.serial_field), static_cast<uint32_t>(i + 1));
        std::copy_n(&rec[t.serial_field - 1u], 4, &expected[t.serial_field - 1u]);
      }
      EXPECT_NE(rec[0], kDeletedMark) << i;
      EXPECT_EQ(rec, expected) << i;
    }
    ASSERT_EQ(CLSFIL(0, t.entry.datmode), 0);
  }
}

// The variable-length file is checked in two passes: header fields from the raw bytes, then each
// area through the engine.
TEST_F(PvmkdbTest, DemoVariableLengthDataFile) {
  ASSERT_EQ(pvmkdb("demo db").status, 0);
  const std::vector<SampleTable> tables = demo_tables();
  const SampleTable& t = demo_table(tables, "memo");
  const Bytes bytes = read_file("db/memo.dat");
  FileHeader h{};
  decode_header(bytes.data(), h);
  EXPECT_EQ(h.version, kEngineVersion);
  // 256 is kSampleVarNodeSize.
  EXPECT_EQ(h.node_size, 256);
  EXPECT_EQ(h.record_length, t.entry.reclen);
  EXPECT_EQ(h.file_type, kTypeVariableData);
  EXPECT_EQ(h.file_mode & kModeVariable, kModeVariable);
  EXPECT_EQ(h.key_length, 6);
  EXPECT_EQ(h.bytes_per_node, 242);
  EXPECT_EQ(h.keys_per_nonleaf, 24);
  EXPECT_EQ(h.keys_per_leaf, 40);
  EXPECT_EQ(h.key_bytes_per_leaf, 234);
  EXPECT_EQ(h.root, 0u);
  EXPECT_EQ(h.active_count, t.records - static_cast<int>(t.deleted.size()));
  // Unlike the fixed-length files, the file ends exactly at the logical end.
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), int64_t{h.logical_end} + 1);

  std::filesystem::current_path("db");
  ASSERT_EQ(INTISAM(8, 1, 8), 0);
  ASSERT_EQ(FILOPEN(0, "memo.dat", t.entry.datmode), 0);
  // The areas follow one another from the node size on and end at the logical end.
  uint32_t p = 256 + kAreaHeaderSize;
  int free_areas = 0;
  for (int i = 0; i < t.records; ++i) {
    uint8_t area[kAreaHeaderSize];
    ASSERT_EQ(area_read(&engine().files[0], p, area), 0);
    // 1000 bytes is the buffer length passed to VRECLEN and VRECREAD.
    std::vector<uint8_t> rec(1000);
    const bool is_free = std::count(t.deleted.begin(), t.deleted.end(), i) != 0;
    if (is_free) {
      ++free_areas;
      EXPECT_EQ(get16(area + kAreaMark), kAreaFree) << i;
      // A free area reads as length 0, with the engine's error set to kErrEmptyRecord.
      EXPECT_EQ(VRECLEN(0, p, rec.data(), 1000), 0) << i;
      EXPECT_EQ(engine().error, kErrEmptyRecord) << i;
    } else {
      const std::vector<uint8_t> expected = t.record(i);
      EXPECT_EQ(get16(area + kAreaMark), kAreaActive) << i;
      ASSERT_EQ(VRECREAD(0, p, rec.data(), 1000), 0) << i;
      // Only the record's own length is compared; the rest of the 1000-byte buffer is cut off.
      rec.resize(expected.size());
      EXPECT_EQ(rec, expected) << i;
    }
    // The next area starts after this area's space plus one area header.
    p += get16(area + kAreaSpace) + kAreaHeaderSize;
  }
  EXPECT_EQ(free_areas, 2);
  // After the last area p is one header past the end, so p - kAreaHeaderSize must equal
  // logical_end + 1.
  EXPECT_EQ(int64_t{p} - int64_t{kAreaHeaderSize}, int64_t{h.logical_end} + 1);
}

// The keys of the demo: every description is accepted, no unique index holds a duplicate
// key except in the table named for it, and the null-key index leaves records out.
TEST_F(PvmkdbTest, DemoKeysAreUniqueWhereTheIndexSaysSo) {
  ASSERT_EQ(pvmkdb("demo db").status, 0);
  restore("db");
  std::filesystem::current_path("db");
  int null_keys = 0;
  for (IFIL& e : dictionary().catalog) {
    SCOPED_TRACE(e.tblname);
    if (e.datmode & kModeVariable) continue;
    // tables is rebuilt in each round and stays in scope while t refers into it.
    const std::vector<SampleTable> tables = demo_tables();
    const SampleTable& t = demo_table(tables, e.tblname);
    // tfilno is set to the data file number for as long as the file is open and put back to -1
    // once it is closed.
    e.tfilno = e.datfilno;
    ASSERT_EQ(FILOPEN(e.datfilno, (e.tblname + ".dat").c_str(), e.datmode), 0);
    const FileHeader h = engine().files[e.datfilno].hdr;
    for (int i = 0; i < e.noofidx; ++i) {
      // SETMEMBER builds the key description of index i; on refusal, key_description_refusal()
      // says why.
      ASSERT_EQ(SETMEMBER(i, e), 0) << i << " " << key_description_refusal();
      const IIDX& x = e.pidx[static_cast<size_t>(i)];
      std::set<Bytes, ByteOrder> keys;
      bool duplicate = false;
      std::vector<uint8_t> rec(e.reclen);
      // Every record slot from the first record to the logical end is visited, and deleted slots
      // are told apart by their first byte.
      for (uint32_t p = first_record_position(e.reclen); static_cast<int32_t>(p) <= h.logical_end;
           p += e.reclen) {
        ASSERT_EQ(RECREAD(e.datfilno, p, rec.data()), 0);
        if (rec[0] == kDeletedMark) continue;
        std::vector<uint8_t> key(static_cast<size_t>(x.ikeylen));
        // Index i's key description sits at file number datfilno + 1 + i, right after the data
        // file. key_build returning 0 means a null key, which is counted and not inserted; a
        // negative return fails the test.
        const int n = key_build(engine().key_desc[static_cast<size_t>(e.datfilno + 1 + i)], rec,
                                rec.size(), e.reclen, x.iallowdup == 1, p, key);
        ASSERT_GE(n, 0);
        if (n == 0) {
          ++null_keys;
          continue;
        }
        // insert returns false for a key already seen; duplicate stays true once set.
        duplicate = !keys.insert(key).second || duplicate;
      }
      // Every index of dupkunci must show a duplicate key and no index of any other table may.
      EXPECT_EQ(duplicate, e.tblname == "dupkunci") << x.iname;
    }
    // The engine must have taken the serial field from the table structure it read.
    EXPECT_EQ(engine().files[e.datfilno].serial_field, t.serial_field);
    ASSERT_EQ(CLSFIL(e.datfilno, e.datmode), 0);
    e.tfilno = -1;
  }
  EXPECT_GT(null_keys, 0);
}

TEST_F(PvmkdbTest, DemoOpensThroughTheFileSetLayer) {
  ASSERT_EQ(pvmkdb("demo db").status, 0);
  restore("db");
  std::filesystem::current_path("db");
  // The engine is set up with ten slots beyond the dictionary's file numbers.
  EXPECT_EQ(engine().slot_count, dictionary().total_files + 10);
  // Only the table without indexes opens: the others have no index file yet.
  for (IFIL& e : dictionary().catalog) {
    // Tables with indexes fail with kIsamIndexOpen because no index file has been written yet.
    EXPECT_EQ(OPNSET(e), e.noofidx == 0 ? 0 : kIsamIndexOpen) << e.tblname;
  }
  EXPECT_EQ(CLSISAM(), 0);
}

TEST_F(PvmkdbTest, RefusesToOverwriteAndBadArguments) {
  ASSERT_EQ(pvmkdb("demo db").status, 0);
  const Bytes before = read_file("db/sts.dat");
  // The second run stops at posting.str, the first file it would write, exits 1 and leaves the
  // earlier files as they were.
  const RunResult again = pvmkdb("demo db");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, pvtest::as_output("pvmkdb: file db/posting.str sudah ada\n"));
  EXPECT_EQ(read_file("db/sts.dat"), before);
  // Each of these is an argument mistake: nothing at all, demo without a folder, a missing
  // --records, a missing --table, a non-number, an unknown order, a negative count and --deleted
  // 0.
  for (const char* args :
       {"", "demo", "--table abc db", "--records 5 db", "--table abc --records x db",
        "--table abc --records 5 --order up db", "--table abc --records -1 db",
        "--table abc --records 5 --deleted 0 db"}) {
    EXPECT_EQ(pvmkdb(args).status, 2) << args;
  }
  // "a/b" has a valid length but '/' is not a letter or digit.
  const RunResult bad_name = pvmkdb("--table a/b --records 5 big");
  EXPECT_EQ(bad_name.status, 2);
  EXPECT_EQ(bad_name.err,
            pvtest::as_output("pvmkdb: nama tabel a/b harus 3 sampai 8 huruf atau angka\n"));
}

TEST_F(PvmkdbTest, LargeTableInEveryKeyOrder) {
  constexpr int kRecords = 1001;
  const struct {
    const char* option;
    KeyOrder order;
  } orders[] = {{"", KeyOrder::kRandom},
                {"--order sorted", KeyOrder::kSorted},
                {"--order reverse", KeyOrder::kReverse},
                {"--order organ-pipe", KeyOrder::kOrganPipe},
                {"--order shuffled", KeyOrder::kShuffled}};
  for (const auto& o : orders) {
    SCOPED_TRACE(o.option);
    // Each order gets its own folder, big0 to big4 by the enum value, because pvmkdb refuses to
    // write over an existing file.
    const std::string folder = std::string("big") + std::to_string(static_cast<int>(o.order));
    ASSERT_EQ(pvmkdb(std::string("--table besar --records 1001 ") + o.option + " " + folder).status,
              0);
    restore(folder);
    IFIL& e = dictionary().catalog.at(0);
    EXPECT_EQ(e.tblname, "besar");
    EXPECT_EQ(e.reclen, 128);
    ASSERT_EQ(e.noofidx, 3);
    // A unique 20-byte text key, a 24-byte text key of type 12 with duplicates, a signed
    // 4-byte integer.
    EXPECT_EQ(e.pidx[0].ikeylen, 20);
    EXPECT_EQ(e.pidx[0].iallowdup, 0);
    // The key length is 28, four more than the 24-byte text field.
    EXPECT_EQ(e.pidx[1].ikeylen, 28);
    EXPECT_EQ(e.pidx[1].ikeytype, 12);
    EXPECT_EQ(e.pidx[1].iallowdup, 1);
    EXPECT_EQ(e.pidx[2].pseg.at(0).segkind, kSegInteger);
    EXPECT_EQ(e.pidx[2].pseg.at(0).seglen, 4);

    const std::string path = folder + "/besar.dat";
    ASSERT_EQ(FILOPEN(0, path.c_str(), 0), 0);
    const FileHeader& h = engine().files[0].hdr;
    EXPECT_EQ(h.active_count, kRecords);
    EXPECT_EQ(h.deleted_head, 0u);
    EXPECT_EQ(h.logical_end, 128 + 128 * kRecords - 1);
    EXPECT_EQ(h.serial_number, static_cast<uint32_t>(kRecords));
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), h.logical_end + 1);
    std::vector<uint64_t> codes;
    std::map<std::string, int> groups;
    std::vector<uint8_t> rec(128);
    bool negative = false;
    for (int i = 0; i < kRecords; ++i) {
      // Record i of the large table starts at 128 + 128 * i, after a 128-byte first record
      // position.
      ASSERT_EQ(RECREAD(0, 128 + 128u * static_cast<uint32_t>(i), rec.data()), 0);
      ASSERT_EQ(rec, large_table("besar", kRecords, o.order).record(i));
      // Bytes 1 to 19 hold the unique code as decimal digits, bytes 20 to 43 the group text, which
      // must end in a blank, and byte 47 carries the integer's sign bit.
      codes.push_back(std::stoull(std::string(rec.begin() + 1, rec.begin() + 20)));
      const std::string group(rec.begin() + 20, rec.begin() + 44);
      EXPECT_EQ(group.back(), ' ');
      ++groups[group];
      negative = negative || (rec[47] & 0x80);
    }
    ASSERT_EQ(CLSFIL(0, 0), 0);
    // The unique key holds every number once, in the asked order.
    std::vector<uint64_t> sorted = codes;
    std::sort(sorted.begin(), sorted.end());
    // The sorted codes equal 0 to 1000, so every code appears once and no other value appears.
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i)], uint64_t(i));
    const auto peak = std::max_element(codes.begin(), codes.end());
    switch (o.order) {
      case KeyOrder::kSorted:
        EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
        break;
      case KeyOrder::kReverse:
        EXPECT_TRUE(std::is_sorted(codes.rbegin(), codes.rend()));
        break;
      case KeyOrder::kOrganPipe:
        // Organ-pipe order rises up to its peak at record 1001 / 2 = 500 and falls after it.
        EXPECT_TRUE(std::is_sorted(codes.begin(), peak + 1));
        EXPECT_TRUE(std::is_sorted(std::make_reverse_iterator(codes.end()),
                                   std::make_reverse_iterator(peak)));
        EXPECT_EQ(peak - codes.begin(), kRecords / 2);
        break;
      case KeyOrder::kRandom:
        EXPECT_FALSE(std::is_sorted(codes.begin(), codes.end()));
        EXPECT_FALSE(std::is_sorted(codes.rbegin(), codes.rend()));
        break;
      case KeyOrder::kShuffled: {
        EXPECT_FALSE(std::is_sorted(codes.begin(), codes.end()));
        EXPECT_FALSE(std::is_sorted(codes.rbegin(), codes.rend()));
        // Not a fixed stride modulo the count, as the random order is: the steps between
        // neighbours take hundreds of values.
        std::set<uint64_t> steps;
        for (int i = 1; i < kRecords; ++i) {
          // Steps are taken modulo the count: with a fixed stride s every step is s, so the set
          // would hold one value.
          steps.insert(
              (codes[static_cast<size_t>(i)] + kRecords - codes[static_cast<size_t>(i - 1)]) %
              kRecords);
        }
        // More than 500 distinct steps among 1000 neighbour pairs.
        EXPECT_GT(steps.size(), size_t{kRecords / 2});
        // The seed is fixed: the same table on every run, platform and library.
        EXPECT_EQ(std::vector<uint64_t>(codes.begin(), codes.begin() + 5),
                  (std::vector<uint64_t>{67, 374, 746, 728, 121}));
        break;
      }
    }
    // Many duplicates: 62 groups of about 16 records.
    EXPECT_EQ(groups.size(), size_t{kRecords / 16});
    EXPECT_TRUE(negative);
    // Files are closed and the dictionary released between orders, so the next restore starts from
    // an empty dictionary.
    CLSISAM();
    pst_release();
  }
}

// Every K-th record deleted: marked, and on the deleted chain in file order, the last on top,
// so that the file is one the application could have left.
TEST_F(PvmkdbTest, LargeTableWithDeletedRecords) {
  // With 100 records and K = 7, records 6, 13, ..., 97 are deleted, 14 in all.
  ASSERT_EQ(pvmkdb("--table besar --records 100 --deleted 7 big").status, 0);
  restore("big");
  ASSERT_EQ(FILOPEN(0, "big/besar.dat", 0), 0);
  const FileHeader& h = engine().files[0].hdr;
  EXPECT_EQ(h.active_count, 100 - 14);
  std::vector<uint32_t> chain;
  std::vector<uint8_t> rec(128);
  // Each deleted record's link, read at kDeletedLink, gives the position of the next one; 0 ends
  // the chain.
  for (uint32_t p = h.deleted_head; p != 0; p = get32(rec.data() + kDeletedLink)) {
    chain.push_back(p);
    ASSERT_EQ(RECREAD(0, p, rec.data()), 0);
    ASSERT_EQ(rec[0], kDeletedMark);
  }
  std::vector<uint32_t> expected;
  // Expected positions run from record 97 down to record 6, so the record with the highest number
  // is on top.
  for (int i = 97; i >= 0; i -= 7) expected.push_back(128 + 128 * static_cast<uint32_t>(i));
  EXPECT_EQ(chain, expected);
  ASSERT_EQ(CLSFIL(0, 0), 0);
  CLSISAM();
  pst_release();
}

}  // namespace
