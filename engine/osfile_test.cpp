
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/test_support.h"
#include "platform/testing.h"

namespace {

class OsFileTest : public EngineTest {
 protected:
  // A clean fixed-length data file opened as file number n.
  void open_data(int16_t n, const std::string& name, int16_t mode = 0, int32_t logical = 199) {
    write_headers(name, {data_header(100, logical)}, static_cast<size_t>(logical) + 1);
    ASSERT_EQ(FILOPEN(n, name.c_str(), mode), kOk) << name;
  }
};

TEST_F(OsFileTest, TransferAtTheRememberedPositionIssuesNoSeek) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  open_data(0, "s.dat", 0, 499);
  FileSlot* s = &slot(0);
  uint8_t rec[100];
  std::memset(rec, 'a', sizeof rec);
  ASSERT_EQ(posio(kWrite, s, 200, rec, 0), kOk);  // length 0: the record length
  EXPECT_EQ(s->sekpos, 300);
  const long seeks = engine().os.seeks;
  ASSERT_EQ(posio(kWrite, s, 300, rec, 100), kOk);
  ASSERT_EQ(posio(kRead, s, 400, rec, 100), kOk);
  EXPECT_EQ(engine().os.seeks, seeks);
  EXPECT_EQ(s->sekpos, 500);
  // A short read leaves the position unknown; the next transfer seeks again.
  EXPECT_EQ(posio(kRead, s, 500, rec, 100), kErrRead);
  EXPECT_EQ(s->sekpos, -1);
  ASSERT_EQ(posio(kRead, s, 200, rec, 100), kOk);
  EXPECT_EQ(engine().os.seeks, seeks + 1);
  EXPECT_EQ(rec[99], 'a');
  // A seek that fails reports the position and gives 35.
  testing::internal::CaptureStdout();
  EXPECT_EQ(posio(kRead, s, -5, rec, 1), kErrSeek);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ctseek: ctnum->sekpos = -5,recbyt = -5");
  EXPECT_EQ(s->sekpos, -1);
}

TEST_F(OsFileTest, FailedWriteReportsAndGivesThirtySeven) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  open_data(0, "r.dat", 8);  // read-only handle: every write fails
  uint8_t rec[100] = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(posio(kWrite, &slot(0), 200, rec, 100), kErrWrite);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "rv = -1; errno = " + std::to_string(EBADF) + "\nGagal menulis file r.dat");
  EXPECT_EQ(slot(0).sekpos, -1);
}

TEST_F(OsFileTest, ExtfilGrowsAheadInFilledChunks) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  open_data(0, "e.dat", 0, 127);
  FileHeader& h = slot(0).hdr;
  h.extension_size = 4096;
  EXPECT_EQ(extfil(&slot(0), 64), 128u);
  EXPECT_EQ(h.logical_end, 191);
  EXPECT_EQ(h.physical_end, 4095);
  const std::vector<uint8_t> bytes = read_file("e.dat");
  ASSERT_EQ(bytes.size(), 4096u);
  for (size_t i = 128; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xFF) << i;
  // Inside the pre-extended space nothing is written.
  EXPECT_EQ(extfil(&slot(0), 100), 192u);
  EXPECT_EQ(read_file("e.dat"), bytes);
}

TEST_F(OsFileTest, ExtfilArithmetic) {
  struct Case {
    int32_t logical, physical;
    uint16_t extension;
    uint32_t n;
    uint32_t result;
    int32_t new_logical, new_physical;
    const char* output;
  };
  const Case cases[] = {
      // Pre-extension would fall short of the need: the physical end follows the logical.
      {1000, 1000, 1024, 100, 1001, 1100, 1100, "extfil overflow\n"},
      // A request of at least the extension size, or extension size 0: nothing ahead.
      {199, 199, 100, 100, 200, 299, 299, ""},
      {199, 199, 0, 100, 200, 299, 299, ""},
      // Past the extension size: grow by one more extension.
      {4095, 4095, 4096, 100, 4096, 4195, 8191, ""},
  };
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  for (const Case& c : cases) {
    open_data(0, "a.dat", 0, c.logical);
    FileHeader& h = slot(0).hdr;
    h.physical_end = c.physical;
    h.extension_size = c.extension;
    const std::vector<uint8_t> before = read_file("a.dat");
    testing::internal::CaptureStdout();
    EXPECT_EQ(extfil(&slot(0), c.n), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(h.logical_end, c.new_logical);
    EXPECT_EQ(h.physical_end, c.new_physical);
    // Without space ahead of need the file is not written: it grows with its records.
    if (c.new_physical == c.new_logical) {
      EXPECT_EQ(read_file("a.dat"), before);
    }
    ASSERT_EQ(CLSFIL(0, 0), kOk);
  }
}

TEST_F(OsFileTest, ExtfilRefusesToGrowPastTheSigned32BitRange) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  open_data(0, "b.dat");
  FileHeader& h = slot(0).hdr;
  h.logical_end = INT32_MAX - 50;
  h.physical_end = INT32_MAX - 50;
  EXPECT_EQ(extfil(&slot(0), 100), 0u);
  EXPECT_EQ(engine().error, kErrTooLarge);
  EXPECT_EQ(h.logical_end, INT32_MAX - 50);
  EXPECT_EQ(extfil(&slot(0), 50), static_cast<uint32_t>(INT32_MAX) - 49);
  EXPECT_EQ(h.logical_end, INT32_MAX);
}

