#include "dictionary/fileset.h"

#include <filesystem>

#include "dictionary/dictionary.h"
#include "dictionary/test_support.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "platform/testing.h"

namespace {

IIDX index(int16_t keylen, int16_t keytype, int16_t dup, std::vector<ISEG> segs) {
  IIDX x;
  x.iname = "ix";
  x.ikeylen = keylen;
  x.ikeytype = keytype;
  x.iallowdup = dup;
  x.ipadchar = ' ';
  x.inoofseg = static_cast<int16_t>(segs.size());
  x.pseg = std::move(segs);
  return x;
}

// A table of record length 20 with three indexes: a unique 8-byte key, a duplicate key of
// two segments (6 + 4 bytes and the record position) and a unique serial number at 16.
IFIL three_index_table(int16_t datfilno) {
  IFIL e;
  e.tblname = "tabel";
  e.datfilno = datfilno;
  e.reclen = 20;
  e.noofidx = 3;
  e.pidx = {index(8, 0, 0, {{0, 8, 0}}), index(14, 12, 1, {{8, 6, 2}, {0, 4, 0}}),
            index(4, 0, 0, {{16, 4, 3}})};
  e.pidx[1].inullflag = 1;
  e.pidx[1].ipadchar = 0x2A;
  return e;
}

Bytes header_image(const FileHeader& h) {
  Bytes b(kHeaderSize);
  encode_header(h, b.data());
  return b;
}

// A clean fixed-length data file of the record length, without records.
void write_data_file(const std::string& path, uint16_t reclen) {
  FileHeader h{};
  h.version = kEngineVersion;
  h.record_length = reclen;
  h.file_type = kTypeFixedData;
  h.duplicate_flag = 1;
  h.logical_end = static_cast<int32_t>(first_record_position(reclen)) - 1;
  h.physical_end = h.logical_end;
  Bytes b = header_image(h);
  b.resize(first_record_position(reclen), 0);
  ASSERT_TRUE(write_file_bytes(path, b));
}

// A clean index file of 1024-byte nodes with a host and members further members, padded
// to two nodes; the second node's header names member node_member.
void write_index_file(const std::string& path, int16_t members, uint8_t node_member = 0) {
  Bytes b;
  for (int16_t k = 0; k <= members; ++k) {
    FileHeader h{};
    h.version = kEngineVersion;
    h.node_size = 1024;
    h.file_type = kTypeIndex;
    h.key_length = 8;
    h.member_number = k;
    h.member_count = k == 0 ? members : -1;
    h.file_mode = k == 0 ? 0 : -1;
    h.extension_size = k == 0 ? 0 : 0xFFFF;
    h.logical_end = 2047;
    h.physical_end = k == 0 ? 2047 : -1;
    const Bytes image = header_image(h);
    b.insert(b.end(), image.begin(), image.end());
  }
  b.resize(2048, 0);
  put16(&b[1024 + kNodeCount], 0);
  b[1024 + kNodeLeaf] = 1;
  b[1024 + kNodeMember] = node_member;
  ASSERT_TRUE(write_file_bytes(path, b));
}

class FileSetTest : public DictionaryTest {
 protected:
  void SetUp() override {
    DictionaryTest::SetUp();
    CLSISAM();
    isam_error() = {};
  }
  void TearDown() override {
    CLSISAM();
    release_engine();
    pst_release();
    DictionaryTest::TearDown();
  }
  // A clean set of files for the entry: tabel.dat and tabel.idx with noofidx - 1 further
  // members (or `members` when given).
  void write_set(const IFIL& e, int16_t members = -2) {
    write_data_file(e.tblname + ".dat", e.reclen);
    if (e.noofidx > 0) {
      write_index_file(e.tblname + ".idx", members == -2 ? e.noofidx - 1 : members);
    }
  }
  static bool all_free(int first, int last) {
    for (int n = first; n <= last; ++n) {
      if (engine().files[n].chnacs != kSlotFree) return false;
    }
    return true;
  }
};

TEST_F(FileSetTest, IntisamSizesTheFileTableOrRefuses) {
  const struct {
    int16_t fils;
    int16_t code;
    const char* out;
  } cases[] = {
      {0, 0, ""},
      {990, 0, ""},
      {991, kIsamFileLimit, ""},
      {1000, kIsamFileLimit, ""},
      {1001, kIsamTooManyFiles, ""},
      {-1, kIsamTooManyFiles, "program 32 bit pakai Struktur 64 atau sebaliknya\n"},
  };
  for (const auto& c : cases) {
    isam_error() = {7, 7};
    testing::internal::CaptureStdout();
    const int16_t rc = INTISAM(8, c.fils, 8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.fils;
    EXPECT_EQ(rc, c.code) << c.fils;
    EXPECT_EQ(isam_error().code, c.code) << c.fils;
    if (c.code != 0) {
      EXPECT_EQ(isam_error().file, 0) << c.fils;
      EXPECT_EQ(engine().slot_count, 0) << c.fils;
      continue;
    }
    ASSERT_EQ(engine().slot_count, c.fils + 10) << c.fils;
    for (int n = 0; n < engine().slot_count; ++n) {
      ASSERT_EQ(engine().set_state[static_cast<size_t>(n)], kSetClosed);
      ASSERT_EQ(engine().data_file_of[static_cast<size_t>(n)], -1);
    }
    // A second initialisation fails in the engine; after CLSISAM it succeeds again.
    EXPECT_EQ(INTISAM(8, c.fils, 8), kErrInitTwice);
    EXPECT_EQ(CLSISAM(), 0);
    EXPECT_EQ(engine().slot_count, 0);
    EXPECT_EQ(INTISAM(8, c.fils, 8), 0);
    EXPECT_EQ(CLSISAM(), 0);
  }
  // Bad engine numbers pass through with file 0.
  EXPECT_EQ(INTISAM(2, 5, 8), kErrBadInit);
  EXPECT_EQ(isam_error().code, kErrBadInit);
}

TEST_F(FileSetTest, ClsisamOnAnEngineNotInitialised) {
  engine().error = 33;
  isam_error() = {5, 6};
  EXPECT_EQ(CLSISAM(), 0);
  EXPECT_EQ(engine().error, 0);
  EXPECT_EQ(isam_error().code, 5);  // nothing was closed, so nothing was cleared
}

TEST_F(FileSetTest, ThreeIndexesAtDataFileTen) {
  ASSERT_EQ(INTISAM(8, 20, 8), 0);
  IFIL e = three_index_table(10);
  write_set(e);
  ASSERT_EQ(OPNSET(e), 0);
  EXPECT_EQ(e.tfilno, 10);
  const EngineState& s = engine();
  const int16_t states[] = {0, 3, 3, 0, 0, 0};
  for (int n = 9; n <= 14; ++n) {
    EXPECT_EQ(s.set_state[static_cast<size_t>(n)], states[n - 9]) << n;
    EXPECT_EQ(s.data_file_of[static_cast<size_t>(n)], n >= 11 && n <= 13 ? 10 : -1) << n;
  }
  EXPECT_EQ(s.files[10].chnacs, kSlotOpen);
  EXPECT_EQ(s.files[13].chnacs, kSlotOpen);
  // Key descriptions: the segments in order, then the end mark.
  const KeyDescription& k1 = s.key_desc[12];
  EXPECT_EQ(k1.seg[0].pos, 8);
  EXPECT_EQ(k1.seg[0].len, 6);
  EXPECT_EQ(k1.seg[0].kind, 2);
  EXPECT_EQ(k1.seg[1].pos, 0);
  EXPECT_EQ(k1.seg[1].len, 4);
  EXPECT_EQ(k1.seg[2].pos, -1);
  EXPECT_EQ(k1.padchar, 0x2A);
  EXPECT_EQ(k1.nullflag, 1);
  EXPECT_EQ(s.key_desc[11].seg[1].pos, -1);
  EXPECT_EQ(s.key_desc[13].seg[0].kind, kSegSerial);
  // The serial number segment at 16 gives the data file's serial-field offset 17.
  EXPECT_EQ(s.files[10].serial_field, 17);

  // The key build reads what the layer filled.
  uint8_t record[20] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',
                        'k', 'l', 'm', 'n', 'o', 'p', 0,   0,   1,   2};
  uint8_t key[14];
  EXPECT_EQ(key_build(s.key_desc[12], record, 20, 20, true, 0x01020304, key), 14);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 10), "IJKLMNabcd");

  EXPECT_EQ(CLSISAM(), 0);
  EXPECT_EQ(engine().slot_count, 0);
}

