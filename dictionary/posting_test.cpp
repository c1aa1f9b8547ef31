#include "dictionary/posting.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "dictionary/test_support.h"
#include "platform/testing.h"

namespace {

IFIL table(const char* name, int16_t noofidx, uint16_t reclen = 12) {
  IFIL e;
  e.tblname = name;
  e.noofidx = noofidx;
  e.reclen = reclen;
  e.firstfld = std::string(name).substr(0, 3) + "a";
  e.lastfld = std::string(name).substr(0, 3) + "z";
  return e;
}

class PostingTest : public DictionaryTest {
 protected:
  void SetUp() override {
    DictionaryTest::SetUp();
    pst_release();
  }
  void TearDown() override {
    pst_release();
    DictionaryTest::TearDown();
  }
  // Loads the bytes; returns the status and keeps what went to standard output.
  int16_t load(const Bytes& bytes) {
    FILE* f = stream_over(bytes);
    testing::internal::CaptureStdout();
    int16_t status = pst_load(f, "posting.str");
    out_ = testing::internal::GetCapturedStdout();
    std::fclose(f);
    return status;
  }
  std::string out_;
};

TEST_F(PostingTest, WriterProducesTheExactImage) {
  IFIL e = table("cus", 2, 0x0102);
  e.datfilno = 7;
  e.datextsiz = 0x0304;
  e.datmode = 0x0506;
  e.idxextsiz = 0x0708;
  e.idxmode = 0x090A;
  e.firstfld = "cusa";
  e.lastfld = "cusz";
  DODA d{"cusa", 0x11223344, 5, 4, 8, -2};
  const Bytes expected = {
      // header: N, T, M, U, stamp
      0x01, 0x00, 0x0E, 0x00, 0x01, 0x00, 0x05, 0x00, 0xEF, 0xBE, 0x04, 0x03, 0x02, 0x01,
      // IFIL
      0x00, 0x00, 0x00, 0x00,              // tblname: text offset 0
      0x07, 0x00,                          // datfilno as held
      0x02, 0x01,                          // reclen
      0x04, 0x03,                          // datextsiz
      0x06, 0x05,                          // datmode
      0x02, 0x00,                          // noofidx
      0x08, 0x07,                          // idxextsiz
      0x0A, 0x09,                          // idxmode
      0x00, 0x00,                          // padding
      0x00, 0x00, 0x00, 0x00,              // pidx
      0x04, 0x00, 0x00, 0x00,              // firstfld: text offset 4
      0x09, 0x00, 0x00, 0x00,              // lastfld: text offset 9
      0xFF, 0xFF,                          // tfilno
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // padding, reserved, padding
      0x00, 0x00, 0x00, 0x00,              // pdoda
      0x00, 0x00, 0x00, 0x00,              // reserved, padding
      0x00, 0x00,                          // pnoofdoda
      0x00, 0x00,                          // padding
      // catalog text
      'c', 'u', 's', 0, 'c', 'u', 's', 'a', 0, 'c', 'u', 's', 'z', 0,
      // DODA
      0x00, 0x00, 0x00, 0x00,              // fsymb: text offset 0
      0x44, 0x33, 0x22, 0x11,              // fbufaddr
      0x05, 0x00,                          // fdtype
      0x04, 0x00,                          // fsize
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // reserved
      0x08, 0x00,                          // foffset
      0xFE, 0xFF,                          // ffieldno
      0x00, 0x00,                          // padding
      // field text
      'c', 'u', 's', 'a', 0};
  EXPECT_EQ(posting_image({e}, {d}, 0xBEEF, 0x01020304), expected);
}

TEST_F(PostingTest, RoundTripGivesFileNumbersFromZero) {
  std::vector<IFIL> catalog = {table("cus", 3), table("par", 0), table("trx", 1)};
  catalog[0].datextsiz = 512;
  catalog[1].datmode = 4;
  catalog[2].tfilno = 5;  // kept as stored
  catalog[2].pnoofdoda = -1;
  std::vector<DODA> fields = {{"cusa", 100, 1, 1, 0, 1}, {"cusz", 104, 5, 4, 4, 2}};
  ASSERT_EQ(load(posting_image(catalog, fields, 3, 77)), 0) << out_;
  EXPECT_EQ(out_, "");
  const Dictionary& d = dictionary();
  catalog[0].datfilno = 0;
  catalog[1].datfilno = 4;
  catalog[2].datfilno = 5;
  EXPECT_EQ(d.catalog, catalog);
  EXPECT_EQ(d.fields, fields);
  EXPECT_EQ(d.total_files, 7);
  EXPECT_EQ(d.stamp16, 3);
  EXPECT_EQ(d.stamp32, 77u);
  // Writing what was read gives the same bytes back, datfilno aside.
  EXPECT_EQ(posting_image(d.catalog, d.fields, 3, 77), posting_image(catalog, fields, 3, 77));
}

TEST_F(PostingTest, TotalFileCountLimit) {
  ASSERT_EQ(load(posting_image({table("big", 988), table("one", 0)}, {}, 0, 0)), 0);
  EXPECT_EQ(dictionary().total_files, 990);
  pst_release();
  EXPECT_EQ(load(posting_image({table("big", 989), table("one", 0)}, {}, 0, 0)), 1);
  EXPECT_EQ(out_, "Jumlah file dan index 991 melebihi batas MAXFIL-6 = 990\n");
  EXPECT_TRUE(dictionary().catalog.empty());
  // The running count is signed 16-bit: a total that wraps below zero passes here, for the
  // engine to refuse.
  ASSERT_EQ(load(posting_image({table("aaa", 32000), table("bbb", 766)}, {}, 0, 0)), 0);
  EXPECT_EQ(dictionary().catalog[1].datfilno, 32001);
  EXPECT_EQ(dictionary().total_files, -32768);
}

TEST_F(PostingTest, EmptyCatalog) {
  ASSERT_EQ(load(posting_image({}, {}, 0, 0)), 0);
  EXPECT_EQ(dictionary().total_files, 0);
  EXPECT_TRUE(dictionary().catalog.empty());
  EXPECT_EQ(DT_FINDFIL("cus"), -1);
  EXPECT_EQ(DT_FINDFIL(""), -1);
}

TEST_F(PostingTest, FindMatchesTheFirstEightCharactersCaseSensitively) {
  ASSERT_EQ(load(posting_image({table("abcdef", 0), table("abc", 0), table("abcdefgh1", 0),
                                table("abcdefgh2", 0), table("ABC", 0)},
                               {}, 0, 0)),
            0);
  const struct {
    const char* name;
    int16_t index;
  } cases[] = {
      {"abc", 1},      {"ab", -1},       {"abcd", -1},      {"abcdef", 0},
      {"abcdefgh", 2}, {"abcdefgh2", 2}, {"abcdefghZZ", 2}, {"ABC", 4},
      {"Abc", -1},     {"abcdefg", -1},  {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(DT_FINDFIL(c.name), c.index) << c.name;
  pst_release();
  EXPECT_EQ(DT_FINDFIL("abc"), -1);
  EXPECT_EQ(dictionary().total_files, 0);
}

TEST_F(PostingTest, DamagedFilesAreRefusedAndLeaveTheDictionaryAlone) {
  const Bytes good =
      posting_image({table("cus", 1), table("par", 0)}, {{"cusa", 0, 1, 1, 0, 0}}, 0, 0);
  const size_t text_at = 14 + 2 * kIfilSize;  // catalog text: "cus\0cusa\0cusz\0par..."
  const size_t field_at = text_at + 28;
  Bytes no_entries = good;
  put16(&no_entries[0], 0);
  Bytes no_fields = good;
  put16(&no_fields[4], 0);
  const struct {
    const char* name;
    Bytes bytes;
    const char* why;
  } cases[] = {
      {"negative N", with16(good, 0, 0xFFFF), "jumlah IFIL = -1"},
      {"negative T", with16(good, 2, 0x8000), "jumlah IFIL TEXT = -32768"},
      {"negative M", with16(good, 4, 0xFFFE), "jumlah DODA = -2"},
      {"negative U", with16(good, 6, 0xFFFF), "jumlah DODA TEXT = -1"},
      {"catalog text without entries", no_entries, "ada IFIL TEXT tanpa IFIL"},
      {"field text without entries", no_fields, "ada DODA TEXT tanpa DODA"},
      {"tblname past the text", with32(good, 14 + kIfilSize, 28),
       "teks IFIL ke 2 di luar IFIL TEXT"},
      {"firstfld past the text", with32(good, 14 + 24, 0x80000000u),
       "teks IFIL ke 1 di luar IFIL TEXT"},
      {"lastfld past the text", with32(good, 14 + kIfilSize + 28, 1000),
       "teks IFIL ke 2 di luar IFIL TEXT"},
      {"negative noofidx", with16(good, 14 + 12, 0xFFFF), "noofidx IFIL ke 1 = -1"},
      {"fsymb past the text", with32(good, field_at, 5), "nama DODA ke 1 di luar DODA TEXT"},
  };
  ASSERT_EQ(load(posting_image({table("old", 0)}, {}, 0, 0)), 0);
  for (const auto& c : cases) {
    EXPECT_EQ(load(c.bytes), 1) << c.name;
    EXPECT_EQ(out_, std::string("pst_restore: File posting.str isinya kacau: ") + c.why + "\n")
        << c.name;
    ASSERT_EQ(dictionary().catalog.size(), 1u);
    EXPECT_EQ(dictionary().catalog[0].tblname, "old");
  }
  // The last byte of a text block is still inside it.
  EXPECT_EQ(load(with32(good, 14 + 24, 27)), 0) << out_;
  EXPECT_EQ(dictionary().catalog[0].firstfld, "");
}

TEST_F(PostingTest, ShortFileLeavesTheUnreadEntriesZero) {
  Bytes bytes = posting_image({table("cus", 2), table("par", 1)}, {{"cusa", 9, 1, 1, 0, 0}}, 0, 0);
  // Cut inside the second entry: it reads as zeros, names the first text, takes 1 number.
  bytes.resize(14 + kIfilSize + 10);
  ASSERT_EQ(load(bytes), 0) << out_;
  const Dictionary& d = dictionary();
  ASSERT_EQ(d.catalog.size(), 2u);
  EXPECT_EQ(d.catalog[0].tblname, "");  // the text block was not read either
  EXPECT_EQ(d.catalog[1].noofidx, 0);
  EXPECT_EQ(d.catalog[1].datfilno, 3);
  EXPECT_EQ(d.total_files, 4);
  ASSERT_EQ(d.fields.size(), 1u);
  EXPECT_EQ(d.fields[0], DODA{});
  // A file that ends inside its header: one zero entry whose name lies outside the empty
  // text block.
  EXPECT_EQ(load(Bytes{1}), 1);
  EXPECT_EQ(out_, "pst_restore: File posting.str isinya kacau: teks IFIL ke 1 di luar IFIL TEXT\n");
  ASSERT_EQ(load(Bytes{}), 0);
  EXPECT_TRUE(dictionary().catalog.empty());
}

// Found by fuzzing: a short file announcing 28672 entries, one of them with 26727 indexes,
// loads with a total that wraps below zero; its 86016 bytes of names cannot be written
// back, and the writer says so instead of writing a header with a truncated length.
TEST_F(PostingTest, WriterRefusesWhatDoesNotFitTheHeader) {
  Bytes bytes(72 + 8, 0);  // the tail lands on the second entry's datmode and noofidx
  put16(&bytes[0], 0x7000);
  put16(&bytes[2], 7);
  const std::string tail = "abcdefgh";
  std::copy(tail.begin(), tail.end(), bytes.begin() + 72);
  ASSERT_EQ(load(bytes), 0) << out_;
  EXPECT_EQ(dictionary().catalog.size(), 0x7000u);
  EXPECT_EQ(dictionary().catalog[1].noofidx, 0x6867);
  EXPECT_EQ(dictionary().total_files, static_cast<int16_t>(0x7000 + 0x6867));
  EXPECT_TRUE(posting_image(dictionary().catalog, {}, 0, 0).empty());
  EXPECT_TRUE(posting_image({table(std::string(40000, 'x').c_str(), 0)}, {}, 0, 0).empty());
  EXPECT_TRUE(posting_image({}, std::vector<DODA>(32768), 0, 0).empty());
  EXPECT_FALSE(posting_image({}, std::vector<DODA>(32767), 0, 0).empty());
}

TEST_F(PostingTest, ReadsFromTheDataDirectoryBeforeTheProgramDirectory) {
  const std::string data = dir_ + "/data", prog = dir_ + "/prog";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(prog);
  ASSERT_TRUE(write_file_bytes(data + "/posting.str", posting_image({table("dat", 0)}, {}, 0, 0)));
  ASSERT_TRUE(write_file_bytes(prog + "/posting.str", posting_image({table("prg", 0)}, {}, 0, 0)));
  run_context().data_dir = data;
  run_context().program_dir = prog;
  EXPECT_EQ(posting_path(), data + "/posting.str");
  ASSERT_EQ(pst_read(), 0);
  EXPECT_EQ(dictionary().catalog[0].tblname, "dat");
  run_context().data_dir.clear();
  EXPECT_EQ(posting_path(), prog + "/posting.str");
  ASSERT_EQ(pst_read(), 0);
  EXPECT_EQ(dictionary().catalog[0].tblname, "prg");
  run_context().program_dir.clear();
  EXPECT_EQ(posting_path(), "posting.str");
  run_context().data_dir = dir_ + "/none";
  testing::internal::CaptureStdout();
  try {
    pst_read();
    ADD_FAILURE() << "a missing dictionary was read";
  } catch (const ProcessEnd& end) {
    EXPECT_EQ(end.status, kExitFailure);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "pst_restore: Tidak bisa membuka " + dir_ + "/none/posting.str\n");
}

TEST_F(PostingTest, WriteProtectedDictionaryEndsTheRunWithStatusMinusOne) {
  const std::string path = dir_ + "/posting.str";
  ASSERT_TRUE(write_file_bytes(path, posting_image({table("cus", 0)}, {}, 0, 0)));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  // Made writable again at the end, as Windows removes no read-only file.
  struct Writable {
    std::string path;
    ~Writable() {
      std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
  } writable{path};
#ifdef _WIN32
  // Wine run by the superuser lets every file be written, read-only or not.
  if (FILE* f = std::fopen(path.c_str(), "r+b")) {
    std::fclose(f);
    GTEST_SKIP() << "this system lets a read-only file be written";
  }
  // Windows keeps the whole status as the exit code.
  const int status = -1;
#else
  const int status = 255;
#endif
  run_context().data_dir = dir_;
  // The child gives up root (which may write anyway) and sends its output where the death
  // test reads it.
  auto read_as_unprivileged_user = [] {
    if (!give_up_superuser()) std::abort();
    reuse_handle_number(2, 1);
    set_end_process_handler(nullptr);
    pst_read();
  };
  EXPECT_EXIT(read_as_unprivileged_user(), ::testing::ExitedWithCode(status),
              "pst_restore: Tidak bisa membuka .*/posting.str");
}

}  // namespace