TEST_F(OsFileTest, ExtfilFailures) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  // A failed 512-byte fill: nothing is reserved.
  open_data(0, "ro.dat", kModeReadOnly, 127);
  FileHeader& h = slot(0).hdr;
  h.extension_size = 4096;
  testing::internal::CaptureStdout();
  EXPECT_EQ(extfil(&slot(0), 64), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "rv = -1; errno = " + std::to_string(EBADF) +
                                                        "\nGagal menulis file ro.dat" +
                                                        "\nextfil gagal\n");
  EXPECT_EQ(engine().error, kErrWrite);
  EXPECT_EQ(h.logical_end, 127);
  EXPECT_EQ(h.physical_end, 127);

  // A failed last piece: the place is still handed out, without the space ahead.
  open_data(1, "fs.dat", 0, 127);
  FileHeader& g = slot(1).hdr;
  g.extension_size = 4096;
  uint32_t p = 0;
  std::string out;
  {
    FileSizeLimit small(3712);  // the seven 512-byte pieces fit, the last 384 bytes do not
#ifdef _WIN32
    GTEST_SKIP() << "this system has no limit of a file's size to fail a write";
#endif
    ASSERT_TRUE(small.set());
    testing::internal::CaptureStdout();
    p = extfil(&slot(1), 64);
    out = testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(p, 128u);
  EXPECT_EQ(engine().error, kOk);
  EXPECT_EQ(g.logical_end, 191);
  EXPECT_EQ(g.physical_end, 191);
  EXPECT_EQ(out, "rv = -1; errno = " + std::to_string(EFBIG) + "\nGagal menulis file fs.dat" +
                     "\nextfil couldn't extend by a chunk\n");
}

TEST_F(OsFileTest, ExtfilNeverFillsBytesInUse) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  open_data(0, "d.dat", 0, 699);
  uint8_t rec[100];
  std::memset(rec, 'r', sizeof rec);
  ASSERT_EQ(posio(kWrite, &slot(0), 600, rec, 100), kOk);
  FileHeader& h = slot(0).hdr;
  h.physical_end = 199;  // a damaged header: physical end below the logical end
  h.extension_size = 1024;
  EXPECT_EQ(extfil(&slot(0), 100), 700u);
  ASSERT_EQ(posio(kRead, &slot(0), 600, rec, 100), kOk);
  EXPECT_EQ(rec[0], 'r');
}

