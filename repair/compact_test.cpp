#include "repair/compact.h"

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "platform/files.h"
#include "platform/testing.h"
#include "repair/test_support.h"

namespace {

bool exists(const std::string& path) {
  return name_exists(path);
}

IFIL entry_for(uint16_t reclen) {
  IFIL entry;
  entry.tblname = "cust";
  entry.reclen = reclen;
  return entry;
}

class CompactTest : public EngineTest {
 protected:
  void TearDown() override {
    set_compact_hook(nullptr);
    set_compact_block_bytes(0);
    EngineTest::TearDown();
  }

  // Runs compact on cust.dat and keeps what it wrote to standard output, as printed (gtest
  // reads the capture back in text mode).
  int16_t run_compact(uint16_t reclen) {
    testing::internal::CaptureStdout();
    const int16_t result = compact("cust.dat", entry_for(reclen));
    out_ = testing::internal::GetCapturedStdout();
    return result;
  }

  std::string out_;
};

TEST_F(CompactTest, CopiesTheActiveRecordsInOrderAndKeepsTheSerialNumber) {
  struct Case {
    const char* what;
    TableShape shape;
    uint8_t flag;
    std::string out;
    uint32_t first;
  };
  const Case cases[] = {
      {"no deleted records",
       {32, 10, {}},
       0,
       "\nTidak ada rekord kosong cust.dat dimampatkan\n",
       128},
      {"three deleted among ten",
       {32, 10, {1, 4, 9}},
       kUpdateCompacted,
       "\n3 rekord kosong cust.dat dihapus.\n",
       128},
      {"header only", {32, 0, {}}, 0, "\nTidak ada rekord kosong cust.dat dimampatkan\n", 128},
      {"all deleted",
       {32, 4, {0, 1, 2, 3}},
       kUpdateCompacted,
       "\n4 rekord kosong cust.dat dihapus.\n",
       128},
      {"record length 100",
       {100, 6, {0, 5}},
       kUpdateCompacted,
       "\n2 rekord kosong cust.dat dihapus.\n",
       200},
      {"record length 10",
       {10, 30, {29}},
       kUpdateCompacted,
       "\n1 rekord kosong cust.dat dihapus.\n",
       130},
      {"record length 128",
       {128, 3, {}},
       0,
       "\nTidak ada rekord kosong cust.dat dimampatkan\n",
       128},
      {"growth ahead of need",
       {32, 12, {3}, 77, kModePermanent, 1024},
       kUpdateCompacted,
       "\n1 rekord kosong cust.dat dihapus.\n",
       128},
  };
  const int handles = open_descriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("cust.dat");
    const std::vector<Bytes> active = write_table("cust.dat", c.shape);
    const FileHeader before = header_on_disk("cust.dat");

    EXPECT_EQ(run_compact(c.shape.length), 0);
    EXPECT_EQ(out_, c.out);
    EXPECT_FALSE(exists("tcust.dat"));
    EXPECT_EQ(engine().slot_count, 0) << "the engine is released";
    // The old file's space is given back beside the caller; nothing stays open after it.
    finish_releases();
    EXPECT_EQ(open_descriptors(), handles);

    const FileImage after = read_table("cust.dat");
    EXPECT_EQ(after.first, c.first);
    EXPECT_EQ(after.active, active);
    EXPECT_EQ(after.deleted, 0);
    EXPECT_EQ(after.hdr.update_flag, c.flag);
    EXPECT_EQ(after.hdr.serial_number, before.serial_number);
    EXPECT_EQ(after.hdr.active_count, static_cast<int32_t>(active.size()));
    EXPECT_EQ(after.hdr.deleted_head, 0u);
    EXPECT_EQ(after.hdr.logical_end,
              static_cast<int32_t>(c.first + active.size() * c.shape.length) - 1);
    EXPECT_EQ(after.hdr.record_length, c.shape.length);
    EXPECT_EQ(after.hdr.extension_size, c.shape.extension);
    EXPECT_EQ(after.hdr.file_mode, kModePermanent);
    EXPECT_EQ(after.hdr.file_type, kTypeFixedData);
  }
}