TEST_F(FileSetTest, TableWithoutIndexesOpensItsDataFileOnly) {
  ASSERT_EQ(INTISAM(8, 5, 8), 0);
  IFIL e;
  e.tblname = "polos";
  e.datfilno = 2;
  e.reclen = 40;
  write_set(e);
  ASSERT_EQ(OPNSET(e), 0);
  EXPECT_EQ(e.tfilno, 2);
  EXPECT_EQ(engine().set_state[2], kSetOpen);
  EXPECT_EQ(engine().set_state[3], kSetClosed);
  EXPECT_EQ(engine().files[3].chnacs, kSlotFree);
}

TEST_F(FileSetTest, OpnsetFailuresLeaveTheSetClosed) {
  struct Case {
    const char* what;
    void (*damage)(IFIL& e);
    int16_t code;
    int16_t file;  // offset from datfilno
  };
  const Case cases[] = {
      {"index file with a member fewer", [](IFIL&) { write_index_file("tabel.idx", 1); }, 124, 0},
      {"index file with a member more", [](IFIL&) { write_index_file("tabel.idx", 3); }, 124, 0},
      {"key length one short", [](IFIL& e) { e.pidx[1].ikeylen = 13; }, 115, 2},
      {"unique key one long", [](IFIL& e) { e.pidx[0].ikeylen = 9; }, 115, 1},
      {"record length", [](IFIL& e) { e.reclen = 24; }, 300, 0},
      {"data file missing", [](IFIL&) { std::remove("tabel.dat"); }, kErrOpen, 0},
      {"index file missing", [](IFIL&) { std::remove("tabel.idx"); }, kIsamIndexOpen, 1},
      {"too many indexes", [](IFIL& e) { e.noofidx = 36; }, 107, 0},
      {"eight segments",
       [](IFIL& e) {
         e.pidx[2].inoofseg = 8;
         e.pidx[2].pseg.assign(8, ISEG{0, 1, 0});
       },
       109, 3},
      {"structure not loaded", [](IFIL& e) { e.pidx.clear(); }, kIsamNoDefinition, 1},
  };
  ASSERT_EQ(INTISAM(8, 60, 8), 0);
  for (const Case& c : cases) {
    IFIL e = three_index_table(10);
    write_set(e);
    c.damage(e);
    isam_error() = {};
    EXPECT_EQ(OPNSET(e), c.code) << c.what;
    EXPECT_EQ(isam_error().code, c.code) << c.what;
    EXPECT_EQ(isam_error().file, 10 + c.file) << c.what;
    EXPECT_EQ(e.tfilno, -1) << c.what;
    EXPECT_TRUE(all_free(10, 13)) << c.what;
    EXPECT_EQ(engine().set_state[10], kSetClosed) << c.what;
    EXPECT_EQ(engine().set_state[11], kSetClosed) << c.what;
  }
}