TEST_F(OsFileTest, HandleLimitClosesTheLeastRecentlyUsedFileVirtually) {
  ASSERT_EQ(INTREE(8, 530, 8), kOk);
  // File 0 is an index with two members, member 2 reserved (not created yet).
  FileHeader host = data_header(0, 1023);
  host.file_type = kTypeIndex;
  host.node_size = 1024;
  host.member_count = 2;
  FileHeader m1{};
  m1.version = kEngineVersion;
  m1.member_number = 1;
  FileHeader m2 = m1;
  m2.member_number = 2;
  write_headers("f0.idx", {host, m1, m2}, 1024);
  ASSERT_EQ(FILOPEN(0, "f0.idx", 0), kOk);
  slot(2).chnacs = kSlotReserved;
  // A permanent file is neither counted nor closed.
  open_data(3, "perm.dat", kModePermanent);
  for (int16_t n = 4; n < 4 + 509; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "f%d.dat", n);
    open_data(n, name);
  }
  EXPECT_EQ(engine().handle_count, 510);
  EXPECT_EQ(slot(0).chnacs, kSlotOpen);

  // One more: the oldest non-permanent file (file 0) is closed virtually.
  open_data(520, "extra.dat");
  EXPECT_EQ(engine().handle_count, 510);
  EXPECT_EQ(slot(0).chnacs, kSlotVirtual);
  EXPECT_EQ(slot(1).chnacs, kSlotVirtual);
  EXPECT_EQ(slot(2).chnacs, kSlotVirtualReserved);
  EXPECT_EQ(slot(0).fd, -1);
  EXPECT_EQ(slot(0).use_stamp, 0);
  EXPECT_EQ(slot(3).chnacs, kSlotOpen);
  EXPECT_EQ(std::string(slot(0).name), "f0.idx");

  // Using it reopens it; the next oldest (file 4) makes room.
  ASSERT_NE(file_check(1), nullptr);
  EXPECT_EQ(slot(0).chnacs, kSlotOpen);
  EXPECT_EQ(slot(1).chnacs, kSlotOpen);
  EXPECT_EQ(slot(2).chnacs, kSlotReserved);
  EXPECT_GE(slot(0).fd, 0);
  EXPECT_EQ(slot(0).sekpos, 64);
  EXPECT_EQ(slot(4).chnacs, kSlotVirtual);
  EXPECT_EQ(engine().handle_count, 510);
  EXPECT_EQ(slot(0).use_stamp, engine().file_use_counter);

  // A virtually closed file closes without any system call.
  const OsCallCounts before = engine().os;
  ASSERT_EQ(CLSFIL(4, 0), kOk);
  EXPECT_EQ(slot(4).chnacs, kSlotFree);
  EXPECT_EQ(engine().os.closes, before.closes);
  EXPECT_EQ(engine().os.opens, before.opens);
  EXPECT_EQ(engine().handle_count, 510);
}

TEST_F(OsFileTest, LruCloseSkipsFilesBeingRepairedAndPermanentFiles) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  open_data(0, "a.dat", kModePermanent);
  open_data(1, "b.dat");
  open_data(2, "c.dat");
  slot(1).hdr.update_flag = 0xFF;  // being rebuilt
  EXPECT_EQ(lruclose(), 1);
  EXPECT_EQ(slot(2).chnacs, kSlotVirtual);
  EXPECT_EQ(slot(1).chnacs, kSlotOpen);
  EXPECT_EQ(slot(0).chnacs, kSlotOpen);
  EXPECT_EQ(lruclose(), 0);
  EXPECT_EQ(header_on_disk("b.dat").update_flag, 0);  // nothing written for b
  // The reopen keeps the mode it was opened with: the lock is taken again.
  ASSERT_NE(file_check(2), nullptr);
  EXPECT_EQ(slot(2).chnacs, kSlotOpen);
  // A reopen that fails gives 38.
  slot(1).hdr.update_flag = 0;
  ASSERT_EQ(lruclose(), 1);
  ASSERT_EQ(slot(1).chnacs, kSlotVirtual);
  ASSERT_TRUE(std::filesystem::remove("b.dat"));
  EXPECT_EQ(file_check(1), nullptr);
  EXPECT_EQ(engine().error, kErrReopen);
}

// A reopen uses the mode the file was opened with, even where the file says otherwise.
TEST_F(OsFileTest, ReopenKeepsTheModeOfTheOpen) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  open_data(0, "r.dat", kModeReadOnly | kModeShared);
  ASSERT_EQ(header_on_disk("r.dat").file_mode, 0);
  ASSERT_EQ(lruclose(), 1);
  ASSERT_EQ(slot(0).chnacs, kSlotVirtual);
  uint8_t rec[100] = {};
  EXPECT_EQ(WRTREC(0, 100, rec), kErrReadOnly);
  EXPECT_EQ(slot(0).chnacs, kSlotOpen);
  EXPECT_EQ(slot(0).hdr.file_mode, kModeReadOnly);
  EXPECT_EQ(RECREAD(0, 100, rec), kErrNotRecordStart);
  EXPECT_EQ(RECREAD(0, 200, rec), kErrPastEnd);
}