// The new file as a copy record by record makes it: each record placed by RECALLOC and written
// by WRTREC, the file grown, and filled with 0xFF ahead of need, as each record needs it.
Bytes record_by_record_copy(const Bytes& old_bytes) {
  FileHeader old{};
  decode_header(old_bytes.data(), old);
  const uint16_t length = old.record_length;
  EXPECT_EQ(INTREE(15, 64, 8), kOk);
  EXPECT_EQ(DATMAKE(0, "reference.dat", length, old.extension_size, kModePermanent), kOk);
  FileSlot& fresh = engine().files[0];
  fresh.hdr.update_flag = kUpdateFilling;
  EXPECT_EQ(hdrwrite(&fresh), kOk);
  uint32_t dropped = 0;
  bool moved = false;
  for (size_t p = first_record_position(length); p + length <= old_bytes.size(); p += length) {
    const uint8_t* record = old_bytes.data() + p;
    if (record[0] == kDeletedMark) {
      if (static_cast<int64_t>(p) <= old.logical_end) ++dropped;
      continue;
    }
    const uint32_t q = RECALLOC(0);
    EXPECT_NE(q, 0u);
    EXPECT_EQ(WRTREC(0, q, record), kOk);
    moved = moved || q != p;
  }
  fresh.hdr.update_flag = dropped > 0 || moved ? kUpdateCompacted : 0;
  fresh.hdr.serial_number = old.serial_number;
  EXPECT_EQ(hdrwrite(&fresh), kOk);
  osclose(&fresh);
  fresh.fd = -1;
  fresh.chnacs = kSlotFree;
  release_engine();
  const Bytes bytes = read_file("reference.dat");
  std::remove("reference.dat");
  return bytes;
}

// The records are written a block at a time; the file is the same bytes as a copy record by
// record, whatever the record length, the growth ahead of need (none, less than a record, a
// record, a little more, much more), the blocks' size and the damage of the header.
TEST_F(CompactTest, TheBlocksMakeTheBytesOfACopyRecordByRecord) {
  struct Case {
    const char* what;
    TableShape shape;
    int claimed = -1;  // record slots the header's logical end covers; -1 as written
    int tail = 0;      // bytes after the last record: a partial slot, or 0xFF slots
    uint8_t tail_byte = 0xFF;
  };
  std::set<int> every7th;
  for (int i = 0; i < 3000; i += 7) every7th.insert(i);
  const Case cases[] = {
      {"header only", {32, 0, {}}},
      {"three deleted among ten", {32, 10, {1, 4, 9}}},
      {"shortest records", {5, 100, {0, 3, 50, 99}}},
      {"growth less than a record", {10, 30, {29}, 5000, kModePermanent, 7}},
      {"growth of a record", {10, 30, {}, 5000, kModePermanent, 10}},
      {"growth of a record and a byte", {10, 30, {0}, 5000, kModePermanent, 11}},
      {"growth of 77 bytes", {32, 12, {3}, 5000, kModePermanent, 77}},
      {"growth of 1000 bytes", {100, 50, {7, 8, 9}, 5000, kModePermanent, 1000}},
      {"large table", {128, 3000, every7th, 5000, kModePermanent, 32768}},
      {"longest growth, long records", {1000, 40, {39}, 5000, kModePermanent, 65535}},
      {"header claims less", {32, 20, {2, 15}, 5000, kModePermanent, 512}, 6},
      {"header claims more", {32, 20, {2, 15}, 5000, kModePermanent, 100}, 30},
      {"partial slot at the end", {32, 20, {2}}, -1, 5, 'x'},
      {"grown ahead of need", {32, 20, {}, 5000, kModePermanent, 96}, -1, 3 * 32},
  };
  for (const size_t block : {size_t{0}, size_t{1}, size_t{3 * 32 + 5}, size_t{1000}}) {
    set_compact_block_bytes(block);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block));
      std::remove("cust.dat");
      write_table("cust.dat", c.shape);
      Bytes original = read_file("cust.dat");
      original.insert(original.end(), c.tail, c.tail_byte);
      if (c.claimed >= 0) {
        put32(original.data() + kHdrLogicalEnd,
              first_record_position(c.shape.length) + c.claimed * c.shape.length - 1);
      }
      write_file("cust.dat", original);
      const Bytes expected = record_by_record_copy(original);

      EXPECT_EQ(run_compact(c.shape.length), 0);
      EXPECT_EQ(compact_failure(), "");
      EXPECT_EQ(read_file("cust.dat"), expected);
    }
  }
}

// The copy writes a block at a time, not a record at a time: a few writes and seeks in all.
TEST_F(CompactTest, TheCopyWritesBlocksNotRecords) {
  write_table("cust.dat", {32, 5000, {1, 2, 3}, 5000, kModePermanent, 4096});
  static OsCallCounts calls;
  set_compact_hook([](CompactPoint point, uint32_t) {
    if (point == CompactPoint::kHeaderWritten) calls = engine().os;
  });
  ASSERT_EQ(run_compact(32), 0);
  // The header area and the mark, the records, the space grown ahead of need, the header.
  EXPECT_LE(calls.writes, 6);
  EXPECT_LE(calls.seeks, 8);
}

TEST_F(CompactTest, TheCompactedFileOpensOnlyAfterItsRebuild) {
  write_table("cust.dat", {32, 10, {2}});
  ASSERT_EQ(run_compact(32), 0);
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  EXPECT_EQ(FILOPEN(0, "cust.dat", kModePermanent), kErrCompacted);
  release_engine();

  // Without dropped records the new file is a clean table.
  std::remove("cust.dat");
  write_table("cust.dat", {32, 10, {}});
  ASSERT_EQ(run_compact(32), 0);
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  ASSERT_EQ(FILOPEN(0, "cust.dat", kModePermanent), kOk);
  EXPECT_EQ(RECALLOC(0), first_record_position(32) + 10 * 32u);
  EXPECT_EQ(slot(0).hdr.serial_number, 5001u) << "numbering goes on after the old numbers";
}

