#include <filesystem>

#include "platform/files.h"
#include "platform/testing.h"
#include "rebuild/test_support.h"
#include "tests/line_ends.h"

namespace {

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// Every table of the demo database rebuilds, every index is judged, and the set opens.
TEST_F(RebuildTest, DemoDatabaseRebuildsEveryTable) {
  demo();
  for (IFIL& e : dictionary().catalog) {
    SCOPED_TRACE(e.tblname);
    rebuild_and_judge(e);
    EXPECT_EQ(e.tfilno, -1);
    EXPECT_EQ(isam_error().code, 0);
    const FileHeader h = header_on_disk(e.tblname + ".dat");
    EXPECT_EQ(h.version, kEngineVersion);
    EXPECT_EQ(h.update_flag, 0);
    EXPECT_EQ(h.member_count, 0);
    EXPECT_EQ(h.member_number, 0);
    EXPECT_EQ(h.extension_size, e.datextsiz);
    EXPECT_EQ(exists(e.tblname + ".idx"), e.noofidx > 0);
    EXPECT_FALSE(exists(rebuild_index_scratch(e.tblname + ".idx")));
    ASSERT_EQ(OPNSET(e), 0) << isam_error().code;
  }
  ASSERT_EQ(CLSISAM(), 0);
  ASSERT_EQ(INTISAM(kRunNodeBuffers, dictionary().total_files, kRunSectors), 0);
  // A second rebuild of repaired fixed-length tables writes the same bytes into both files
  // (the open of a set writes its own file mode into the headers: rebuilt once more first). A
  // variable-length file is not compared: its old space-index nodes become free areas and the
  // new index takes a new node area at the end.
  for (IFIL& e : dictionary().catalog) {
    SCOPED_TRACE(e.tblname);
    if (e.datmode & kModeVariable) continue;
    ASSERT_EQ(rebuild(e), 0);
    const Bytes dat = read_file(e.tblname + ".dat");
    const Bytes idx = read_file(e.tblname + ".idx");
    ASSERT_EQ(rebuild(e), 0);
    EXPECT_EQ(read_file(e.tblname + ".dat"), dat);
    EXPECT_EQ(read_file(e.tblname + ".idx"), idx);
  }
}

// A byte-wise change of a file.
void patch(const std::string& path, size_t at, const Bytes& bytes) {
  Bytes b = read_file(path);
  std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
  write_file(path, b);
}

uint32_t record_at(const IFIL& e, int i) {
  return first_record_position(e.reclen) + uint32_t{e.reclen} * static_cast<uint32_t>(i);
}

// The deleted chain of a fixed-length data file, from its head.
std::vector<uint32_t> deleted_chain(const std::string& path) {
  const Bytes b = read_file(path);
  FileHeader h{};
  decode_header(b.data(), h);
  std::vector<uint32_t> chain;
  for (uint32_t p = h.deleted_head; p != 0 && chain.size() < 100000;
       p = get32(&b[p + kDeletedLink])) {
    chain.push_back(p);
  }
  return chain;
}

// The whole records of a fixed-length file marked deleted, last first.
std::vector<uint32_t> deleted_records_last_first(const std::string& path, uint16_t len) {
  const Bytes b = read_file(path);
  std::vector<uint32_t> out;
  for (size_t p = first_record_position(len); p + len <= b.size(); p += len) {
    if (b[p] == kDeletedMark) out.insert(out.begin(), static_cast<uint32_t>(p));
  }
  return out;
}

// The deleted records form one chain in file order, the last one first, whatever chain and
// counts the header held; a record of any other content is active.
TEST_F(RebuildTest, DeletedRecordsAreChainedInFileOrder) {
  demo();
  IFIL& e = table("pelgn");
  const std::string dat = "pelgn.dat";
  // The writer deleted records 2, 7 and 4 in that order: its chain is 4, 7, 2.
  EXPECT_EQ(deleted_chain(dat),
            (std::vector<uint32_t>{record_at(e, 4), record_at(e, 7), record_at(e, 2)}));
  // A record that starts with another byte is active, whatever it holds.
  patch(dat, record_at(e, 5), {0xFE, 0xFF, 0xFF, 0xFF, 0xFF});
  // A header whose chain and counts are wrong.
  FileHeader h = header_on_disk(dat);
  h.deleted_head = record_at(e, 9);
  h.active_count = 99;
  patch(dat, 0, header_bytes(h));
  const size_t size = read_file(dat).size();

  rebuild_and_judge(e);
  const FileHeader after = header_on_disk(dat);
  const std::vector<uint32_t> expected = deleted_records_last_first(dat, e.reclen);
  EXPECT_EQ(deleted_chain(dat), expected);
  // The growth ahead of need (0xFF bytes) counts as deleted records up to the last whole one.
  const size_t whole = (size - first_record_position(e.reclen)) / e.reclen;
  EXPECT_EQ(expected.size(), whole - 9);
  EXPECT_EQ(expected[expected.size() - 3], record_at(e, 7));
  EXPECT_EQ(expected[expected.size() - 2], record_at(e, 4));
  EXPECT_EQ(expected.back(), record_at(e, 2));
  EXPECT_EQ(after.active_count, 9);
  EXPECT_EQ(after.logical_end, static_cast<int32_t>(record_at(e, static_cast<int>(whole))) - 1);
  EXPECT_EQ(after.physical_end, after.logical_end);
  EXPECT_EQ(active_records(dat).size(), 9u);
}

// A table without indexes: the data file is repaired, no index file is made or removed.
TEST_F(RebuildTest, TableWithoutIndexesTouchesNoIndexFile) {
  demo();
  IFIL& e = table("usr");
  ASSERT_EQ(e.noofidx, 0);
  EXPECT_EQ(rebuild(e), 0);
  EXPECT_FALSE(exists("usr.idx"));
  EXPECT_FALSE(exists(rebuild_index_scratch("usr.idx")));
  write_file("usr.idx", {1, 2, 3});
  EXPECT_EQ(rebuild(e), 0);
  EXPECT_EQ(read_file("usr.idx"), (Bytes{1, 2, 3}));
  EXPECT_EQ(out_.find("Membuat index"), std::string::npos);
}

// Mode 1 repairs the data file and leaves the index file as it is, even one that does not
// match the data file.
TEST_F(RebuildTest, ModeOneLeavesTheIndexFileUntouched) {
  demo();
  IFIL& e = table("pelgn");
  const Bytes junk(3000, 0x5A);
  write_file("pelgn.idx", junk);
  patch("pelgn.dat", kHdrUpdateFlag, {0xFF});
  EXPECT_EQ(rebuild(e, kRebuildDataOnly), 0);
  EXPECT_EQ(read_file("pelgn.idx"), junk);
  EXPECT_EQ(header_on_disk("pelgn.dat").update_flag, 0);
  EXPECT_EQ(header_on_disk("pelgn.dat").active_count, 9);
  EXPECT_EQ(out_.find("Membuat index"), std::string::npos);
  EXPECT_EQ(e.tfilno, -1);
}

// A record length that differs from the dictionary's: 300, the message on standard output
// and in the log, and the data file unchanged.
TEST_F(RebuildTest, RecordLengthMismatchChangesNothing) {
  demo();
  open_log();
  IFIL& e = table("pelgn");
  const Bytes before = read_file("pelgn.dat");
  const uint16_t on_disk = e.reclen;
  e.reclen = static_cast<uint16_t>(on_disk + 4);
  const int fds = open_descriptors();
  EXPECT_EQ(rebuild(e), kRebuildLengthDiffers);
  const std::string message = "\nPanjang rekord di disk = " + std::to_string(on_disk) +
                              "; dianggap " + std::to_string(on_disk + 4) + "\n";
  EXPECT_EQ(out_, message);
  EXPECT_EQ(log_text(), pvtest::as_output(message));
  EXPECT_EQ(isam_error().code, kRebuildLengthDiffers);
  EXPECT_EQ(isam_error().file, e.datfilno);
  EXPECT_EQ(e.tfilno, -1);
  EXPECT_EQ(read_file("pelgn.dat"), before);
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_FALSE(exists("pelgn.idx"));
  EXPECT_EQ(GETSETNO(e), e.datfilno);  // every slot is free again
}

// The marks of a compaction and of an interrupted rebuild: the file is repaired and ends
// closed cleanly.
TEST_F(RebuildTest, CompactedOrInterruptedDataFileIsRepaired) {
  for (const uint8_t mark : {uint8_t{'c'}, uint8_t{0xFF}}) {
    SCOPED_TRACE(mark);
    std::filesystem::remove_all("db");
    std::filesystem::create_directory("db");
    std::filesystem::current_path("db");
    release_engine();
    pst_release();
    demo();
    IFIL& e = table("barang");
    patch("barang.dat", kHdrUpdateFlag, {mark});
    ASSERT_NE(FILOPEN(e.datfilno, "barang.dat", 0), 0);
    rebuild_and_judge(e);
    EXPECT_EQ(header_on_disk("barang.dat").update_flag, 0);
    EXPECT_EQ(OPNSET(e), 0);
    CLSISAM();
    std::filesystem::current_path("..");
  }
}

// A data file of its header alone: no record, empty indexes, the logical end just before
// the first record position.
TEST_F(RebuildTest, HeaderOnlyDataFile) {
  demo();
  IFIL& e = table("pelgn");
  Bytes b = read_file("pelgn.dat");
  b.resize(first_record_position(e.reclen));
  write_file("pelgn.dat", b);
  rebuild_and_judge(e);
  const FileHeader h = header_on_disk("pelgn.dat");
  EXPECT_EQ(h.logical_end, static_cast<int32_t>(first_record_position(e.reclen)) - 1);
  EXPECT_EQ(h.physical_end, h.logical_end);
  EXPECT_EQ(h.active_count, 0);
  EXPECT_EQ(h.deleted_head, 0u);
  for (int k = 0; k < e.noofidx; ++k) {
    const WalkResult w = walk_index("pelgn.idx", k);
    EXPECT_TRUE(w.ok()) << w.describe();
    EXPECT_EQ(w.keys, 0);
    EXPECT_EQ(w.root, 0u);
  }
  EXPECT_EQ(out_.find("Peringatan"), std::string::npos);
}

// A table of 100-byte records whose data file is its 64-byte header alone: the rescan finds
// no record, the logical end is 199 and the index is made empty.
TEST_F(RebuildTest, HeaderOnlyFileOfRecordLength100EndsAt199) {
  IFIL entry;
  entry.tblname = "seratus";
  entry.reclen = 100;
  entry.noofidx = 1;
  entry.idxextsiz = 1024;
  entry.firstfld = entry.lastfld = "serisi";
  DODA field;
  field.fsymb = "serisi";
  field.fdtype = 1;
  field.fsize = 100;
  IIDX index;
  index.ikeylen = 10;
  index.ipadchar = ' ';
  index.inoofseg = 1;
  index.pseg = {ISEG{0, 10, kSegPlain}};
  index.iname = "ser_isi";
  ASSERT_TRUE(write_file_bytes("posting.str", posting_image({entry}, {field}, 0, 0)));
  ASSERT_TRUE(write_file_bytes("seratus.str", table_str_image({index}, {field})));
  write_file("seratus.dat", header_bytes(data_header(100, 4999)));
  restore();
  IFIL& e = table("seratus");
  rebuild_and_judge(e);
  const FileHeader h = header_on_disk("seratus.dat");
  EXPECT_EQ(h.logical_end, 199);
  EXPECT_EQ(h.physical_end, 199);
  EXPECT_EQ(h.active_count, 0);
  const WalkResult w = walk_index("seratus.idx", 0);
  EXPECT_TRUE(w.ok()) << w.describe();
  EXPECT_EQ(w.keys, 0);
  EXPECT_EQ(OPNSET(e), 0);
}

// A partial record after the last whole one is not part of the table.
TEST_F(RebuildTest, TrailingPartialRecordIsLeftOut) {
  demo();
  IFIL& e = table("pelgn");
  Bytes b = read_file("pelgn.dat");
  const FileHeader before = header_on_disk("pelgn.dat");
  b.resize(static_cast<size_t>(before.logical_end) + 1);
  b.insert(b.end(), e.reclen / 2, 'A');
  write_file("pelgn.dat", b);
  rebuild_and_judge(e);
  const FileHeader h = header_on_disk("pelgn.dat");
  EXPECT_EQ(h.logical_end, before.logical_end);
  EXPECT_EQ(h.active_count, 9);
  EXPECT_EQ(read_file("pelgn.dat").size(), b.size());
}

// The demo's unique index with twin keys: the first of each twin stays, each later twin is
// reported by its place in the sorted batch, then the count and the file name; the same
// lines go into the log, and the progress line to the window's route and the log.
TEST_F(RebuildTest, DuplicateReportOnOutputAndLog) {
  demo();
  open_log();
  IFIL& e = table("dupkunci");
  const std::vector<IndexReport> reports = rebuild_and_judge(e);
  const std::string dups =
      "\nIndex Duplikat untuk rekord ke 2, isinya [K00   ]\n"
      "\nIndex Duplikat untuk rekord ke 4, isinya [K01   ]\n"
      "\nIndex Duplikat untuk rekord ke 6, isinya [K02   ]\n"
      "\nPeringatan: 3 rekord memiliki isi duplikat yang ditolak.\n"
      "Nama File = dupkunci.dat\n";
  // The progress line is printed once: without a window the sink shows no line of its own.
  EXPECT_EQ(out_, "\nMembuat index dup_kode" + dups);
  EXPECT_EQ(log_text(), pvtest::as_output("\nMembuat index dup_kode" + dups));
  // Records 0, 2 and 4 stay in the index.
  std::vector<WalkedKey> keys;
  ASSERT_TRUE(walk_index_keys("dupkunci.idx", 0, &keys).ok());
  ASSERT_EQ(keys.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(keys[static_cast<size_t>(i)].position, record_at(e, 2 * i));
  EXPECT_EQ(reports[0].warned, 3);

  // A key of bytes that do not print is shown as it is stored: an integer key, its sign bit
  // flipped, most significant byte first.
  IFIL& msg = table("msg");
  patch("msg.dat", record_at(msg, 3), {101, 0, 0, 0});
  const std::vector<IndexReport> binary = rebuild_and_judge(msg);
  ASSERT_EQ(binary[0].duplicates.size(), 1u);
  EXPECT_EQ(binary[0].duplicates[0].key, (Bytes{0x80, 0, 0, 101}));
  EXPECT_NE(out_.find(std::string("isinya [\x80\0\0\x65]\n", 13)), std::string::npos);
}

// A null-key index leaves out the records whose key is all blanks, and reports nothing.
TEST_F(RebuildTest, NullKeysGetNoEntry) {
  demo();
  IFIL& e = table("catatan");
  rebuild_and_judge(e);
  int blank = 0;
  const std::vector<ActiveRecord> records = active_records("catatan.dat");
  for (const ActiveRecord& r : records) {
    if (std::all_of(r.bytes.begin() + 4, r.bytes.begin() + 16,
                    [](uint8_t c) { return c == ' '; })) {
      ++blank;
    }
  }
  EXPECT_GT(blank, 0);
  EXPECT_EQ(walk_index("catatan.idx", 1).keys, static_cast<int64_t>(records.size()) - blank);
  EXPECT_EQ(walk_index("catatan.idx", 0).keys, static_cast<int64_t>(records.size()));
  EXPECT_EQ(out_.find("Index Duplikat"), std::string::npos);
}

// The serial number rises to the highest serial value of the active records, and is never
// lowered.
TEST_F(RebuildTest, SerialNumberRisesToTheHighestInTheRecords) {
  demo();
  IFIL& e = table("pelgn");
  for (const uint32_t start : {3u, 100u}) {
    SCOPED_TRACE(start);
    Bytes serial(4);
    put32(serial.data(), start);
    patch("pelgn.dat", kHdrSerialNumber, serial);
    rebuild_and_judge(e);
    // Records 1 to 12 carry serial values 1 to 12; the last one is active.
    EXPECT_EQ(header_on_disk("pelgn.dat").serial_number, std::max(start, 12u));
  }
  // Record 11 deleted: the highest active serial value is 11 (record 10).
  patch("pelgn.dat", kHdrSerialNumber, {3, 0, 0, 0});
  patch("pelgn.dat", record_at(e, 11), {kDeletedMark});
  rebuild_and_judge(e);
  EXPECT_EQ(header_on_disk("pelgn.dat").serial_number, 11u);
}

// One area of a variable-length data file as a test lays it out.
struct Area {
  uint16_t mark;
  uint16_t space;
  Bytes record;            // the used bytes; empty for a free area
  uint16_t used = 0xFFFF;  // the used length when it is not the record's size
};

// Writes a variable-length data file: the header of the sample writer, the reserved area up
// to the node size, then the areas. Returns the record position of each area.
std::vector<uint32_t> write_variable_file(const std::string& path, const IFIL& e,
                                          const std::vector<Area>& areas,
                                          uint16_t node_size = kSampleVarNodeSize) {
  Bytes file(node_size, 0);
  std::vector<uint32_t> positions;
  for (const Area& a : areas) {
    uint8_t head[kAreaHeaderSize];
    put16(head + kAreaMark, a.mark);
    put16(head + kAreaSpace, a.space);
    put16(head + kAreaUsed, a.used != 0xFFFF ? a.used : static_cast<uint16_t>(a.record.size()));
    file.insert(file.end(), head, head + kAreaHeaderSize);
    positions.push_back(static_cast<uint32_t>(file.size()));
    Bytes body(a.space, 0);
    std::copy(a.record.begin(), a.record.end(), body.begin());
    file.insert(file.end(), body.begin(), body.end());
  }
  FileHeader h{};
  h.version = kEngineVersion;
  h.node_size = node_size;
  h.record_length = e.reclen;
  h.extension_size = e.datextsiz;
  h.file_mode = e.datmode;
  h.file_type = kTypeVariableData;
  h.duplicate_flag = 1;
  h.logical_end = static_cast<int32_t>(file.size()) - 1;
  h.physical_end = h.logical_end;
  h.key_length = 6;
  encode_header(h, file.data());
  write_file(path, file);
  return positions;
}

// A memo record: the 12-byte fixed part and one zero-terminated title.
Bytes memo_record(const std::string& id, const std::string& title) {
  Bytes r(12 + title.size() + 1, 0);
  for (size_t i = 0; i < 8; ++i) r[i] = i < id.size() ? static_cast<uint8_t>(id[i]) : ' ';
  r[8] = 1;
  std::copy(title.begin(), title.end(), r.begin() + 12);
  return r;
}

// The areas of a variable-length data file from the node size on: mark and space each.
std::vector<std::pair<uint16_t, uint16_t>> area_list(const std::string& path) {
  const Bytes b = read_file(path);
  FileHeader h{};
  decode_header(b.data(), h);
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (size_t p = size_t{h.node_size} + kAreaHeaderSize; p <= static_cast<size_t>(h.logical_end);) {
    const uint8_t* a = &b[p - kAreaHeaderSize];
    out.emplace_back(get16(a + kAreaMark), get16(a + kAreaSpace));
    p += get16(a + kAreaSpace) + kAreaHeaderSize;
  }
  return out;
}

// Free neighbours merge (three in a row into one), an empty record area and an old space
// index node become free, two free areas whose merge would pass 65535 stay apart, the space
// index holds every free area, and a record longer than the buffer is read whole.
TEST_F(RebuildTest, VariableLengthRescanMergesAndReindexes) {
  demo();
  IFIL& e = table("memo");
  const std::string long_title(500, 'z');
  const std::vector<uint32_t> p = write_variable_file(
      "memo.dat", e,
      {
          {kAreaActive, 24, memo_record("V001", "judul a")},    // 0
          {kAreaFree, 20, {}, 0},                               // 1
          {kAreaFree, 30, {}, 0},                               // 2
          {kAreaActive, 10, {}, 0},                             // 3: a record of used length 0
          {kAreaActive, 30, memo_record("V002", "Judul b")},    // 4
          {kAreaNode, kSampleVarNodeSize, {}, 250},             // 5: a node of the old index
          {kAreaFree, 65000, {}, 0},                            // 6
          {kAreaFree, 300, {}, 0},                              // 7: 65262 + 300 + 6 > 65535
          {kAreaActive, 520, memo_record("V003", long_title)},  // 8: longer than 12 bytes
          {kAreaFree, 8, {}, 0},                                // 9
      });
  const int64_t size = static_cast<int64_t>(read_file("memo.dat").size());
  rebuild_and_judge(e);

  const FileHeader h = header_on_disk("memo.dat");
  EXPECT_EQ(h.update_flag, 0);
  EXPECT_EQ(h.key_length, 6);
  EXPECT_EQ(h.bytes_per_node, kSampleVarNodeSize - kNodeHeaderSize);
  EXPECT_EQ(h.keys_per_nonleaf, (kSampleVarNodeSize - 14) / 10);
  EXPECT_EQ(h.keys_per_leaf, (kSampleVarNodeSize - 14) / 6);
  EXPECT_EQ(h.key_bytes_per_leaf, 6 * ((kSampleVarNodeSize - 14) / 6 - 1));
  // The areas as merged, then the node the new space index took at the end.
  std::vector<std::pair<uint16_t, uint16_t>> areas = area_list("memo.dat");
  ASSERT_GE(areas.size(), 8u);
  EXPECT_EQ(areas[7].first, kAreaNode);
  areas.resize(7);
  EXPECT_EQ(areas, (std::vector<std::pair<uint16_t, uint16_t>>{{kAreaActive, 24},
                                                               {kAreaFree, 20 + 30 + 10 + 12},
                                                               {kAreaActive, 30},
                                                               {kAreaFree, 65262},
                                                               {kAreaFree, 300},
                                                               {kAreaActive, 520},
                                                               {kAreaFree, 8}}));
  EXPECT_GE(int64_t{h.logical_end}, size - 1);
  // The space index: space first, then the position, most significant bytes first.
  std::vector<WalkedKey> keys;
  const WalkResult w = walk_index_keys("memo.dat", 0, &keys);
  ASSERT_TRUE(w.ok()) << w.describe();
  auto key = [](uint16_t space, uint32_t pos) {
    return Bytes{static_cast<uint8_t>(space >> 8), static_cast<uint8_t>(space),
                 static_cast<uint8_t>(pos >> 24),  static_cast<uint8_t>(pos >> 16),
                 static_cast<uint8_t>(pos >> 8),   static_cast<uint8_t>(pos)};
  };
  std::vector<Bytes> got;
  for (const WalkedKey& k : keys) got.push_back(k.key);
  EXPECT_EQ(got,
            (std::vector<Bytes>{key(8, p[9]), key(72, p[1]), key(300, p[7]), key(65262, p[5])}));
  EXPECT_EQ(walk_index("memo.idx", 0).keys, 3);
  EXPECT_EQ(OPNSET(e), 0);
}

// A variable-length data file that cannot be rescanned: an old node whose space is not the
// node size (40), a node size above the engine's (40), and one too small for three keys a
// node, which ends the process.
TEST_F(RebuildTest, VariableLengthRescanFailures) {
  demo();
  IFIL& e = table("memo");
  const int fds = open_descriptors();
  write_variable_file("memo.dat", e,
                      {{kAreaActive, 24, memo_record("V001", "a")}, {kAreaNode, 100, {}, 0}});
  EXPECT_EQ(rebuild(e), kErrNodeSize);
  EXPECT_EQ(isam_error().code, kErrNodeSize);
  EXPECT_EQ(isam_error().file, e.datfilno);
  // The failed rescan leaves the mark of an interrupted rebuild on disk.
  EXPECT_EQ(header_on_disk("memo.dat").update_flag, 0xFF);
  EXPECT_FALSE(exists("memo.idx"));
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_EQ(GETSETNO(e), e.datfilno);

  write_variable_file("memo.dat", e, {{kAreaActive, 24, memo_record("V001", "a")}}, 2048);
  EXPECT_EQ(rebuild(e), kErrNodeSize);

  write_variable_file("memo.dat", e, {{kAreaActive, 24, memo_record("V001", "a")}}, 40);
  if (process_copies_supported()) {
    ProcessCopy child;
    ASSERT_TRUE(child.start([&e] {
      set_end_process_handler([](int status) {
        std::fflush(stdout);
        end_process_now(status);
      });
      REBUILD(e, kRebuildAll);
      return 99;
    }));
    ASSERT_TRUE(child.wait());
    EXPECT_EQ(child.end().signal, 0);
    EXPECT_EQ(child.end().status, 2);
    EXPECT_EQ(child.end().out, "\n\nKey length too long for node size. (KMIN_ERR)");
  }
}

// Refusals before anything is written: a fixed record shorter than 5 bytes, index
// definitions never loaded (mode 0 only), a variable-length flag that differs, a missing
// data file.
TEST_F(RebuildTest, RefusalsLeaveTheFilesAlone) {
  demo();
  open_log();
  IFIL& e = table("pelgn");
  const Bytes before = read_file("pelgn.dat");
  struct Case {
    const char* what;
    void (*change)(IFIL&);
    int16_t mode;
    int16_t status;
    const char* message;
  };
  const Case cases[] = {
      {"short records", [](IFIL& x) { x.reclen = 4; }, kRebuildAll, kRebuildRecordTooShort,
       "\nPanjang rekord pelgn = 4 terlalu pendek (minimal 5); tabel tidak diperbaiki\n"},
      {"no definitions", [](IFIL& x) { x.pidx.resize(2); }, kRebuildAll, kRebuildNoDefinition,
       "\nDefinisi index pelgn belum dibaca; index tidak dibuat\n"},
      {"variable flag", [](IFIL& x) { x.datmode |= kModeVariable; }, kRebuildAll,
       kRebuildModeDiffers, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IFIL changed = e;
    c.change(changed);
    const long logged = static_cast<long>(log_text().size());
    EXPECT_EQ(rebuild(changed, c.mode), c.status);
    EXPECT_EQ(out_, c.message);
    EXPECT_EQ(log_text().substr(static_cast<size_t>(logged)), pvtest::as_output(c.message));
    EXPECT_EQ(isam_error().code, c.status);
    EXPECT_EQ(isam_error().file, e.datfilno);
    EXPECT_EQ(changed.tfilno, -1);
    EXPECT_EQ(read_file("pelgn.dat"), before);
    EXPECT_FALSE(exists("pelgn.idx"));
  }
  // Mode 1 needs no index definition.
  IFIL without = e;
  without.pidx.clear();
  EXPECT_EQ(rebuild(without, kRebuildDataOnly), 0);

  std::filesystem::rename("pelgn.dat", "pelgn.sim");
  EXPECT_EQ(rebuild(e), kRebuildCannotOpen);
  EXPECT_EQ(isam_error().file, e.datfilno);
  // A file shorter than its header: the read error of the header.
  write_file("pelgn.dat", Bytes(10, 0));
  EXPECT_EQ(rebuild(e), kErrRead);
  EXPECT_EQ(isam_error().file, e.datfilno);
  std::filesystem::rename("pelgn.sim", "pelgn.dat");
  EXPECT_EQ(GETSETNO(e), e.datfilno);

  // A file number of the table in use: 46 before anything is opened.
  const Bytes repaired = read_file("pelgn.dat");
  ASSERT_EQ(FILOPEN(static_cast<int16_t>(e.datfilno + 2), "sts.dat", 0), 0);
  EXPECT_EQ(rebuild(e), kRebuildInUse);
  EXPECT_EQ(e.tfilno, -1);
  EXPECT_EQ(CLSFIL(static_cast<int16_t>(e.datfilno + 2), 0), 0);
  EXPECT_EQ(read_file("pelgn.dat"), repaired);
}

// A data file that another program holds: 301, nothing written.
TEST_F(RebuildTest, DataFileHeldByAnotherProcess) {
  if (!process_copies_supported()) {
    GTEST_SKIP() << "the other process is a copy of the test process, which this system cannot "
                    "make";
  }
  demo();
  IFIL& e = table("pelgn");
  const Bytes before = read_file("pelgn.dat");
  ProcessCopy holder;
  ASSERT_TRUE(holder.start([&holder] {
    const int fd = open_read_write("pelgn.dat");
    holder.tell(fd >= 0 && lock_range(fd, kHeaderSize, 0) == LockResult::kLocked ? 'y' : 'n');
    holder.wait_to_go();
    return 0;
  }));
  ASSERT_EQ(holder.hear(), 'y');
  EXPECT_EQ(rebuild(e), kRebuildAccessRefused);
  EXPECT_EQ(isam_error().code, kRebuildAccessRefused);
  EXPECT_EQ(isam_error().file, e.datfilno);
  EXPECT_EQ(read_file("pelgn.dat"), before);
  holder.let_go();
  ASSERT_TRUE(holder.wait());
  // Released, the same table rebuilds.
  rebuild_and_judge(e);
}

// An index definition that the rebuild refuses is refused before anything of the table is
// touched: the status and file of the refused index, the data and index files byte for byte
// as they were, every handle and slot released; the next rebuild makes the full index file.
TEST_F(RebuildTest, ARefusedIndexDefinitionTouchesNoFile) {
  demo();
  IFIL& e = table("pelgn");
  for (const int k : {0, 2}) {
    SCOPED_TRACE(k);
    rebuild_and_judge(e);
    ASSERT_TRUE(exists("pelgn.idx"));
    const Bytes dat = read_file("pelgn.dat");
    const Bytes idx = read_file("pelgn.idx");
    const int fds = open_descriptors();
    IIDX& broken = e.pidx[static_cast<size_t>(k)];
    broken.pseg[0].seglen = static_cast<int16_t>(broken.pseg[0].seglen - 1);
    EXPECT_EQ(rebuild_refusal(e, kRebuildAll), kIsamKeyLength);
    EXPECT_EQ(rebuild_refusal(e, kRebuildDataOnly), 0);
    EXPECT_EQ(rebuild(e), kIsamKeyLength);
    EXPECT_EQ(isam_error().code, kIsamKeyLength);
    EXPECT_EQ(isam_error().file, e.datfilno + 1 + k);
    EXPECT_EQ(read_file("pelgn.dat"), dat);
    EXPECT_EQ(read_file("pelgn.idx"), idx);
    EXPECT_FALSE(exists(rebuild_index_scratch("pelgn.idx")));
    EXPECT_EQ(open_descriptors(), fds);
    EXPECT_EQ(GETSETNO(e), e.datfilno);
    broken.pseg[0].seglen = static_cast<int16_t>(broken.pseg[0].seglen + 1);
    rebuild_and_judge(e);
    EXPECT_EQ(OPNSET(e), 0);
    ASSERT_EQ(CLSISAM(), 0);
    ASSERT_EQ(INTISAM(kRunNodeBuffers, dictionary().total_files, kRunSectors), 0);
  }
}

// An insertion that fails ends the load at once: the message, the engine's code with the
// member's file number, and no index file.
TEST_F(RebuildTest, FailedInsertionEndsTheLoad) {
  demo();
  IFIL& e = table("pelgn");
  const int fds = open_descriptors();
  e.idxmode = kModeReadOnly;  // the reopened index file refuses every key
  EXPECT_EQ(rebuild(e), kErrReadOnly);
  EXPECT_EQ(isam_error().code, kErrReadOnly);
  EXPECT_EQ(isam_error().file, e.datfilno + 1);
  EXPECT_EQ(out_, "\nMembuat index pel_kode\nADDKEY terminating with code 54");
  EXPECT_FALSE(exists("pelgn.idx"));
  EXPECT_FALSE(exists(rebuild_index_scratch("pelgn.idx")));
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_EQ(header_on_disk("pelgn.dat").update_flag, 0);
  e.idxmode = 0;
  rebuild_and_judge(e);
}

// The process of the target member is killed after this many keys of it.
int16_t g_kill_member = -1;
void kill_during_load(int16_t member, uint32_t inserted, int16_t) {
  if (member == g_kill_member && inserted == 3) end_process_abruptly();
}

// A rebuild killed while it loads an index: no index file afterwards, and the next rebuild
// gives the full index file.
TEST_F(RebuildTest, KilledDuringIndexLoadLeavesNoIndexFile) {
  if (!process_copies_supported()) {
    GTEST_SKIP() << "the other process is a copy of the test process, which this system cannot "
                    "make";
  }
  demo();
  IFIL& e = table("pelgn");
  rebuild_and_judge(e);  // an old, complete index file that the killed rebuild removes
  for (int member = 0; member < e.noofidx; ++member) {
    SCOPED_TRACE(member);
    g_kill_member = static_cast<int16_t>(e.datfilno + 1 + member);
    ProcessCopy child;
    ASSERT_TRUE(child.start(
        [&e] {
          set_reload_hook(kill_during_load);
          REBUILD(e, kRebuildAll);
          return 0;
        },
        CopyOutput::kDiscard));
    ASSERT_TRUE(child.wait());
    EXPECT_EQ(child.end().signal, kAbruptEndSignal);
    EXPECT_FALSE(exists("pelgn.idx"));
    EXPECT_EQ(OPNSET(e), kIsamIndexOpen);
    rebuild_and_judge(e);
    EXPECT_FALSE(exists(rebuild_index_scratch("pelgn.idx")));
    EXPECT_EQ(OPNSET(e), 0);
    ASSERT_EQ(CLSISAM(), 0);
    ASSERT_EQ(INTISAM(kRunNodeBuffers, dictionary().total_files, kRunSectors), 0);
  }
}

// A data file that the operating system does not let this user open: 301; a missing one: 12.
TEST_F(RebuildTest, AccessRefusedByPermissions) {
  if (!running_as_superuser()) GTEST_SKIP() << "needs root to run the refused user";
  demo();
  IFIL& e = table("pelgn");
  std::filesystem::permissions(
      ".", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
               std::filesystem::perms::others_exec);
  std::filesystem::permissions(
      "pelgn.dat", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove("barang.dat");
  const Bytes before = read_file("pelgn.dat");
  ProcessCopy other_user;
  ASSERT_TRUE(other_user.start(
      [&e] {
        if (!give_up_superuser()) return 3;
        const int16_t held = REBUILD(e, kRebuildAll);
        const int16_t gone =
            REBUILD(dictionary().catalog[static_cast<size_t>(DT_FINDFIL("barang"))], kRebuildAll);
        return held == kRebuildAccessRefused && gone == kRebuildCannotOpen ? 0 : 1;
      },
      CopyOutput::kDiscard));
  ASSERT_TRUE(other_user.wait());
  EXPECT_EQ(other_user.end().signal, 0);
  EXPECT_EQ(other_user.end().status, 0);
  EXPECT_EQ(read_file("pelgn.dat"), before);
}

// A header older than version 80: its mode, member, node size and key length fields are
// cleared, the file gets this engine's version and its extension size from the dictionary.
TEST_F(RebuildTest, OldVersionHeaderIsNormalised) {
  demo();
  IFIL& e = table("pelgn");
  FileHeader h = header_on_disk("pelgn.dat");
  h.version = 70;
  h.file_mode = kModePermanent | kModeShared;
  h.member_count = 3;
  h.member_number = 2;
  h.node_size = 512;
  h.key_length = 9;
  h.extension_size = 7;
  h.file_type = 5;
  patch("pelgn.dat", 0, header_bytes(h));
  EXPECT_EQ(rebuild(e, kRebuildDataOnly), 0);
  const FileHeader after = header_on_disk("pelgn.dat");
  EXPECT_EQ(after.version, kEngineVersion);
  EXPECT_EQ(after.file_mode, 0);
  EXPECT_EQ(after.member_count, 0);
  EXPECT_EQ(after.member_number, 0);
  EXPECT_EQ(after.node_size, 0);
  EXPECT_EQ(after.key_length, 0);
  EXPECT_EQ(after.extension_size, e.datextsiz);
  EXPECT_EQ(after.file_type, kTypeFixedData);
  EXPECT_EQ(after.update_flag, 0);
  EXPECT_EQ(engine().handle_count, 0);
  rebuild_and_judge(e);
  EXPECT_EQ(engine().handle_count, 0);
  EXPECT_EQ(OPNSET(e), 0);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The permission bits of the file (after following links), as a number.
[[maybe_unused]] unsigned mode_of(const std::string& path) {
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

// A fixed-length data file has neither a node size nor a key length: damaged ones are put
// right before anything else happens, and the table opens afterwards. Left as they were,
// every open of the rebuilt table would refuse it.
TEST_F(RebuildTest, ADamagedNodeSizeOrKeyLengthOfAFixedDataFileIsPutRight) {
  demo();
  IFIL& e = table("pelgn");
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  for (const Case& c :
       {Case{"node size, byte 3", kHdrNodeSize + 1, 0x12},
        Case{"node size, byte 2", kHdrNodeSize, 0xFF}, Case{"key length", kHdrKeyLength, 200}}) {
    SCOPED_TRACE(c.what);
    Bytes bytes = read_file("pelgn.dat");
    bytes[c.offset] = c.value;
    write_file("pelgn.dat", bytes);
    rebuild_and_judge(e);
    const FileHeader h = header_on_disk("pelgn.dat");
    EXPECT_EQ(h.node_size, 0);
    EXPECT_EQ(h.key_length, 0);
    EXPECT_EQ(OPNSET(e), 0);
    ASSERT_EQ(CLSISAM(), 0);
    ASSERT_EQ(INTISAM(kRunNodeBuffers, dictionary().total_files, kRunSectors), 0);
  }
}

// The data file's mode keeps its shared and read-only flags, as the application set them. A
// read-only flag must not refuse the rescan of a variable-length file at its first free area
// (54): the rescan writes past it, and the header has its mode back afterwards. Every record
// stays.
TEST_F(RebuildTest, TheDataFileKeepsItsSharedAndReadOnlyFlags) {
  struct Case {
    const char* table;
    uint16_t mode;
  };
  demo();
  const std::map<std::string, Bytes> sound = {{"memo.dat", read_file("memo.dat")},
                                              {"pelgn.dat", read_file("pelgn.dat")}};
  for (const Case& c : {Case{"memo", 0xFFFF}, Case{"memo", kModeVariable | kModeReadOnly},
                        Case{"pelgn", 0xFFFB}, Case{"pelgn", kModeShared | kModeReadOnly}}) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.mode));
    IFIL& e = table(c.table);
    const std::string dat = e.tblname + ".dat";
    write_file(dat, sound.at(dat));
    const std::vector<ActiveRecord> before = active_records(dat);
    ASSERT_FALSE(before.empty());
    patch(dat, kHdrFileMode, {static_cast<uint8_t>(c.mode), static_cast<uint8_t>(c.mode >> 8)});
    ASSERT_EQ(rebuild(e, kRebuildDataOnly), 0);
    EXPECT_EQ(static_cast<uint16_t>(header_on_disk(dat).file_mode), c.mode);
    rebuild_and_judge(e);
    const std::vector<ActiveRecord> after = active_records(dat);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].bytes, before[i].bytes);
    EXPECT_EQ(OPNSET(e), 0);
    ASSERT_EQ(CLSISAM(), 0);
    ASSERT_EQ(INTISAM(kRunNodeBuffers, dictionary().total_files, kRunSectors), 0);
  }
}

// A record area whose used length passes its space: the record keeps the bytes of its own
// area, and no key is built from the next area's header.
TEST_F(RebuildTest, ARecordLongerThanItsAreaKeepsWhatItsAreaHolds) {
  demo();
  IFIL& e = table("memo");
  Bytes fixed_only = memo_record("V001", "");
  fixed_only.resize(12);
  const std::vector<uint32_t> p =
      write_variable_file("memo.dat", e,
                          {
                              {kAreaActive, 12, fixed_only, 23},  // 0: 11 bytes too long
                              {kAreaFree, 22, {}, 0},             // 1
                              {kAreaActive, 24, memo_record("V002", "judul b")},  // 2
                              {kAreaActive, 0, {}, 6},  // 3: no space at all
                              {kAreaActive, 24, memo_record("V003", "judul c")},  // 4
                          });
  rebuild_and_judge(e);
  const std::vector<std::pair<uint16_t, uint16_t>> areas = area_list("memo.dat");
  ASSERT_GE(areas.size(), 5u);
  EXPECT_EQ(areas[3].first, kAreaFree);  // used length 0 once within its space
  std::map<uint32_t, Bytes> records;
  for (const ActiveRecord& r : active_records("memo.dat")) records[r.position] = r.bytes;
  EXPECT_EQ(records.size(), 3u);
  EXPECT_EQ(records[p[0]], fixed_only);
  // The title index: the first record has no title, so its key is all blanks.
  std::vector<WalkedKey> keys;
  const WalkResult w = walk_index_keys("memo.idx", 1, &keys);
  ASSERT_TRUE(w.ok()) << w.describe();
  const auto first = std::find_if(keys.begin(), keys.end(),
                                  [&](const WalkedKey& k) { return k.position == p[0]; });
  ASSERT_NE(first, keys.end());
  EXPECT_EQ(Bytes(first->key.begin(), first->key.begin() + 10), Bytes(10, ' '));
  EXPECT_EQ(OPNSET(e), 0);
}

// A variable-length data file whose node size is neither 128 nor 256, but within what the
// rescan takes: every area would be read at the wrong place and the table cut at the first.
// The table is refused (40) with a message and left byte for byte as it was; 128 is taken.
TEST_F(RebuildTest, AVariableLengthNodeSizeNoEngineGivesIsRefused) {
  demo();
  open_log();
  IFIL& e = table("memo");
  const Bytes dat = read_file("memo.dat");
  const Bytes idx = read_file("memo.idx");
  for (const uint16_t size : {257, 350, 512, 1024}) {
    SCOPED_TRACE(size);
    Bytes damaged = dat;
    put16(damaged.data() + kHdrNodeSize, size);
    write_file("memo.dat", damaged);
    const long logged = static_cast<long>(log_text().size());
    EXPECT_EQ(rebuild(e), kErrNodeSize);
    const std::string message = "\nUkuran node memo.dat = " + std::to_string(size) +
                                ", seharusnya 128 atau 256; tabel tidak diperbaiki\n";
    EXPECT_EQ(out_, message);
    EXPECT_EQ(log_text().substr(static_cast<size_t>(logged)), pvtest::as_output(message));
    EXPECT_EQ(isam_error().file, e.datfilno);
    EXPECT_EQ(read_file("memo.dat"), damaged);
    EXPECT_EQ(read_file("memo.idx"), idx);
    EXPECT_EQ(GETSETNO(e), e.datfilno);
  }
  write_variable_file("memo.dat", e, {{kAreaActive, 24, memo_record("V001", "a")}}, 128);
  rebuild_and_judge(e);
  EXPECT_EQ(header_on_disk("memo.dat").node_size, 128);
  EXPECT_EQ(active_records("memo.dat").size(), 1u);
}

// The new index file takes over the owner, group and permission bits of the index file it
// replaces (of the data file when there was none); an index file that is a symbolic link
// stays one, the file it leads to replaced beside it.
TEST_F(RebuildTest, TheNewIndexFileTakesTheOldOnesOwnerAndPlace) {
  demo();
  IFIL& e = table("pelgn");
  rebuild_and_judge(e);
  const bool root = running_as_superuser();
  fs::permissions("pelgn.idx", static_cast<fs::perms>(0640));
  if (root) {
    const int fd = open_read_only("pelgn.idx");
    ASSERT_TRUE(give_ownership(fd, {true, 65534, 65534, 0640}));
    close_handle(fd);
  }
  rebuild_and_judge(e);
#ifdef _WIN32
  // Windows keeps only whether a file is read-only: the writable index stays writable.
  EXPECT_EQ(ownership_of("pelgn.idx").mode, 0666u);
#else
  EXPECT_EQ(mode_of("pelgn.idx"), 0640u);
#endif
  if (root) {
    EXPECT_EQ(ownership_of("pelgn.idx").uid, 65534u);
  }

  std::remove("pelgn.idx");
  fs::permissions("pelgn.dat", static_cast<fs::perms>(0664));
  rebuild_and_judge(e);
#ifdef _WIN32
  EXPECT_EQ(ownership_of("pelgn.idx").mode, 0666u);
#else
  EXPECT_EQ(mode_of("pelgn.idx"), 0664u);
  // Symbolic links need a privilege on Windows, and the rebuild follows none there.
  ASSERT_TRUE(fs::create_directory("indexes"));
  fs::rename("pelgn.idx", "indexes/p.idx");
  fs::create_symlink("indexes/p.idx", "pelgn.idx");
  fs::permissions("indexes/p.idx", static_cast<fs::perms>(0604));
  rebuild_and_judge(e);
  EXPECT_TRUE(fs::is_symlink("pelgn.idx"));
  EXPECT_EQ(mode_of("indexes/p.idx"), 0604u);
#endif
  EXPECT_FALSE(exists("indexes/p.idx.baru"));
  EXPECT_FALSE(exists("pelgn.idx.baru"));
  EXPECT_EQ(OPNSET(e), 0);
}

}  // namespace