TEST_F(OsFileTest, UseStampsAreRenumberedWhenTheCounterWraps) {
  ASSERT_EQ(INTREE(8, 6, 8), kOk);
  open_data(0, "a.dat");
  open_data(1, "b.dat");
  open_data(2, "c.dat");
  slot(0).use_stamp = 100;
  slot(1).use_stamp = 300;
  slot(2).use_stamp = 200;
  engine().file_use_counter = 0xFFFF;
  EXPECT_EQ(inrfil(&slot(2)), 0xFFFF - 99 + 1);
  EXPECT_EQ(slot(0).use_stamp, 1);  // the oldest becomes 1
  EXPECT_EQ(slot(1).use_stamp, 201);
  EXPECT_EQ(slot(2).use_stamp, 0xFFFF - 98);
  EXPECT_EQ(lruclose(), 1);
  EXPECT_EQ(slot(0).chnacs, kSlotVirtual);

  // With the oldest stamp at 1 already, the stamps are numbered again in their order.
  slot(1).use_stamp = 1;
  slot(2).use_stamp = 0x8000;
  engine().file_use_counter = 0xFFFF;
  EXPECT_EQ(inrfil(&slot(1)), 3);
  EXPECT_EQ(slot(2).use_stamp, 2);
  EXPECT_EQ(slot(1).use_stamp, 3);
  // A permanent file gets no stamp.
  open_data(3, "p.dat", kModePermanent);
  EXPECT_EQ(inrfil(&slot(3)), 0);
}

TEST_F(OsFileTest, InrfilWithoutASlotEndsTheProcess) {
  testing::internal::CaptureStdout();
  try {
    inrfil(nullptr);
    FAIL() << "returned";
  } catch (const ProcessEnd& e) {
    EXPECT_EQ(e.status, 2);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "inrfil error, tekan enter\n");
}

TEST_F(OsFileTest, CompressedCompanionIsUncompressedAndOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no compress program to make the .Z file nor uncompress to open it";
#endif
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  for (const std::string name : {"my data; $(x) file.dat", "-n.dat"}) {
    write_headers(name, {data_header(100, 199)}, 200);
    const std::vector<uint8_t> original = read_file(name);
    ASSERT_EQ(std::system(("compress -f -- '" + name + "'").c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists(name + ".Z"));
    ASSERT_FALSE(std::filesystem::exists(name));
    testing::internal::CaptureStdout();
    ASSERT_EQ(FILOPEN(0, name.c_str(), 0), kOk) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sedang membuka " + name + ".Z...");
    EXPECT_EQ(read_file(name), original);
    ASSERT_EQ(CLSFIL(0, 0), kOk);
  }
  // Trailing blanks of the name are dropped by the probe, so the companion is found.
  write_headers("t.dat", {data_header(100, 199)}, 200);
  ASSERT_EQ(std::system("compress -f t.dat"), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(FILOPEN(0, "t.dat \t", 0), kOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sedang membuka t.dat.Z...");
}

TEST_F(OsFileTest, PathProbe) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  ASSERT_TRUE(std::filesystem::create_directory("sub"));
  write_file("f.dat", {1});
  for (auto [path, exists, trimmed] : {std::tuple{"sub", true, "sub"},
                                       {"f.dat  \t", true, "f.dat"},
                                       {"none", false, "none"},
                                       {"sub/none", false, "sub/none"}}) {
    std::string p = path;
    EXPECT_EQ(path_probe(p), exists) << path;
    EXPECT_EQ(p, trimmed);
  }
}

TEST_F(OsFileTest, CreateNeverReplacesAFile) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  write_file("c.dat", {1, 2, 3});
  FileSlot& s = slot(0);
  std::strcpy(s.name, "c.dat");
  s.hdr = FileHeader{};
  EXPECT_EQ(oscreate(&s), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file("c.dat"), (std::vector<uint8_t>{1, 2, 3}));
  std::strcpy(s.name, "new.dat");
  s.fd = oscreate(&s);
  ASSERT_GE(s.fd, 0);
  EXPECT_EQ(engine().handle_count, 1);
  EXPECT_EQ(s.sekpos, 0);
  namespace fs = std::filesystem;
  const fs::perms mode = fs::status("new.dat").permissions() & fs::perms::all;
#ifdef _WIN32
  // Windows keeps no owner and group bits: a file is read-only or not.
  EXPECT_EQ(mode, fs::perms::all &
                      ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
#else
  EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_EQ(osclose(&s), 0);
  s.fd = -1;
  EXPECT_EQ(engine().handle_count, 0);
}

}  // namespace