TEST_F(FileSetTest, WithADataDirectoryTheMemberCountIsNotCompared) {
  ASSERT_EQ(INTISAM(8, 20, 8), 0);
  IFIL e = three_index_table(10);
  write_set(e, 1);
  EXPECT_EQ(OPNSET(e), 124);
  run_context().data_dir = dir_;
  EXPECT_EQ(OPNSET(e), 0);
  EXPECT_EQ(e.tfilno, 10);
  EXPECT_EQ(engine().set_state[11], kSetOpen);
}

TEST_F(FileSetTest, OpeningAnOpenSetFailsWith46AndClsisamStillClosesIt) {
  ASSERT_EQ(INTISAM(8, 20, 8), 0);
  IFIL e = three_index_table(10);
  write_set(e);
  ASSERT_EQ(OPNSET(e), 0);
  EXPECT_EQ(OPNSET(e), kIsamInUse);
  EXPECT_EQ(isam_error().code, kIsamInUse);
  EXPECT_EQ(isam_error().file, 10);
  EXPECT_EQ(e.tfilno, -1);
  EXPECT_EQ(engine().files[10].chnacs, kSlotOpen);
  EXPECT_EQ(engine().set_state[10], kSetOpen);
  EXPECT_EQ(engine().set_state[11], kSetOpen);
  // GETSETNO alone: taken numbers give -46 and touch nothing.
  EXPECT_EQ(GETSETNO(e), -kIsamInUse);
  // One number of the set held by a file of its own: that file stays open and untouched.
  IFIL other = three_index_table(14);
  other.tblname = "lain";
  write_data_file("lone.dat", 20);
  ASSERT_EQ(FILOPEN(16, "lone.dat", 0), 0);
  write_set(other);
  EXPECT_EQ(OPNSET(other), kIsamInUse);
  EXPECT_EQ(isam_error().file, 14);
  EXPECT_EQ(other.tfilno, -1);
  EXPECT_TRUE(all_free(14, 15));
  EXPECT_EQ(engine().files[16].chnacs, kSlotOpen);
  EXPECT_EQ(engine().set_state[16], kSetClosed);
  // A set whose numbers reach past the file table.
  IFIL far = three_index_table(28);
  EXPECT_EQ(GETSETNO(far), -kErrFileNumber);
  // CLSISAM closes both files: a fresh engine opens them again.
  EXPECT_EQ(CLSISAM(), 0);
  ASSERT_EQ(INTISAM(8, 20, 8), 0);
  EXPECT_EQ(OPNSET(e), 0);
}

