
/*
 * Tests of engine set-up, the memory blocks, the fatal end, the 64-byte header image, and FILOPEN,
 * CLSFIL and file_check by file number. Each test runs in the EngineTest fixture, and most call
 * INTREE before they write engine files with write_headers. They then check the codes returned,
 * the slot states, engine().handle_count and the count of open descriptors. Refused opens are
 * checked for leaving the slot free and every handle closed. Checks of the error order use files
 * that fail one check, or two to show which check comes first.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/test_support.h"
#include "platform/testing.h"

namespace {

using FilesTest = EngineTest;

TEST_F(FilesTest, IntreeRefusesBadNumbersAndASecondCall) {
  struct Case {
    int16_t buffers, slots, sectors, expected;
  };
  for (const Case& c : {Case{2, 10, 8, kErrBadInit}, Case{3, 10, 0, kErrBadInit},
                        Case{3, -1, 8, kErrBadInit}, Case{3, 10, 1, kOk}}) {
    // The engine is released before each case, so a success in an earlier case cannot turn the
    // next INTREE into 125.
    release_engine();
    EXPECT_EQ(INTREE(c.buffers, c.slots, c.sectors), c.expected)
        << c.buffers << " " << c.slots << " " << c.sectors;
    EXPECT_EQ(engine().error, c.expected);
  }
  // The second call is refused before anything is allocated, so the engine of the last case (1
  // sector) stays in place.
  EXPECT_EQ(INTREE(8, 10, 8), kErrInitTwice);
  EXPECT_EQ(engine().sectors, 1);  // the first engine stands
  release_engine();
  EXPECT_EQ(INTREE(8, 10, 8), kOk);
  // 8 sectors of 128 bytes give 1024.
  EXPECT_EQ(engine().node_size(), 1024);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(engine().buffers[i].file, -1);
    // INTREE cuts one block into equal images of node size plus kNodeSlack, so buffer i starts at
    // i * (1024 + kNodeSlack).
    EXPECT_EQ(engine().buffers[i].image, engine().buffer_memory + i * (1024 + kNodeSlack));
  }
}

TEST_F(FilesTest, CallsByFileNumberNeedAnEngineWithSlots) {
  uint8_t buf[8];
  EXPECT_EQ(RECREAD(0, 200, buf), kErrNoEngine);  // never initialised
  testing::internal::CaptureStdout();
  // With 0 slots, mballc prints its message but still hands out one element, so INTREE succeeds.
  // file_check then sees slot_count 0 and gives 47, as if the engine had never been built.
  ASSERT_EQ(INTREE(3, 0, 8), kOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "mballc sizobj = " + std::to_string(sizeof(FileSlot)) + "; numobj = 0\n");
  EXPECT_EQ(file_check(0), nullptr);
  EXPECT_EQ(engine().error, kErrNoEngine);
  EXPECT_EQ(RECREAD(0, 200, buf), kErrNoEngine);
  EXPECT_EQ(RECALLOC(0), 0u);
  EXPECT_EQ(engine().error, kErrNoEngine);
}

TEST_F(FilesTest, MballcRoundsTheElementSizeAndZeroesTheBlock) {
  testing::internal::CaptureStdout();
  // A count of 0 becomes one element of 8 bytes, and calloc zeroes it.
  auto* block = static_cast<uint8_t*>(mballc(0, 8));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "mballc sizobj = 8; numobj = 0\n");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0] | block[1], 0);
  EXPECT_EQ(mbrelease(block), 0);
  EXPECT_EQ(mbrelease(nullptr), 0);
  // The exhaustion message names the rounded size: force it with a count that cannot fit.
  for (auto [size, rounded] : {std::pair{1, 2}, {5, 8}, {6, 8}, {8, 8}, {9, 12}}) {
    testing::internal::CaptureStdout();
    // SIZE_MAX / 2 + 1 elements exceed SIZE_MAX / size for every rounded size of at least 2, so
    // calloc is never called and the null path prints its message.
    EXPECT_EQ(mballc(SIZE_MAX / 2 + 1, static_cast<size_t>(size)), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("memory habis untuk  ", 0), 0u) << out;
    EXPECT_NE(out.find(" x " + std::to_string(rounded) + ", errno = "), std::string::npos)
        << size << ": " << out;
  }
}

TEST_F(FilesTest, EngineFatalReportsAndEndsWithAFailureStatus) {
  FILE* log = std::fopen("fatal.log", "w+b");
  ASSERT_NE(log, nullptr);
  run_context().log = log;
  std::fputs("before the end\n", log);  // still buffered
  testing::internal::CaptureStdout();
  try {
    // Here the end of the process shows up as a ProcessEnd exception, which carries the exit
    // status 2.
    enginefatal(206);
    FAIL() << "enginefatal returned";
  } catch (const ProcessEnd& e) {
    EXPECT_EQ(e.status, 2);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nISAM fatal error #206.");
  // The 15 bytes are exactly the buffered line, so the fatal end flushed the log before it ended.
  EXPECT_EQ(std::filesystem::file_size("fatal.log"), 15u);  // the log was flushed
  std::fclose(log);
  run_context().log = nullptr;
}

TEST_F(FilesTest, HeaderImageIsExactToTheByte) {
  FileHeader h{};
  h.version = 97;
  h.node_size = 0x0400;
  h.record_length = 0x1234;
  h.extension_size = 0xFFFF;
  h.file_mode = -1;
  h.file_type = 1;
  h.reserved12[0] = 0xAA;
  h.update_flag = 0x63;
  h.key_type = 0x0C;
  h.duplicate_flag = 1;
  h.reserved19 = 0xBB;
  h.active_count = -2;
  h.deleted_head = 0x01020304;
  h.logical_end = 0x7FFFFFFF;
  h.physical_end = -1;
  h.serial_number = 0xFFFFFFFE;
  h.root = 0x0A0B0C0D;
  h.reserved44[5] = 0xCC;
  h.key_bytes_per_leaf = 988;
  h.bytes_per_node = 1010;
  h.keys_per_leaf = 42;
  h.keys_per_nonleaf = 36;
  h.key_length = 120;
  h.member_count = 31;
  h.member_number = 7;
  const std::vector<uint8_t> expected = {
      0x61, 0x00, 0x00, 0x04, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0xAA,
      0x00, 0x00, 0x00, 0x63, 0x0C, 0x01, 0xBB, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03,
      0x02, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
      0xFF, 0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0xDC, 0x03,
      0xF2, 0x03, 0x2A, 0x00, 0x24, 0x00, 0x78, 0x00, 0x1F, 0x00, 0x07, 0x00};
  // Fields are stored little-endian at fixed offsets. Version 97 is the single byte 0x61 at offset
  // 0, and node size 0x0400 gives 00 04 at offsets 2 and 3. Reserved bytes keep their place: 0xAA
  // at 12, 0xBB at 19 and 0xCC at 49.
  EXPECT_EQ(header_bytes(h), expected);
  FileHeader back{};
  decode_header(expected.data(), back);
  // Decoding and then encoding again must reproduce the image, including the reserved bytes.
  EXPECT_EQ(header_bytes(back), expected);
}

// FILOPEN's checks, each on a file that fails exactly one of them (or two, to show which
// comes first). After every refusal the handle is closed and the slot is free.
TEST_F(FilesTest, FilopenChecksTheHeaderInItsOrder) {
  struct Case {
    const char* what;
    void (*change)(FileHeader&);
    int16_t expected;
    const char* output;
  };
  const Case cases[] = {
      {"file type 3", [](FileHeader& h) { h.file_type = 3; }, kErrFileType, ""},
      {"file type -1 before node size", [](FileHeader& h) { h.file_type = -1, h.node_size = 4096; },
       kErrFileType, ""},
      {"node size 2048 before version", [](FileHeader& h) { h.node_size = 2048, h.version = 96; },
       kErrNodeSize, "File t.dat perlu direbuild, gunakan dtapprbl\n"},
      {"version 96", [](FileHeader& h) { h.version = 96; }, kErrVersion, ""},
      {"version 96 of a file stored as permanent",
       [](FileHeader& h) { h.version = 96, h.file_mode = kModePermanent; }, kErrVersion, ""},
      {"key length 121 before the compacted mark",
       [](FileHeader& h) { h.key_length = 121, h.update_flag = 'c'; }, kErrKeyLength, ""},
      {"compacted before bad members",
       [](FileHeader& h) { h.update_flag = 'c', h.member_number = 1; }, kErrCompacted, ""},
      {"32 members", [](FileHeader& h) { h.member_count = 32; }, kErrMember, ""},
      {"a member's header alone", [](FileHeader& h) { h.member_number = 2; }, kErrMember, ""},
      {"not closed cleanly", [](FileHeader& h) { h.update_flag = 0xFF; }, kErrNotClosed, ""},
      {"a data file with members", [](FileHeader& h) { h.member_count = 1; }, kErrNotClosed, ""},
  };
  // This engine has a node size of 1024, so the 2048 case fails the node-size check.
  ASSERT_EQ(INTREE(8, 10, 8), kOk);
  const int fds = open_descriptors();
  for (const Case& c : cases) {
    FileHeader h = data_header(100, 199);
    c.change(h);
    write_headers("t.dat", {h}, 200);
    testing::internal::CaptureStdout();
    pauses() = 0;
    EXPECT_EQ(FILOPEN(2, "t.dat", 0), c.expected) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.what;
    // Only the node-size refusal prints a message and waits for a key.
    EXPECT_EQ(pauses(), c.expected == kErrNodeSize ? 1 : 0) << c.what;
    EXPECT_EQ(engine().error, c.expected);
    EXPECT_EQ(slot(2).chnacs, kSlotFree) << c.what;
    // Slot 3 would be the member slot of the case that claims one member, and it must not be
    // taken.
    EXPECT_EQ(slot(3).chnacs, kSlotFree) << c.what;
    // fail_open restores the mode the file was opened with before it closes the handle, so the
    // handle count returns to 0 even for the permanent-mode case.
    EXPECT_EQ(engine().handle_count, 0) << c.what;
    EXPECT_EQ(open_descriptors(), fds) << c.what;
  }
}

TEST_F(FilesTest, FilopenRefusesBadNumbersBeforeOpeningAnything) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  write_headers("a.dat", {data_header(100, 199)}, 200);
  const long opens = engine().os.opens;
  EXPECT_EQ(FILOPEN(-1, "a.dat", 0), kErrFileNumber);
  EXPECT_EQ(FILOPEN(4, "a.dat", 0), kErrFileNumber);
  ASSERT_EQ(FILOPEN(1, "a.dat", 0), kOk);
  EXPECT_EQ(FILOPEN(1, "a.dat", 1), kErrInUse);
  // Bad numbers and a slot in use are refused before osopen, so only the one good open counts.
  EXPECT_EQ(engine().os.opens, opens + 1);
}

TEST_F(FilesTest, FilopenOfShortOrMissingFilesFailsCleanly) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  const int fds = open_descriptors();
  write_file("short.dat", {0x61, 0x00, 0x00});
  write_file("empty.dat", {});
  for (int16_t mode : {0, 1, 8}) {
    // A short or empty file cannot supply the 64-byte header. The test expects 36 with mode 0 and
    // 12 with modes 1 and 8, and in every case the slot stays free.
    EXPECT_EQ(FILOPEN(0, "short.dat", mode), mode == 0 ? kErrRead : kErrOpen) << mode;
    EXPECT_EQ(FILOPEN(0, "empty.dat", mode), mode == 0 ? kErrRead : kErrOpen) << mode;
    EXPECT_EQ(FILOPEN(0, "missing.dat", mode), kErrOpen);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(slot(0).chnacs, kSlotFree);
  }
  EXPECT_EQ(engine().handle_count, 0);
  EXPECT_EQ(open_descriptors(), fds);
}

TEST_F(FilesTest, FileNamesLongerThan67CharactersAreRefused) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  // 63 + 4 gives 67 characters, the most a slot keeps; the name with one more is 68.
  const std::string name67 = std::string(63, 'n') + ".dat";
  const std::string name68 = "x" + name67;
  write_headers(name67, {data_header(100, 199)}, 200);
  write_headers(name68, {data_header(100, 199)}, 200);
  const long opens = engine().os.opens;
  EXPECT_EQ(FILOPEN(0, name68.c_str(), 0), kErrOpen);
  EXPECT_EQ(errno, ENAMETOOLONG);
  // The long name is refused before any open is tried, so the count of opens does not change.
  EXPECT_EQ(engine().os.opens, opens);
  EXPECT_EQ(slot(0).chnacs, kSlotFree);
  // DATMAKE passes the same length check and returns its create error.
  EXPECT_EQ(DATMAKE(1, ("y" + name67).c_str(), 100, 0, 0), kErrDataCreate);
  EXPECT_EQ(errno, ENAMETOOLONG);
  ASSERT_EQ(FILOPEN(0, name67.c_str(), 0), kOk);
  EXPECT_EQ(std::string(slot(0).name), name67);
}

// An index file with three further members into slot 1 while slot 3 is in use: 46, and no
// member header is read into the free slots.
TEST_F(FilesTest, FilopenOfAnIndexNeedsFreeMemberSlots) {
  ASSERT_EQ(INTREE(8, 10, 8), kOk);
  FileHeader host = data_header(0, 1023);
  host.file_type = kTypeIndex;
  host.node_size = 1024;
  host.member_count = 3;
  std::vector<FileHeader> headers = {host};
  for (int16_t k = 1; k <= 3; ++k) {
    FileHeader m{};
    m.version = kEngineVersion;
    m.file_type = kTypeIndex;
    m.member_number = k;
    m.member_count = -1;
    m.key_length = static_cast<int16_t>(10 + k);
    headers.push_back(m);
  }
  write_headers("t.idx", headers, 1024);
  write_headers("o.dat", {data_header(100, 199)}, 200);
  ASSERT_EQ(FILOPEN(3, "o.dat", 0), kOk);
  // The member-slot check comes before read_member_headers, so slot 2 still has no header data
  // afterwards.
  EXPECT_EQ(FILOPEN(1, "t.idx", 0), kErrInUse);
  EXPECT_EQ(slot(2).hdr.key_length, 0);  // not read
  EXPECT_EQ(slot(1).chnacs, kSlotFree);
  // The one handle still counted belongs to o.dat.
  EXPECT_EQ(engine().handle_count, 1);
  // Beyond the end of the table.
  EXPECT_EQ(FILOPEN(7, "t.idx", 0), kErrInUse);
  ASSERT_EQ(CLSFIL(3, 0), kOk);
  ASSERT_EQ(FILOPEN(1, "t.idx", 0), kOk);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(slot(1 + k).chnacs, kSlotOpen);
    EXPECT_EQ(slot(1 + k).hdr.key_length, 10 + k);
    // Members have no handle of their own: they are read and written through the host's handle.
    EXPECT_EQ(slot(1 + k).fd, -1);
    EXPECT_EQ(slot(1 + k).filnum, 1 + k);
  }
  // A member's header change writes the headers of the whole file.
  slot(3).hdr.active_count = 77;
  slot(1).hdr.root = 5120;
  ASSERT_EQ(hdrwrite(&slot(3)), kOk);
  EXPECT_EQ(header_on_disk("t.idx", 2).active_count, 77);
  EXPECT_EQ(header_on_disk("t.idx", 2).member_number, 2);
  EXPECT_EQ(header_on_disk("t.idx", 0).root, 5120u);
  // A member slot has member_number above 0, so CLSFIL refuses it with 23.
  EXPECT_EQ(CLSFIL(2, 0), kErrMember);  // a member is not closed alone
  ASSERT_EQ(CLSFIL(1, 0), kOk);
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(slot(1 + k).chnacs, kSlotFree);
}

TEST_F(FilesTest, FilopenRewritesTheModeUnlessReadOnly) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  struct Case {
    int16_t stored, opened, kept_in_slot, on_disk;
    int16_t type;
  };
  // Shared is 1 and read-only is 8; asking for both drops shared, so 9 keeps 8. A read-only open
  // keeps its mode in the slot but never writes it. The variable-length type gains the bit shown
  // here as 4, so stored 4 with open 0 needs no write, while open 2 becomes 6 and is written.
  for (const Case& c : {Case{0, 1, 1, 1, 0}, Case{1, 0, 0, 0, 0}, Case{0, 8, 8, 0, 0},
                        Case{0, 9, 8, 0, 0}, Case{4, 0, 4, 4, 2}, Case{0, 2, 6, 6, 2}}) {
    FileHeader h = data_header(100, 199, c.stored);
    h.file_type = c.type;
    write_headers("m.dat", {h}, 200);
    ASSERT_EQ(FILOPEN(0, "m.dat", c.opened), kOk) << c.opened;
    EXPECT_EQ(slot(0).hdr.file_mode, c.kept_in_slot) << c.opened;
    EXPECT_EQ(header_on_disk("m.dat").file_mode, c.on_disk) << c.opened;
    ASSERT_EQ(CLSFIL(0, 0), kOk);
  }
}

TEST_F(FilesTest, ClsfilClearsAnUpdateFlagSetWhileOpen) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  write_headers("u.dat", {data_header(100, 199)}, 200);
  EXPECT_EQ(CLSFIL(0, 0), kErrNotOpen);
  EXPECT_EQ(CLSFIL(4, 0), kErrFileNumber);
  ASSERT_EQ(FILOPEN(0, "u.dat", 0), kOk);
  // The flag reaches the disk through hdrwrite. CLSFIL sees it nonzero, sets it to 0 and writes
  // the header again.
  slot(0).hdr.update_flag = 0xFF;
  ASSERT_EQ(hdrwrite(&slot(0)), kOk);
  EXPECT_EQ(header_on_disk("u.dat").update_flag, 0xFF);
  ASSERT_EQ(CLSFIL(0, 0), kOk);
  EXPECT_EQ(header_on_disk("u.dat").update_flag, 0);
  EXPECT_EQ(slot(0).chnacs, kSlotFree);
  EXPECT_EQ(CLSFIL(0, 0), kErrNotOpen);
}

TEST_F(FilesTest, ExclusiveOpenIsRefusedWhileAnotherHandleHoldsTheLock) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  write_headers("x.dat", {data_header(100, 199)}, 200);
  const int other = open_read_write("x.dat");
  ASSERT_GE(other, 0);
  // Another handle holds the lock on the file.
  ASSERT_EQ(lock_range(other, 64, 0), LockResult::kLocked);
  const int fds = open_descriptors();
  // Only an exclusive open (mode 0) asks for the lock. Its refusal leaves errno as EAGAIN or
  // EACCES rather than ENOENT.
  EXPECT_EQ(FILOPEN(0, "x.dat", 0), kErrOpen);
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;  // held, not missing
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_EQ(engine().handle_count, 0);
  EXPECT_EQ(slot(0).chnacs, kSlotFree);
  // Shared and read-only opens make no lock request.
  EXPECT_EQ(FILOPEN(0, "x.dat", 1), kOk);
  EXPECT_EQ(FILOPEN(1, "x.dat", 8), kOk);
  ASSERT_EQ(CLSFIL(0, 0), kOk);
  ASSERT_EQ(CLSFIL(1, 0), kOk);
  close_handle(other);
  // The engine's own exclusive open now holds the lock against a second handle.
  ASSERT_EQ(FILOPEN(0, "x.dat", 0), kOk);
  const int probe = open_read_write("x.dat");
  // While the engine's exclusive open is held, the lock request from a second handle is refused.
  EXPECT_EQ(lock_range(probe, 64, 0), LockResult::kRefused);
  close_handle(probe);
}

TEST_F(FilesTest, PermissionRefusalGivesTwelve) {
  // Only root can run a child process as another user, and only then does the owner-only
  // permission refuse the open.
  if (!running_as_superuser()) GTEST_SKIP() << "needs root to run the open as another user";
  write_headers("p.dat", {data_header(100, 199)}, 200);
  std::filesystem::permissions(
      "p.dat", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ProcessCopy other_user;
  ASSERT_TRUE(other_user.start(
      [this] {
        // Exit codes 3, 4 and 1 tell apart the step that failed in the child.
        if (!give_up_superuser()) return 3;
        release_engine();
        if (INTREE(8, 4, 8) != 0) return 4;
        const int16_t rc = FILOPEN(0, "p.dat", 8);
        return rc == kErrOpen && errno == EACCES && slot(0).chnacs == kSlotFree ? 0 : 1;
      },
      CopyOutput::kInherit));
  ASSERT_TRUE(other_user.wait());
  EXPECT_EQ(other_user.end().signal, 0);
  EXPECT_EQ(other_user.end().status, 0);
}

TEST_F(FilesTest, FileCheckEndsTheProcessOnAnUnknownSlotState) {
  ASSERT_EQ(INTREE(8, 4, 8), kOk);
  // 'q' (113) is not a slot state, so file_check prints the slot, waits for a key and ends with
  // fatal 222.
  slot(1).chnacs = 'q';
  testing::internal::CaptureStdout();
  try {
    file_check(1);
    FAIL() << "returned";
  } catch (const ProcessEnd& e) {
    EXPECT_EQ(e.status, 2);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "filno = 1,retval->chnacs = 113\n\nISAM fatal error #222.");
  EXPECT_EQ(pauses(), 1);
  // After the fatal end the engine still answers: free slot 0 gives 26, and number 4 is beyond the
  // 4 slots, giving 22.
  EXPECT_EQ(file_check(0), nullptr);
  EXPECT_EQ(engine().error, kErrNotOpen);
  EXPECT_EQ(file_check(4), nullptr);
  EXPECT_EQ(engine().error, kErrFileNumber);
}

TEST_F(FilesTest, ReverseBytes) {
  uint8_t b[] = {1, 2, 3, 4, 5};
  reverse_bytes(b, 4);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{4, 3, 2, 1, 5}));
  // With 5 bytes the middle byte stays where it is, so {4,3,2,1,5} becomes {5,1,2,3,4}.
  reverse_bytes(b, 5);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{5, 1, 2, 3, 4}));
}

}  // namespace
