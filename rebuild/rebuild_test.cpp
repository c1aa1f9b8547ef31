#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/locks.h"
#include "rebuild/test_support.h"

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
  // Every file the rebuild opened is closed again (the sets opened above aside).
  ASSERT_EQ(CLSISAM(), 0);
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
  EXPECT_EQ(log_text(), message);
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
    ASSERT_EQ(chdir("db"), 0);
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
    ASSERT_EQ(chdir(".."), 0);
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

// The first record position for record length 100 is 200: an empty file ends at 199.
TEST(RebuildLayout, FirstRecordPositionForLength100) {
  EXPECT_EQ(first_record_position(100), 200u);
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
  EXPECT_EQ(out_, "Membuat index dup_kode\n\nMembuat index dup_kode" + dups);
  EXPECT_EQ(log_text(), "\nMembuat index dup_kode" + dups);
  // Records 0, 2 and 4 stay in the index.
  std::vector<WalkedKey> keys;
  ASSERT_TRUE(walk_index_keys("dupkunci.idx", 0, &keys).ok());
  ASSERT_EQ(keys.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(keys[static_cast<size_t>(i)].position, record_at(e, 2 * i));
  EXPECT_EQ(reports[0].warned, 3);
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

}  // namespace