TEST_F(FileSetTest, ClsisamReportsTheFirstCloseFailure) {
  ASSERT_EQ(INTISAM(8, 20, 8), 0);
  IFIL a = three_index_table(0);
  IFIL b = three_index_table(4);
  b.tblname = "tabel2";
  write_set(a);
  write_set(b);
  ASSERT_EQ(OPNSET(a), 0);
  ASSERT_EQ(OPNSET(b), 0);
  // Two index files whose handles were closed behind the engine's back: both closes fail,
  // the first one is reported.
  close_handle(engine().files[1].fd);
  close_handle(engine().files[5].fd);
  EXPECT_EQ(CLSISAM(), kErrClose);
  EXPECT_EQ(isam_error().code, kErrClose);
  EXPECT_EQ(isam_error().file, 1);
  EXPECT_EQ(engine().slot_count, 0);
}

TEST_F(FileSetTest, SetmemberRefusesUnsafeDescriptionsBeforeAnyKeyIsBuilt) {
  const struct {
    const char* what;
    IIDX idx;
  } cases[] = {
      {"key length 0", index(0, 0, 0, {})},
      {"negative segment length", index(-2, 0, 0, {{0, -2, 0}})},
      {"segment past the record", index(8, 0, 0, {{16, 8, 0}})},
      {"type 2 with 3 key bytes", index(3, 2, 0, {{0, 3, 0}})},
      {"type 3 with 7 key bytes", index(7, 3, 0, {{0, 7, 0}})},
      {"serial number past the record", index(2, 0, 0, {{18, 2, 3}})},
      {"alternate collating sequence", index(8, 0, 0, {{0, 8, 0x20}})},
      {"unknown key type", index(8, 5, 0, {{0, 8, 0}})},
      {"unknown segment kind", index(8, 0, 0, {{0, 8, 6}})},
  };
  ASSERT_EQ(INTISAM(8, 20, 8), 0);
  for (const auto& c : cases) {
    IFIL e = three_index_table(10);
    e.noofidx = 1;
    e.pidx = {c.idx};
    e.tfilno = 10;
    EXPECT_EQ(SETMEMBER(0, e), kKeyDescUnsafe) << c.what;
    EXPECT_EQ(isam_error().code, kKeyDescUnsafe) << c.what;
    EXPECT_EQ(isam_error().file, 11) << c.what;
    EXPECT_FALSE(key_description_refusal().empty()) << c.what;
    // Nothing is left to build a key from.
    EXPECT_EQ(engine().key_desc[11].seg[0].pos, -1) << c.what;
  }
  // Kinds 4 and 5 take their position in the variable part: no record-length bound.
  IFIL e = three_index_table(10);
  e.pidx = {index(30, 0, 0, {{40, 30, 4}})};
  e.tfilno = 10;
  EXPECT_EQ(SETMEMBER(0, e), 0);
  EXPECT_TRUE(key_description_refusal().empty());
  // Through OPNSET the refusal closes the set.
  e = three_index_table(10);
  e.pidx[2] = index(8, 0, 0, {{16, 8, 0}});
  write_set(e);
  EXPECT_EQ(OPNSET(e), kKeyDescUnsafe);
  EXPECT_EQ(e.tfilno, -1);
  EXPECT_TRUE(all_free(10, 13));
}