// Every failure leaves the old file, byte for byte, under the table's name, also where the
// open of the old file stored its own mode in the header. A file whose compaction is refused
// for its kind is never set aside at all, and only a table of variable-length records takes
// that refusal as nothing failed.
TEST_F(CompactTest, AFailedCopyPutsTheOldFileBack) {
  struct Case {
    const char* what;
    TableShape shape;
    uint16_t reclen;
    int16_t datmode;
    int16_t file_type;  // written over the header's; -1 keeps it
    std::string out;
    std::string failure;
  };
  const std::string unknown2 = "\nUnknown file type (2)\nCall your vendor\n";
  const Case cases[] = {
      {"record length differs",
       {32, 5, {1}},
       33,
       0,
       -1,
       "\nPanjang rekord di disk = 32, sementara dianggap 33\n",
       "the record length differs from the dictionary's"},
      {"record length differs, header mode 0",
       {32, 5, {1}, 5000, 0},
       33,
       0,
       -1,
       "\nPanjang rekord di disk = 32, sementara dianggap 33\n",
       "the record length differs from the dictionary's"},
      {"variable-length table",
       {32, 0, {}, 0, kModePermanent | kModeVariable},
       32,
       kModeVariable,
       -1,
       unknown2,
       ""},
      {"fixed-length table whose header says variable-length",
       {16, 3, {1}, 5000, 0},
       16,
       0,
       kTypeVariableData,
       unknown2,
       "Unknown file type (2)"},
      {"fixed-length table whose header says index file",
       {16, 3, {1}, 5000, 0},
       16,
       0,
       kTypeIndex,
       "\nUnknown file type (1)\nCall your vendor\n",
       "Unknown file type (1)"},
  };
  static bool renamed;
  set_compact_hook([](CompactPoint point, uint32_t) {
    if (point == CompactPoint::kRenamed) renamed = true;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("cust.dat");
    write_table("cust.dat", c.shape);
    Bytes original = read_file("cust.dat");
    if (c.file_type >= 0) {
      original[kHdrFileType] = static_cast<uint8_t>(c.file_type);
      write_file("cust.dat", original);
    }
    renamed = false;
    IFIL entry = entry_for(c.reclen);
    entry.datmode = c.datmode;
    testing::internal::CaptureStdout();
    EXPECT_EQ(compact("cust.dat", entry), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(compact_failure(), c.failure);
    EXPECT_EQ(read_file("cust.dat"), original);
    EXPECT_FALSE(exists("tcust.dat"));
    EXPECT_EQ(renamed, c.file_type < 0 && c.datmode == 0) << "set aside only to be copied";
    EXPECT_EQ(engine().slot_count, 0);
  }
}

// The header's logical end is what a damaged header gets wrong: the copy goes by the file's
// end. Past the logical end a slot marked deleted is space grown ahead of need, neither copied
// nor dropped; a record that changes its place marks the new file as compacted.
TEST_F(CompactTest, TheCopyGoesToTheFilesEndWhateverTheHeaderSays) {
  struct Case {
    const char* what;
    std::set<int> deleted;  // of 10 records of 32 bytes
    int claimed;            // record slots the header's logical end covers
    int tail;               // bytes of a partial slot, or 32 x slots of 0xFF, after the last
    bool grown;             // the tail is whole slots of space grown ahead of need
    uint8_t flag;
    std::string out;
  };
  const Case cases[] = {
      {"healthy", {1, 6}, 10, 0, false, kUpdateCompacted, "\n2 rekord kosong cust.dat dihapus.\n"},
      {"claims less",
       {1, 6},
       3,
       0,
       false,
       kUpdateCompacted,
       "\n1 rekord kosong cust.dat dihapus.\n"},
      {"claims more",
       {1, 6},
       14,
       0,
       false,
       kUpdateCompacted,
       "\n2 rekord kosong cust.dat dihapus.\n"},
      {"partial slot at the end",
       {1, 6},
       10,
       5,
       false,
       kUpdateCompacted,
       "\n2 rekord kosong cust.dat dihapus.\n"},
      {"grown ahead of need",
       {},
       10,
       3,
       true,
       0,
       "\nTidak ada rekord kosong cust.dat dimampatkan\n"},
      {"claims less, nothing moves",
       {},
       4,
       0,
       false,
       0,
       "\nTidak ada rekord kosong cust.dat dimampatkan\n"},
      {"claims less, a record moves",
       {6},
       4,
       0,
       false,
       kUpdateCompacted,
       "\nTidak ada rekord kosong cust.dat dimampatkan\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("cust.dat");
    const std::vector<Bytes> active = write_table("cust.dat", {32, 10, c.deleted});
    Bytes bytes = read_file("cust.dat");
    bytes.insert(bytes.end(), c.grown ? c.tail * 32 : c.tail, 0xFF);
    put32(bytes.data() + kHdrLogicalEnd, 128 + c.claimed * 32 - 1);
    write_file("cust.dat", bytes);

    EXPECT_EQ(run_compact(32), 0);
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(compact_failure(), "");
    EXPECT_FALSE(exists("tcust.dat"));
    const FileImage after = read_table("cust.dat");
    EXPECT_EQ(after.active, active);
    EXPECT_EQ(after.deleted, 0);
    EXPECT_EQ(after.hdr.update_flag, c.flag);
    EXPECT_EQ(after.hdr.logical_end, static_cast<int32_t>(128 + active.size() * 32) - 1);
  }
}

// A record that cannot be read before the file's end fails the copy: the records after it
// would be lost with the old file.
TEST_F(CompactTest, AnUnreadableRecordBeforeTheEndPutsTheOldFileBack) {
  // Larger than one read chunk, so that a later read goes to the file again.
  write_table("cust.dat", {32, 40000, {1}});
  const Bytes original = read_file("cust.dat");
  set_compact_hook([](CompactPoint point, uint32_t copied) {
    if (point == CompactPoint::kRecordCopied && copied == 1) {
      // From here on the old file's handle refuses every read.
      const int wo = open_null_for_writing();
      reuse_handle_number(wo, engine().files[0].fd);
      close_handle(wo);
    }
  });
  EXPECT_EQ(run_compact(32), 0);
  EXPECT_NE(out_.find("\nCould not read record at "), std::string::npos) << out_;
  EXPECT_EQ(compact_failure(), "Could not read record: Bad file descriptor");
  EXPECT_EQ(read_file("cust.dat"), original);
  EXPECT_FALSE(exists("tcust.dat"));
  EXPECT_FALSE(exists("cust.dat.baru"));
}

TEST_F(CompactTest, AFileMarkedAsCompactedKeepsItsName) {
  write_table("cust.dat", {32, 5, {}});
  Bytes bytes = read_file("cust.dat");
  bytes[kHdrUpdateFlag] = kUpdateCompacted;
  write_file("cust.dat", bytes);
  EXPECT_EQ(run_compact(32), kCompactMarked);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(compact_failure(),
            "file sudah dimampatkan dan menunggu index-nya dibangun ulang (dtapprbl tanpa -c)");
  EXPECT_EQ(read_file("cust.dat"), bytes);
  EXPECT_FALSE(exists("tcust.dat"));
  EXPECT_EQ(engine().slot_count, 0);
}

TEST_F(CompactTest, AFileThatCannotBeOpenedIsBackUnderItsNameAndTheEngineStaysForTheCaller) {
  write_table("cust.dat", {32, 5, {}});
  Bytes bytes = read_file("cust.dat");
  bytes[kHdrUpdateFlag] = 1;  // not closed cleanly
  write_file("cust.dat", bytes);
  EXPECT_EQ(run_compact(32), kCompactCannotOpen);
  EXPECT_EQ(out_, "\nCould not properly open cust.dat\n");
  EXPECT_EQ(read_file("cust.dat"), bytes);
  EXPECT_FALSE(exists("tcust.dat"));
  EXPECT_EQ(engine().slot_count, 64);
}

TEST_F(CompactTest, AnEngineInUseIsNotTouched) {
  write_table("cust.dat", {32, 5, {}});
  const Bytes original = read_file("cust.dat");
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  EXPECT_EQ(run_compact(32), kCompactNoEngine);
  EXPECT_EQ(out_, "\nNot enough memory space for INTREE\n");
  EXPECT_EQ(read_file("cust.dat"), original);
  EXPECT_FALSE(exists("tcust.dat"));
  EXPECT_EQ(engine().slot_count, 4);
}

// The temporary file of an interrupted compaction may be the only complete copy of the table.
TEST_F(CompactTest, AnExistingTemporaryFileIsNeverReplaced) {
  write_table("tcust.dat", {32, 8, {}});
  const Bytes left_over = read_file("tcust.dat");
  write_table("cust.dat", {32, 3, {1}});
  const Bytes partial = read_file("cust.dat");
  EXPECT_EQ(run_compact(32), kCompactCannotOpen);
  EXPECT_EQ(out_, "\nCould not rename cust.dat to tcust.dat\n");
  EXPECT_EQ(read_file("tcust.dat"), left_over);
  EXPECT_EQ(read_file("cust.dat"), partial);

  std::remove("cust.dat");
  release_engine();  // a compaction that could not open its file leaves it to the caller
  EXPECT_EQ(run_compact(32), kCompactCannotOpen);
  EXPECT_EQ(read_file("tcust.dat"), left_over);
  EXPECT_FALSE(exists("cust.dat"));
}

TEST_F(CompactTest, LeftOverTemporaryFileIsFound) {
  EXPECT_EQ(compaction_files("cust.dat").temp, "tcust.dat");
  EXPECT_EQ(compaction_files("cust.dat").scratch, "cust.dat.baru");
  EXPECT_FALSE(compaction_left_over("cust"));
  write_file("tcust.dat", {});
  EXPECT_TRUE(compaction_left_over("cust"));
  EXPECT_FALSE(compaction_left_over("cus"));
}

bool compact_killed_at(CompactPoint point, uint32_t count);

namespace fs = std::filesystem;

// The permission bits of the file (after following links).
fs::perms mode_of(const std::string& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

// The new file takes over the owner, group and permission bits of the file it replaces, so that
// the application's users keep their access after an administrator's repair.
TEST_F(CompactTest, TheNewFileTakesTheOldFilesOwnerAndPermissions) {
  for (const unsigned mode : {0600, 0640, 0664, 0444}) {
    SCOPED_TRACE(mode);
    std::remove("cust.dat");
    write_table("cust.dat", {32, 5, {1}});
    fs::permissions("cust.dat", static_cast<fs::perms>(mode));
    const bool root = running_as_superuser();
    if (root) {
      const int fd = open_read_only("cust.dat");
      ASSERT_TRUE(give_ownership(fd, {true, 65534, 65534, mode}));
      close_handle(fd);
    }
    EXPECT_EQ(run_compact(32), 0);
    EXPECT_EQ(out_, "\n1 rekord kosong cust.dat dihapus.\n");
#ifdef _WIN32
    // Windows keeps only whether the file is read-only.
    EXPECT_EQ(ownership_of("cust.dat").mode, (mode & 0200) != 0 ? 0666u : 0444u);
#else
    EXPECT_EQ(mode_of("cust.dat"), static_cast<fs::perms>(mode));
#endif
    const FileOwnership now = ownership_of("cust.dat");
    ASSERT_TRUE(now.known);
    if (root) {
      EXPECT_EQ(now.uid, 65534u);
      EXPECT_EQ(now.gid, 65534u);
    }
  }
}

// A data file that is a symbolic link stays one: the file it leads to is replaced, in its own
// folder, and a compaction that did not end is found there too.
TEST_F(CompactTest, ADataFileThatIsALinkStaysALink) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows, and the compaction follows none "
                  "there";
#endif
  SKIP_WITHOUT_PROCESS_COPIES();
  ASSERT_TRUE(fs::create_directory("real"));
  const std::vector<Bytes> active = write_table("real/data.dat", {32, 6, {0, 4}});
  const Bytes original = read_file("real/data.dat");
  fs::permissions("real/data.dat", static_cast<fs::perms>(0604));
  fs::create_symlink("real/data.dat", "cust.dat");
  EXPECT_EQ(run_compact(32), 0);
  EXPECT_EQ(out_, "\n2 rekord kosong cust.dat dihapus.\n");
  ASSERT_TRUE(fs::is_symlink("cust.dat"));
  EXPECT_EQ(fs::read_symlink("cust.dat"), "real/data.dat");
  EXPECT_EQ(read_table("real/data.dat").active, active);
  EXPECT_EQ(mode_of("real/data.dat"), static_cast<fs::perms>(0604));
  for (const char* name : {"tcust.dat", "cust.dat.baru", "real/tdata.dat", "real/data.dat.baru"}) {
    EXPECT_FALSE(exists(name)) << name;
  }

  // Cut off after the rename: the link leads nowhere until the next run puts the file back.
  write_file("real/data.dat", original);
  EXPECT_TRUE(compact_killed_at(CompactPoint::kRecordCopied, 2));
  EXPECT_TRUE(exists("real/tdata.dat"));
  EXPECT_TRUE(compaction_left_over("cust"));
  EXPECT_EQ(recover_compaction("cust", 32).outcome, LeftOver::kUndone);
  EXPECT_EQ(read_file("cust.dat"), original);
  EXPECT_FALSE(exists("real/tdata.dat"));
}

// What the recovery leaves alone: files that a compaction cannot have left. The recovery
// touches nothing of them and names both files.
TEST_F(CompactTest, FilesNoCompactionLeftAreNotTouched) {
  struct Case {
    const char* what;
    void (*make)();
  };
  const Case cases[] = {
      {"the temporary file is no table",
       [] {
         write_table("cust.dat", {32, 3, {}});
         write_file("tcust.dat", Bytes(200, 'x'));
       }},
      {"the temporary file has another record length",
       [] {
         write_table("cust.dat", {32, 3, {}});
         write_table("tcust.dat", {40, 3, {}});
       }},
      {"a closed table that is not the copy of the old file",
       [] {
         write_table("tcust.dat", {32, 6, {2}});
         write_table("cust.dat", {32, 4, {}});
       }},
      {"a copy of the old file with one record changed",
       [] {
         write_table("tcust.dat", {32, 6, {2}});
         write_table("cust.dat", {32, 5, {}});
         Bytes b = read_file("cust.dat");
         b[128 + 32 + 3] ^= 1;
         write_file("cust.dat", b);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("cust.dat");
    std::remove("tcust.dat");
    c.make();
    const Bytes table = read_file("cust.dat");
    const Bytes temp = read_file("tcust.dat");
    const Recovery r = recover_compaction("cust", 32);
    EXPECT_EQ(r.outcome, LeftOver::kUnclear);
    EXPECT_EQ(r.report,
              "File tcust.dat sisa compact yang terputus masih ada bersama cust.dat, cust tidak "
              "direbuild: simpan yang lengkap sebagai cust.dat, hapus yang lain, lalu ulangi");
    EXPECT_EQ(read_file("cust.dat"), table);
    EXPECT_EQ(read_file("tcust.dat"), temp);
  }
}

// A compaction cut off once its copy had the table's name: a finished copy stays and the old
// file goes; a copy still being filled goes and the old file is back. The table's files may be
// read-only, and neither is open while its name goes.
TEST_F(CompactTest, ACompactionCutOffAfterTheRenameIsFinishedOrUndone) {
  write_table("cust.dat", {32, 5, {1}});
  const Bytes original = read_file("cust.dat");
  ASSERT_EQ(run_compact(32), 0);
  const Bytes finished = read_file("cust.dat");
  Bytes filling = finished;
  filling[kHdrUpdateFlag] = kUpdateFilling;
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const bool protect : {false, true}) {
    for (const auto& [copy, outcome] :
         {std::pair{finished, LeftOver::kFinished}, std::pair{filling, LeftOver::kUndone}}) {
      SCOPED_TRACE(std::string(protect ? "read-only, " : "") +
                   (outcome == LeftOver::kFinished ? "finished" : "filling"));
      write_file("tcust.dat", original);
      write_file("cust.dat", copy);
      if (protect) {
        fs::permissions("tcust.dat", read_only);
        fs::permissions("cust.dat", read_only);
      }
      const Recovery r = recover_compaction("cust", 32);
      EXPECT_EQ(r.outcome, outcome) << r.report;
      EXPECT_EQ(read_file("cust.dat"), outcome == LeftOver::kFinished ? finished : original);
      EXPECT_FALSE(exists("tcust.dat"));
      for (const char* name : {"cust.dat", "tcust.dat"}) {
        std::error_code ec;
        fs::permissions(name, fs::perms::owner_write, fs::perm_options::add, ec);
        std::remove(name);
      }
    }
  }
}

// The start of a new file that never took the table's name holds no record: it goes, unless it
// does not look like one.
TEST_F(CompactTest, TheScratchFileOfACompactionThatDidNotEndIsRemoved) {
  write_table("cust.dat", {32, 3, {}});
  const Bytes table = read_file("cust.dat");
  // Just made, before its mark was written: a header and no record; and with its mark.
  write_table("made.dat", {32, 0, {}});
  const Bytes made = read_file("made.dat");
  Bytes scratch = made;
  scratch[kHdrUpdateFlag] = kUpdateFilling;
  // A file of that name that holds records is nobody's scratch.
  write_table("full.dat", {32, 3, {}});
  const Bytes full = read_file("full.dat");
  for (const auto& [bytes, outcome] :
       {std::pair{scratch, LeftOver::kUndone}, std::pair{Bytes(10, 0), LeftOver::kUndone},
        // its header area written as zeros, its header not yet
        std::pair{Bytes(144, 0), LeftOver::kUndone}, std::pair{made, LeftOver::kUndone},
        std::pair{Bytes(64, 'x'), LeftOver::kNone}, std::pair{full, LeftOver::kNone}}) {
    write_file("cust.dat.baru", bytes);
    const Recovery r = recover_compaction("cust", 32);
    EXPECT_EQ(r.outcome, outcome);
    EXPECT_EQ(exists("cust.dat.baru"), outcome == LeftOver::kNone);
    EXPECT_EQ(read_file("cust.dat"), table);
  }
  EXPECT_EQ(recover_compaction("cust", 32).report, "");
  std::remove("cust.dat.baru");

  // Killed just after the rename, the new file begun: the old file is back, the start gone.
  write_file("cust.dat.baru", scratch);
  std::rename("cust.dat", "tcust.dat");
  const Recovery r = recover_compaction("cust", 32);
  EXPECT_EQ(r.outcome, LeftOver::kUndone);
  EXPECT_EQ(r.report, "Compact cust yang terputus dibatalkan: tcust.dat kembali menjadi cust.dat");
  EXPECT_EQ(read_file("cust.dat"), table);
  EXPECT_FALSE(exists("cust.dat.baru"));
  EXPECT_FALSE(exists("tcust.dat"));
}

// A file that appears under the table's name while the old file has its temporary name is
// neither removed nor replaced; the old file then stays under the temporary name.
TEST_F(CompactTest, AFileThatTookTheTableNameIsLeftAlone) {
  write_table("cust.dat", {32, 5, {2}});
  const Bytes original = read_file("cust.dat");
  set_compact_hook([](CompactPoint point, uint32_t) {
    if (point == CompactPoint::kRenamed) write_file("cust.dat", {'x'});
  });
  EXPECT_EQ(run_compact(32), 0);
  EXPECT_EQ(out_,

            "\nCould not create data file cust.dat\n\nCould not rename tcust.dat to cust.dat\n");
  EXPECT_EQ(read_file("cust.dat"), Bytes{'x'});
  EXPECT_EQ(read_file("tcust.dat"), original);
  EXPECT_FALSE(exists("cust.dat.baru"));
  EXPECT_TRUE(compaction_left_over("cust"));
}

// A write that fails in the middle of the copy: the partial new file is closed and removed
// before the old file takes its name back.
TEST_F(CompactTest, APartialNewFileIsRemovedBeforeTheOldFileIsBack) {
  write_table("cust.dat", {32, 10, {2}});
  const Bytes original = read_file("cust.dat");
  set_compact_block_bytes(3 * 32);
  set_compact_hook([](CompactPoint point, uint32_t copied) {
    if (point == CompactPoint::kRecordCopied && copied == 4) {
      // From here on the new file's handle refuses every write.
      const int ro = open_null_for_reading();
      reuse_handle_number(ro, engine().files[1].fd);
      close_handle(ro);
    }
  });
  const int handles = open_descriptors();
  EXPECT_EQ(run_compact(32), 0);
  EXPECT_NE(out_.find("\nCould not write new record\n"), std::string::npos) << out_;
  EXPECT_EQ(read_file("cust.dat"), original);
  EXPECT_FALSE(exists("tcust.dat"));
  EXPECT_EQ(open_descriptors(), handles);
}

// While it is being filled the new file refuses to open as a table.
TEST_F(CompactTest, TheNewFileIsMarkedUntilItsFinalHeader) {
  write_table("cust.dat", {32, 6, {1}});
  set_compact_block_bytes(2 * 32);
  static std::vector<uint8_t> flags;
  static std::vector<uint32_t> serials;
  flags.clear();
  serials.clear();
  set_compact_hook([](CompactPoint point, uint32_t) {
    if (point == CompactPoint::kCreated || point == CompactPoint::kRecordCopied ||
        point == CompactPoint::kBlockWritten || point == CompactPoint::kHeaderWritten) {
      const FileHeader h = header_on_disk("cust.dat");
      flags.push_back(h.update_flag);
      serials.push_back(h.serial_number);
    }
  });
  EXPECT_EQ(run_compact(32), 0);
  // Created, 2 records, a block, 2 records, a block, the last record, its block, the header.
  EXPECT_EQ(flags,
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'c'}));
  EXPECT_EQ(serials.back(), 5000u);
}

// Another program that tries the exclusive open of either file during the copy is refused.
TEST_F(CompactTest, BothFilesAreHeldDuringTheCopy) {
  write_table("cust.dat", {32, 6, {1}});
  static std::vector<std::string> refused;
  refused.clear();
  set_compact_hook([](CompactPoint point, uint32_t copied) {
    if (point != CompactPoint::kRecordCopied || copied != 2) return;
    for (const char* name : {"cust.dat", "tcust.dat"}) {
      const int fd = open_read_write(name);
      if (fd >= 0 && lock_range(fd, kHeaderSize, 0) == LockResult::kRefused) {
        refused.push_back(name);
      }
      if (fd >= 0) close_handle(fd);
    }
  });
  EXPECT_EQ(run_compact(32), 0);
  EXPECT_EQ(refused, (std::vector<std::string>{"cust.dat", "tcust.dat"}));
}

// ---- Crash safety: a compaction killed anywhere never loses an active record.

// After a kill: every active record of the original is in the table or in its temporary file;
// the next run's recovery then leaves the table alone with every record, and the old file
// back byte for byte when it undid the compaction.
LeftOver expect_nothing_lost(const std::vector<Bytes>& active, const Bytes& original,
                             uint16_t reclen, const std::string& where) {
  SCOPED_TRACE(where);
  if (exists("tcust.dat")) {
    EXPECT_TRUE(compaction_left_over("cust"));
    EXPECT_EQ(read_table("tcust.dat").active, active);
    if (exists("cust.dat")) {
      const FileImage partial = read_table("cust.dat");
      // Either still being filled, or complete.
      EXPECT_EQ(partial.hdr.version, kEngineVersion);
      if (partial.hdr.update_flag != 0xFF) {
        EXPECT_EQ(partial.active, active);
      }
    }
  } else {
    EXPECT_FALSE(exists("cust.dat.baru"));
    EXPECT_FALSE(compaction_left_over("cust"));
    const FileImage table = read_table("cust.dat");
    EXPECT_EQ(table.active, active);
    EXPECT_NE(table.hdr.update_flag, 0xFF);
  }
  const Recovery r = recover_compaction("cust", reclen);
  EXPECT_NE(r.outcome, LeftOver::kUnclear) << r.report;
  EXPECT_FALSE(exists("tcust.dat"));
  EXPECT_FALSE(exists("cust.dat.baru"));
  const FileImage table = read_table("cust.dat");
  EXPECT_EQ(table.active, active);
  if (r.outcome == LeftOver::kUndone) {
    EXPECT_EQ(read_file("cust.dat"), original);
  } else if (r.outcome == LeftOver::kFinished) {
    EXPECT_EQ(table.hdr.update_flag, kUpdateCompacted);
  }
  return r.outcome;
}

CompactPoint g_stop_point;
uint32_t g_stop_count;

// Runs compact in a child process that kills itself at the given point; true when it did.
bool compact_killed_at(CompactPoint point, uint32_t count) {
  g_stop_point = point;
  g_stop_count = count;
  ProcessCopy child;
  if (!child.start(
          [] {
            set_compact_hook([](CompactPoint p, uint32_t copied) {
              if (p == g_stop_point && copied == g_stop_count) end_process_abruptly();
            });
            compact("cust.dat", entry_for(32));
            return 0;
          },
          CopyOutput::kDiscard)) {
    return false;
  }
  child.wait();
  return child.end().signal == kAbruptEndSignal;
}

TEST_F(CompactTest, KilledAtEveryPointLosesNoRecord) {
  SKIP_WITHOUT_PROCESS_COPIES();
  const TableShape shape{32, 20, {0, 3, 7, 8, 19}, 5000, kModePermanent, 100};
  const std::vector<Bytes> active = write_table("cust.dat", shape);
  const Bytes original = read_file("cust.dat");
  // Blocks of 4 records: 15 records go out in 4 writes, the last one short.
  set_compact_block_bytes(4 * 32);
  std::vector<std::pair<CompactPoint, uint32_t>> points = {{CompactPoint::kRenamed, 0},
                                                           {CompactPoint::kCreated, 0}};
  for (uint32_t k = 1; k <= active.size(); ++k) points.push_back({CompactPoint::kRecordCopied, k});
  for (uint32_t k : {4, 8, 12, 15}) points.push_back({CompactPoint::kBlockWritten, k});
  points.push_back({CompactPoint::kHeaderWritten, static_cast<uint32_t>(active.size())});
  points.push_back({CompactPoint::kRemoved, 0});
  for (auto [point, k] : points) {
    std::remove("tcust.dat");
    std::remove("cust.dat.baru");
    write_file("cust.dat", original);
    const std::string where =
        "point " + std::to_string(static_cast<int>(point)) + " k " + std::to_string(k);
    EXPECT_TRUE(compact_killed_at(point, k)) << where;
    const LeftOver expected = point == CompactPoint::kRemoved         ? LeftOver::kNone
                              : point == CompactPoint::kHeaderWritten ? LeftOver::kFinished
                                                                      : LeftOver::kUndone;
    EXPECT_EQ(expect_nothing_lost(active, original, 32, where), expected) << where;
  }
}

TEST_F(CompactTest, KilledAtRandomTimesLosesNoRecord) {
  SKIP_WITHOUT_PROCESS_COPIES();
  const TableShape shape{24, 1000, {5, 6, 7, 100, 700, 999}, 5000, kModePermanent, 1000};
  const std::vector<Bytes> active = write_table("cust.dat", shape);
  const Bytes original = read_file("cust.dat");
  // Many writes of the new file for the kills to land among.
  set_compact_block_bytes(10 * 24);

  auto start_child = [](ProcessCopy& child) {
    return child.start(
        [] {
          compact("cust.dat", entry_for(24));
          return 0;
        },
        CopyOutput::kDiscard);
  };
  // How long one whole compaction takes here.
  const auto begin = std::chrono::steady_clock::now();
  {
    ProcessCopy child;
    ASSERT_TRUE(start_child(child));
    ASSERT_TRUE(child.wait());
    ASSERT_EQ(child.end().signal, 0);
  }
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - begin)
                         .count();
  expect_nothing_lost(active, original, 24, "whole run");

  std::mt19937 random(20260517);
  std::uniform_int_distribution<long> delay(0, whole + whole / 5);
  // Timing on a loaded machine varies: go on until enough kills landed inside a compaction.
  int killed = 0;
  const int kKills = 8;
  const int kMaxRuns = 200;
  for (int run = 0; run < kMaxRuns && killed < kKills; ++run) {
    std::remove("tcust.dat");
    std::remove("cust.dat.baru");
    write_file("cust.dat", original);
    const long wait = delay(random);
    ProcessCopy child;
    ASSERT_TRUE(start_child(child));
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
    child.kill();
    if (child.end().signal != 0) ++killed;
    expect_nothing_lost(active, original, 24,
                        "run " + std::to_string(run) + " after " + std::to_string(wait) + " us");
  }
  EXPECT_EQ(killed, kKills) << "the kills must land inside the compaction";
}

}  // namespace
