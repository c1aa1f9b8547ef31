
/*
 * Exercises the data-record layer against real files in the working directory. It covers DATMAKE's
 * file layout and refusals, and RECALLOC's order of handing out positions: the deleted chain
 * first, then growth, with the serial number and active count kept in the header. It also covers
 * the position checks shared by RECREAD and WRTREC, and the area-header checks of VRECLEN and
 * VRECREAD. Several tests edit slot(n).hdr in memory and then read header_on_disk, to tell the
 * cached header apart from what reached the file.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/test_support.h"
#include "platform/files.h"
#include "platform/testing.h"

namespace {

class RecordsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Each test gets an engine set up anew by INTREE after the base fixture released the previous
    // one. Under this setup DATMAKE refuses file number 10.
    ASSERT_EQ(INTREE(8, 10, 8), kOk);
  }
  // Writes a record whose bytes are all c at p.
  void put(int16_t n, uint32_t p, uint8_t c) {
    // The record is as long as the open file's header says, so the helper fits any record length.
    // A failed write reports the position.
    std::vector<uint8_t> rec(slot(n).hdr.record_length, c);
    ASSERT_EQ(WRTREC(n, p, rec.data()), kOk) << p;
  }
  // Marks the record at p deleted, linked to next.
  void mark_deleted(int16_t n, uint32_t p, uint32_t next) {
    // A deleted record is the mark in byte 0 and the next chain position at kDeletedLink, with the
    // rest zero; a next of 0 ends the chain.
    std::vector<uint8_t> rec(slot(n).hdr.record_length, 0);
    rec[0] = kDeletedMark;
    put32(rec.data() + kDeletedLink, next);
    ASSERT_EQ(WRTREC(n, p, rec.data()), kOk);
  }
};

TEST_F(RecordsTest, FirstRecordPositionIsTheFirstMultipleFrom128) {
  // Length 5 gives 130 (26 × 5, since 125 is below 128) and 100 gives 200. Any length of 128 or
  // more is its own first position.
  for (auto [length, first] : {std::pair<uint16_t, uint32_t>{5, 130},
                               {64, 128},
                               {100, 200},
                               {128, 128},
                               {129, 129},
                               {200, 200},
                               {65535, 65535}}) {
    EXPECT_EQ(first_record_position(length), first) << length;
  }
}

TEST_F(RecordsTest, DatmakeWritesAnEmptyFixedLengthFile) {
  ASSERT_EQ(DATMAKE(1, "f.dat", 100, 4096, kModeShared | kModeReadOnly | kModePermanent), kOk);
  EXPECT_EQ(slot(1).chnacs, kSlotOpen);
  EXPECT_EQ(slot(1).hdr.file_mode, kModePermanent);  // shared and read-only dropped
  const std::vector<uint8_t> bytes = read_file("f.dat");
  // The new file is exactly the first record position long: 200 bytes for 100-byte records, the
  // header image followed by zeros.
  ASSERT_EQ(bytes.size(), 200u);
  std::vector<uint8_t> expected(200, 0);
  const std::vector<uint8_t> head = {
      0x61, 0, 0, 0, 100, 0, 0x00, 0x10, 2, 0, 0, 0, 0, 0, 0, 0,  // version .. reserved
      0,    0, 1, 0, 0,   0, 0,    0,    0, 0, 0, 0,              // flags, counts, chain
      199,  0, 0, 0, 199, 0, 0,    0};                            // logical, physical end
  std::copy(head.begin(), head.end(), expected.begin());
  EXPECT_EQ(bytes, expected);
  // Each refusal comes before anything is created, which is why g.dat never appears. Slot 1 is in
  // use, 10 is not a usable file number here, and 4 is too short a record length.
  EXPECT_EQ(DATMAKE(1, "g.dat", 100, 0, 0), kErrInUse);
  EXPECT_EQ(DATMAKE(10, "g.dat", 100, 0, 0), kErrFileNumber);
  EXPECT_EQ(DATMAKE(2, "g.dat", 4, 0, 0), kErrRecordLength);
  EXPECT_FALSE(std::filesystem::exists("g.dat"));
}

TEST_F(RecordsTest, DatmakeLeavesAnExistingFileAlone) {
  // An existing path is refused without truncating it, without taking the slot and without leaving
  // an OS handle counted.
  write_file("e.dat", {1, 2, 3, 4});
  EXPECT_EQ(DATMAKE(0, "e.dat", 100, 0, 0), kErrDataExists);
  EXPECT_EQ(read_file("e.dat"), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(slot(0).chnacs, kSlotFree);
  EXPECT_EQ(engine().handle_count, 0);
  // Held by another program: still the existing file, never replaced.
  write_headers("h.dat", {data_header(100, 199)}, 200);
  ASSERT_EQ(FILOPEN(1, "h.dat", 0), kOk);
  const std::vector<uint8_t> held = read_file("h.dat");
  EXPECT_EQ(DATMAKE(0, "h.dat", 100, 0, 0), kErrDataExists);
  EXPECT_EQ(read_file("h.dat"), held);
  // A path whose directory does not exist fails at creation, with a different code from the
  // existing-file case.
  EXPECT_EQ(DATMAKE(0, "nodir/x.dat", 100, 0, 0), kErrDataCreate);
}

TEST_F(RecordsTest, DatmakeOfAVariableLengthFile) {
  struct Case {
    int16_t sectors;
    uint16_t node;
    uint16_t per_node;
    int16_t nonleaf, leaf, leaf_bytes;
  };
  // For each case the engine is set up anew with a different sector count. The header must then
  // carry that case's node size and capacity fields, worked out for a 6-byte key with the
  // duplicate flag set.
  for (const Case& c : {Case{8, 256, 242, 24, 40, 234}, Case{1, 128, 114, 11, 19, 108}}) {
    release_engine();
    ASSERT_EQ(INTREE(8, 4, c.sectors), kOk);
    const std::string name = "v" + std::to_string(c.sectors) + ".dat";
    // 30 is the given record length. The new variable-length file is one node long, so both ends
    // are the node size minus 1.
    ASSERT_EQ(DATMAKE(0, name.c_str(), 30, 1024, kModeVariable), kOk);
    const FileHeader h = header_on_disk(name);
    EXPECT_EQ(h.node_size, c.node);
    EXPECT_EQ(h.logical_end, c.node - 1);
    EXPECT_EQ(h.physical_end, c.node - 1);
    EXPECT_EQ(h.key_length, 6);
    EXPECT_EQ(h.file_type, kTypeVariableData);
    EXPECT_EQ(h.file_mode, kModeVariable);
    EXPECT_EQ(h.record_length, 30);
    EXPECT_EQ(h.extension_size, 1024);
    EXPECT_EQ(h.duplicate_flag, 1);
    EXPECT_EQ(h.bytes_per_node, c.per_node);
    EXPECT_EQ(h.keys_per_nonleaf, c.nonleaf);
    EXPECT_EQ(h.keys_per_leaf, c.leaf);
    EXPECT_EQ(h.key_bytes_per_leaf, c.leaf_bytes);
    EXPECT_EQ(read_file(name).size(), c.node);
    // RECALLOC serves only fixed-length files: on a variable-length one it returns 0 and sets the
    // wrong-type code.
    EXPECT_EQ(RECALLOC(0), 0u);
    EXPECT_EQ(engine().error, kErrWrongType);
  }
}

TEST_F(RecordsTest, FirstRecallocOfANewFile) {
  // With extension size 4096, the first allocation grows the file to 4096 bytes at once. The
  // logical end moves by only one record: 200 + 100 − 1 = 299.
  ASSERT_EQ(DATMAKE(0, "n.dat", 100, 4096, 0), kOk);
  EXPECT_EQ(RECALLOC(0), 200u);
  const FileHeader h = header_on_disk("n.dat");
  EXPECT_EQ(h.logical_end, 299);
  EXPECT_EQ(h.physical_end, 4095);
  EXPECT_EQ(h.active_count, 1);
  EXPECT_EQ(h.serial_number, 1u);
  const std::vector<uint8_t> bytes = read_file("n.dat");
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(bytes[200], 0xFF);  // not written yet: reads as deleted
  // Growth continues from the logical end, not from the physical end.
  EXPECT_EQ(RECALLOC(0), 300u);
}

TEST_F(RecordsTest, DeletedChainIsHandedOutFirstThenTheFileGrows) {
  ASSERT_EQ(DATMAKE(0, "c.dat", 100, 0, 0), kOk);
  // Seven records at 200 to 800 leave the logical end at 899.
  for (uint32_t p = 200; p <= 800; p += 100) {
    ASSERT_EQ(RECALLOC(0), p);
    put(0, p, 'a');
  }
  // This builds the chain 700 → 500 → 300 → 0. The active count of 4 is the 7 records minus the 3
  // deleted.
  mark_deleted(0, 300, 0);
  mark_deleted(0, 500, 300);
  mark_deleted(0, 700, 500);
  FileHeader& h = slot(0).hdr;
  h.deleted_head = 700;
  h.active_count = 4;
  // hdrwrite puts the hand-made chain head and count on disk before RECALLOC runs.
  ASSERT_EQ(hdrwrite(&slot(0)), kOk);
  // Positions come off the chain head, each following its record's link. Once the chain is empty
  // the file grows at 900 (old logical end 899 + 1), which leaves the logical end at 999.
  for (uint32_t p : {700u, 500u, 300u, 900u}) EXPECT_EQ(RECALLOC(0), p);
  EXPECT_EQ(h.deleted_head, 0u);
  EXPECT_EQ(h.active_count, 8);
  EXPECT_EQ(header_on_disk("c.dat").active_count, 8);
  EXPECT_EQ(header_on_disk("c.dat").logical_end, 999);
}

TEST_F(RecordsTest, BrokenChainGivesThirtyOneAndChangesNothing) {
  ASSERT_EQ(DATMAKE(0, "b.dat", 100, 0, 0), kOk);
  for (uint32_t p = 200; p <= 400; p += 100) {
    ASSERT_EQ(RECALLOC(0), p);
    put(0, p, 'a');
  }
  FileHeader& h = slot(0).hdr;
  // The head's record lacks the mark; or the head points into the header, inside a
  // record, or past the end.
  for (uint32_t head : {300u, 10u, 250u, 500u}) {
    h.deleted_head = head;
    ASSERT_EQ(hdrwrite(&slot(0)), kOk);
    // The file bytes are taken after the header write, so any write made by the failing call would
    // show up in the comparison.
    const std::vector<uint8_t> before = read_file("b.dat");
    const uint32_t serial = h.serial_number;
    EXPECT_EQ(RECALLOC(0), 0u) << head;
    EXPECT_EQ(engine().error, kErrChain) << head;
    EXPECT_EQ(h.deleted_head, head);
    EXPECT_EQ(h.active_count, 3);
    EXPECT_EQ(h.logical_end, 499);
    EXPECT_EQ(h.serial_number, serial + 1);  // the serial number moves on
    // Only the in-memory serial number moved; the refused call left every byte of the file as it
    // was.
    EXPECT_EQ(read_file("b.dat"), before);
  }
}

// A header write that fails: no position is handed out and the header stays as it was,
// except the serial number, which keeps its increment.
TEST_F(RecordsTest, FailureStepRestoresTheHeader) {
  ASSERT_EQ(DATMAKE(0, "w.dat", 100, 0, 0), kOk);
  ASSERT_EQ(RECALLOC(0), 200u);
  const FileHeader before = slot(0).hdr;
  // A read-only handle is moved onto the slot's OS handle number. The slot keeps its number, but
  // writes through it now fail.
  const int ro = open_read_only("w.dat");
  ASSERT_GE(ro, 0);
  ASSERT_TRUE(reuse_handle_number(ro, slot(0).fd));  // every write through the handle now fails
  close_handle(ro);
  // The handle behind the number changed, so the engine's remembered position is marked unknown.
  slot(0).sekpos = -1;
  // Whatever the failed write prints to standard output is captured and dropped.
  testing::internal::CaptureStdout();
  EXPECT_EQ(RECALLOC(0), 0u);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(engine().error, kErrWrite);
  const FileHeader& h = slot(0).hdr;
  EXPECT_EQ(h.active_count, before.active_count);
  EXPECT_EQ(h.logical_end, before.logical_end);
  EXPECT_EQ(h.physical_end, before.physical_end);
  EXPECT_EQ(h.deleted_head, before.deleted_head);
  EXPECT_EQ(h.serial_number, before.serial_number + 1);
}

// The compaction's round: create, fill, close, open again, read back.
TEST_F(RecordsTest, RecordsSurviveCloseAndOpen) {
  ASSERT_EQ(DATMAKE(1, "k.dat", 64, 512, 0), kOk);
  for (int i = 0; i < 20; ++i) {
    // 64-byte records start at 128 (2 × 64), so record i sits at 128 + 64i.
    const uint32_t p = RECALLOC(1);
    ASSERT_EQ(p, 128u + 64u * i);
    put(1, p, static_cast<uint8_t>('A' + i));
    // RECLOCK keeps no lock; it only has to succeed.
    ASSERT_EQ(RECLOCK(1, 0, p), kOk);
  }
  // Closing and opening again shows that the counts, the serial number and both ends were stored
  // in the file.
  ASSERT_EQ(CLSFIL(1, 0), kOk);
  ASSERT_EQ(FILOPEN(1, "k.dat", 0), kOk);
  const FileHeader& h = slot(1).hdr;
  EXPECT_EQ(h.active_count, 20);
  EXPECT_EQ(h.serial_number, 20u);
  // Logical end 1407 is the last byte of record 20. Physical end 1535 makes the file 1536 = 3 ×
  // 512 bytes, a multiple of the extension size.
  EXPECT_EQ(h.logical_end, 128 + 64 * 20 - 1);
  EXPECT_EQ(h.physical_end, 1535);
  EXPECT_EQ(read_file("k.dat").size(), 1536u);
  std::vector<uint8_t> rec(64);
  uint32_t p = 128;
  int count = 0;
  while (RECREAD(1, p, rec.data()) == kOk) {  // the scan ends with 30 past the logical end
    EXPECT_EQ(rec[63], 'A' + count);
    ++count;
    p += 64;
  }
  EXPECT_EQ(engine().error, kErrPastEnd);
  EXPECT_EQ(count, 20);
}

TEST_F(RecordsTest, SerialNumberWrap) {
  ASSERT_EQ(DATMAKE(0, "s.dat", 100, 0, 0), kOk);
  FileHeader& h = slot(0).hdr;
  // No active record: the wrap gives 1 at once.
  h.serial_number = 0xFFFFFFFF;
  EXPECT_EQ(RECALLOC(0), 200u);
  EXPECT_EQ(h.serial_number, 1u);
  EXPECT_EQ(h.active_count, 1);
  // With an active record: 44, nothing handed out; the next call issues 1.
  h.serial_number = 0xFFFFFFFF;
  // The wrap to 0 is refused while a record is active. Nothing is allocated and the logical end
  // stays at 299, but the serial number stays at 0 in memory.
  EXPECT_EQ(RECALLOC(0), 0u);
  EXPECT_EQ(engine().error, kErrSerial);
  EXPECT_EQ(h.serial_number, 0u);
  EXPECT_EQ(h.active_count, 1);
  EXPECT_EQ(h.logical_end, 299);
  // The next call moves 0 on to 1, allocates 300 as usual and writes the serial number to disk.
  EXPECT_EQ(RECALLOC(0), 300u);
  EXPECT_EQ(h.serial_number, 1u);
  EXPECT_EQ(header_on_disk("s.dat").serial_number, 1u);
}

TEST_F(RecordsTest, ReadAndWriteCheckThePosition) {
  ASSERT_EQ(DATMAKE(0, "r.dat", 100, 0, 0), kOk);
  // Three allocations at 200, 300 and 400 make the logical end 499.
  for (uint32_t p = 200; p <= 400; p += 100) ASSERT_EQ(RECALLOC(0), p);
  put(0, 200, 'x');
  mark_deleted(0, 300, 0);
  put(0, 400, 'z');
  std::vector<uint8_t> rec(100);
  struct Case {
    uint32_t p;
    int16_t expected;
  };
  // 0 has its own code. 500 and 0x80000000 lie past the logical end 499. 499 and 250 lie inside a
  // record. 10 and 100 lie in the header area; 100 counts there even though it is a multiple of
  // the record length, because records start at 200.
  const Case cases[] = {{0, kErrPositionZero},     {500, kErrPastEnd},
                        {499, kErrNotRecordStart}, {0x80000000u, kErrPastEnd},
                        {250, kErrNotRecordStart}, {10, kErrNotRecordStart},
                        {100, kErrNotRecordStart}};
  for (const Case& c : cases) {
    EXPECT_EQ(RECREAD(0, c.p, rec.data()), c.expected) << c.p;
    // WRTREC applies the same checks with the same codes as RECREAD.
    EXPECT_EQ(WRTREC(0, c.p, rec.data()), c.expected) << c.p;
  }
  EXPECT_EQ(RECREAD(0, 200, nullptr), kErrNoBuffer);
  EXPECT_EQ(WRTREC(0, 200, nullptr), kErrNoBuffer);
  ASSERT_EQ(RECREAD(0, 300, rec.data()), kOk);  // a deleted record reads like any other
  EXPECT_EQ(rec[0], kDeletedMark);
  ASSERT_EQ(RECREAD(0, 400, rec.data()), kOk);
  EXPECT_EQ(rec[99], 'z');
  // File number 5 was never opened.
  EXPECT_EQ(RECREAD(5, 200, rec.data()), kErrNotOpen);
  EXPECT_EQ(RECLOCK(0, 0, 200), kOk);
  EXPECT_EQ(engine().error, kOk);
  // Nothing written at a refused position.
  ASSERT_EQ(RECREAD(0, 200, rec.data()), kOk);
  EXPECT_EQ(rec[0], 'x');
}

TEST_F(RecordsTest, ReadOnlyFilesRefuseWrites) {
  // The file has a clean header with logical end 299 and one 100-byte record at 200, opened
  // read-only.
  write_headers("o.dat", {data_header(100, 299)}, 300);
  ASSERT_EQ(FILOPEN(0, "o.dat", kModeReadOnly), kOk);
  std::vector<uint8_t> rec(100, 'q');
  EXPECT_EQ(WRTREC(0, 200, rec.data()), kErrReadOnly);
  // RECALLOC is refused too, since it changes the header.
  EXPECT_EQ(RECALLOC(0), 0u);
  EXPECT_EQ(engine().error, kErrReadOnly);
  EXPECT_EQ(RECREAD(0, 200, rec.data()), kOk);
}

TEST_F(RecordsTest, DamagedRecordLengthIsRefused) {
  // These record lengths come from the header on disk. FILOPEN still accepts them, but RECREAD,
  // WRTREC and RECALLOC each refuse them.
  for (uint16_t length : {0, 1, 4}) {
    write_headers("z.dat", {data_header(length, 299)}, 300);
    ASSERT_EQ(FILOPEN(0, "z.dat", 0), kOk);
    uint8_t rec[8] = {};
    EXPECT_EQ(RECREAD(0, 200, rec), kErrRecordLength);
    EXPECT_EQ(WRTREC(0, 200, rec), kErrRecordLength);
    EXPECT_EQ(RECALLOC(0), 0u);
    EXPECT_EQ(engine().error, kErrRecordLength);
    // Closing frees slot 0 for the next length.
    ASSERT_EQ(CLSFIL(0, 0), kOk);
  }
}

// Builds areas by hand in a variable-length file: the area header through area_write, then the
// data bytes at p through posio.
class VariableTest : public RecordsTest {
 protected:
  // An area at position p: header (mark, space, used) and space bytes of data.
  void area(uint32_t p, uint16_t mark, uint16_t space, uint16_t used, uint8_t fill) {
    uint8_t head[kAreaHeaderSize];
    put16(head + kAreaMark, mark);
    put16(head + kAreaSpace, space);
    put16(head + kAreaUsed, used);
    // area_write takes the data position p, not the position of the header.
    ASSERT_EQ(area_write(&slot(0), p, head), kOk);
    std::vector<uint8_t> data(space, fill);
    ASSERT_EQ(posio(kWrite, &slot(0), static_cast<int32_t>(p), data.data(), space), kOk);
  }
};

TEST_F(VariableTest, VreclenChecksMarkLengthAndUse) {
  ASSERT_EQ(DATMAKE(0, "v.dat", 10, 0, kModeVariable), kOk);
  // Areas from 256 on: active, free, node, unknown mark.
  area(262, kAreaActive, 20, 12, 'a');
  // Each area begins right after the previous one's space bytes plus a new area header. So the
  // four areas follow one another with no gaps.
  area(288, kAreaFree, 30, 0, 0);
  // A node area has space and used length both equal to the 256-byte node size.
  area(324, kAreaNode, 256, 256, 0);
  area(586, 0x1234, 8, 8, 0);
  std::vector<uint8_t> buf(300);
  struct Case {
    uint32_t p;
    uint16_t length;
    uint16_t result;
    int16_t error;
  };
  // For an active area, the used length 12 is returned whenever it fits, even exactly. A node area
  // is measured against the buffer before its mark is refused: 255 gives the short-buffer code and
  // 256 gives not-active. A free area counts as empty, and an unknown mark has its own code.
  const Case cases[] = {{262, 300, 12, kOk},
                        {262, 12, 12, kOk},
                        {262, 11, 0, kErrBufferShort},
                        {288, 300, 0, kErrEmptyRecord},
                        {324, 255, 0, kErrBufferShort},
                        {324, 256, 0, kErrNotActive},
                        {586, 300, 0, kErrAreaMark},
                        {0, 300, 0, kErrPositionZero}};
  for (const Case& c : cases) {
    EXPECT_EQ(VRECLEN(0, c.p, buf.data(), c.length), c.result) << c.p << " " << c.length;
    EXPECT_EQ(engine().error, c.error) << c.p << " " << c.length;
  }
  // A null buffer is refused even though the record would fit.
  EXPECT_EQ(VRECLEN(0, 262, nullptr, 300), 0);
  EXPECT_EQ(engine().error, kErrNoBuffer);
  std::fill(buf.begin(), buf.end(), 0);
  ASSERT_EQ(VRECREAD(0, 262, buf.data(), 300), kOk);
  EXPECT_EQ(buf[11], 'a');
  EXPECT_EQ(buf[12], 0);  // only the used length is read
  EXPECT_EQ(VRECREAD(0, 288, buf.data(), 300), kErrEmptyRecord);
  uint8_t head[kAreaHeaderSize];
  // At the area level, position 0 has its own code.
  EXPECT_EQ(area_read(&slot(0), 0, head), kErrAreaPositionZero);
  EXPECT_EQ(area_write(&slot(0), 0, head), kErrAreaPositionZero);
  // Area headers belong to variable-length files.
  ASSERT_EQ(DATMAKE(1, "f.dat", 10, 0, 0), kOk);
  EXPECT_EQ(area_read(&slot(1), 200, head), kErrWrongType);
  EXPECT_EQ(VRECLEN(1, 200, buf.data(), 300), 0);
  EXPECT_EQ(engine().error, kErrWrongType);
}

}  // namespace