// The rebuild request of a node read for another member names the table's data file.
TEST_F(FileSetTest, ANodeOfAnotherMemberNamesTheDataFile) {
  ASSERT_EQ(INTISAM(8, 20, 8), 0);
  IFIL e = three_index_table(10);
  write_data_file("tabel.dat", 20);
  write_index_file("tabel.idx", 2, 2);  // the node at 1024 belongs to member 2
  write_index_file("tabel2.idx", 0, 1);
  ASSERT_EQ(OPNSET(e), 0);
  // Without a recorded data file, the index file's own data file is named.
  ASSERT_EQ(FILOPEN(15, "tabel2.idx", 0), 0);
  const struct {
    int16_t file;
    const char* named;
  } cases[] = {{11, "tabel.dat"}, {12, "tabel.dat"}, {15, "tabel2.dat"}};
  // The fatal end of one case leaves its line open: the next case's message begins a new one.
  const char* line_end = "";
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    try {
      node_fetch(1024, &engine().files[c.file]);
      ADD_FAILURE() << c.file << " returned";
    } catch (const ProcessEnd& end) {
      EXPECT_EQ(end.status, 2);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(line_end) +
                                                          "Harap lakukan dtapprbl " + c.named +
                                                          " dulu\n\nISAM fatal error #231.")
        << c.file;
    line_end = "\n";
  }
}

class RestoreTest : public FileSetTest {
 protected:
  struct Outcome {
    int16_t status = 0;
    std::string out;
  };
  Outcome restore() {
    Outcome o;
    testing::internal::CaptureStdout();
    o.status = pst_restore(0);
    o.out = testing::internal::GetCapturedStdout();
    return o;
  }
  static IFIL table(const char* name, int16_t noofidx) {
    IFIL e;
    e.tblname = name;
    e.reclen = 12;
    e.noofidx = noofidx;
    e.firstfld = "a";
    e.lastfld = "b";
    return e;
  }
};

TEST_F(RestoreTest, InitialisesTheEngineForEveryTable) {
  ASSERT_TRUE(
      write_file_bytes("posting.str", posting_image({table("aaa", 3), table("bbb", 0)}, {}, 1, 2)));
  const Outcome o = restore();
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(dictionary().total_files, 5);
  EXPECT_EQ(engine().slot_count, 15);
  EXPECT_EQ(engine().buffer_count, 8);
  EXPECT_EQ(engine().node_size(), 1024);
  // A second restore finds the engine built: the INTISAM report.
  const Outcome again = restore();
  EXPECT_EQ(again.status, kErrInitTwice);
  EXPECT_EQ(again.out, "INTISAM gagal err = 125\n");
}

TEST_F(RestoreTest, ReportsAnEngineThatCannotBeInitialised) {
  // Three tables of 15000 indexes: the signed running count wraps below zero, passes the
  // 990 limit and is refused by INTISAM as a dictionary of the other word size.
  ASSERT_TRUE(write_file_bytes(
      "posting.str",
      posting_image({table("aaa", 15000), table("bbb", 15000), table("ccc", 15000)}, {}, 0, 0)));
  const Outcome o = restore();
  EXPECT_EQ(o.status, kIsamTooManyFiles);
  EXPECT_EQ(o.out, "program 32 bit pakai Struktur 64 atau sebaliknya\nINTISAM gagal err = 104\n");
  EXPECT_EQ(engine().slot_count, 0);
  // In the window the INTISAM report shows nothing (the engine's own line still goes to
  // standard output).
  run_context().windowed = 1;
  EXPECT_EQ(restore().out, "program 32 bit pakai Struktur 64 atau sebaliknya\n");
}

TEST_F(RestoreTest, TooManyFilesLeavesTheEngineAlone) {
  ASSERT_TRUE(write_file_bytes("posting.str", posting_image({table("aaa", 990)}, {}, 0, 0)));
  const Outcome o = restore();
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "Jumlah file dan index 991 melebihi batas MAXFIL-6 = 990\n");
  EXPECT_EQ(engine().slot_count, 0);
}

class OpnCrtIfilTest : public FileSetTest {
 protected:
  struct Outcome {
    int16_t status = 0;
    bool ended = false;
    int end_status = 0;
    std::string out;
  };
  Outcome load(IFIL& e) {
    Outcome o;
    pauses() = 0;
    testing::internal::CaptureStdout();
    try {
      o.status = DT_OPNCRTIFIL(e);
    } catch (const ProcessEnd& end) {
      o.ended = true;
      o.end_status = end.status;
    }
    o.out = testing::internal::GetCapturedStdout();
    return o;
  }
  static DODA field(const char* name, uint16_t type, uint16_t size) {
    DODA d;
    d.fsymb = name;
    d.fdtype = type;
    d.fsize = size;
    return d;
  }
  static IFIL entry(uint16_t reclen) {
    IFIL e;
    e.tblname = "cus";
    e.reclen = reclen;
    e.noofidx = 1;
    e.pnoofdoda = -1;
    return e;
  }
  static Bytes worked_example() {
    return table_str_image({index(4, 0, 0, {{4, 4, 0}})},
                           {field("cusa", 1, 1), field("cusb", 5, 4), field("cusc", 3, 2)});
  }
};

TEST_F(OpnCrtIfilTest, LoadsFromTheDirectoryTheRunNames) {
  ASSERT_TRUE(std::filesystem::create_directory("data"));
  ASSERT_TRUE(write_file_bytes("data/cus.str", worked_example()));
  IFIL e = entry(12);
  EXPECT_EQ(load(e).status, -1);  // not in the current directory
  EXPECT_TRUE(e.pidx.empty());
  run_context().data_dir = "data";
  const Outcome o = load(e);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  ASSERT_EQ(e.pidx.size(), 1u);
  EXPECT_EQ(e.pnoofdoda, 3);
  EXPECT_EQ(e.pdoda[2].foffset, 8);
  // An open set is not loaded again.
  IFIL open = entry(12);
  open.tfilno = 4;
  EXPECT_EQ(load(open).status, 0);
  EXPECT_TRUE(open.pidx.empty());
}

TEST_F(OpnCrtIfilTest, FailureMessages) {
  struct Case {
    const char* what;
    Bytes file;
    uint16_t reclen;
    int16_t pnoofdoda;
    int16_t status;
    int end_status;  // 0: returned
    int pauses;
    std::string out;
  };
  Bytes negative = worked_example();
  put16(&negative[6], 0xFFFF);  // X = -1
  const Case cases[] = {
      {"record length", worked_example(), 10, -1, 1, 0, 0,
       "\nDT_OPNCRTIFIL: File cus panjang rekord di posting.str = 10\n perhitungan field di "
       "cus.str = 12\n"},
      {"loaded before", worked_example(), 12, 3, 0, 0, 1,
       "DT_OPNCRTIFIL: ifilsptr->pnoofdoda = 3\n"},
      {"negative count", negative, 12, -1, 0, kExitFailure, 0,
       "DT_OPNCRTIFIL: File cus.str isinya kacau\n"},
      {"field prefix",
       table_str_image({index(4, 0, 0, {{0, 4, 0}})}, {field("cusa", 1, 4), field("cux", 1, 4)}), 8,
       -1, 0, kExitFailure, 1, "3 huruf pertama dari field cux harus sama dengan nama file cus\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(write_file_bytes("cus.str", c.file));
    IFIL e = entry(c.reclen);
    e.pnoofdoda = c.pnoofdoda;
    const Outcome o = load(e);
    EXPECT_EQ(o.out, c.out) << c.what;
    EXPECT_EQ(pauses(), c.pauses) << c.what;
    if (c.end_status != 0) {
      EXPECT_TRUE(o.ended) << c.what;
      EXPECT_EQ(o.end_status, c.end_status) << c.what;
    } else {
      EXPECT_FALSE(o.ended) << c.what;
      EXPECT_EQ(o.status, c.status) << c.what;
    }
  }
}

// Out of handles: the least recently used engine file is closed for a while and the
// structure file opens on the second attempt.
TEST_F(OpnCrtIfilTest, OutOfHandlesClosesAnEngineFileAndTriesAgain) {
  ASSERT_TRUE(write_file_bytes("cus.str", worked_example()));
  ASSERT_EQ(INTISAM(8, 5, 8), 0);
  write_data_file("cus.dat", 12);
  ASSERT_EQ(FILOPEN(0, "cus.dat", 0), 0);
  // The lowest free descriptor becomes the limit: no further file opens.
  const int lowest = lowest_free_handle();
  ASSERT_GE(lowest, 0);
  ASSERT_LT(engine().files[0].fd, lowest);
  IFIL e = entry(12);
  int16_t status = 0;
  char state = 0;
  {
    OpenFileLimit tight(lowest);
#ifdef _WIN32
    GTEST_SKIP() << "this system has no limit of the open files to reach";
#endif
    ASSERT_TRUE(tight.set());
    status = DT_OPNCRTIFIL(e);
    state = engine().files[0].chnacs;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(state, kSlotVirtual);
  EXPECT_EQ(e.pnoofdoda, 3);
}

}  // namespace
