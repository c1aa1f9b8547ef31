/*
 * Tests the structure file's writer and loader against each other and against hand-built bytes.
 * Helpers build indexes, fields and catalog entries, and the fixture's load runs table_str_load
 * over a temporary stream, captures standard output and records the fixture's process end instead
 * of leaving the test. The cases cover the exact byte image, round trips with computed offsets,
 * record-length reports, buffer-address offsets, pauses, refused counts and damaged blocks, short
 * files, the writer's limits, and path and alignment choices.
 */
#include "dictionary/tablestruct.h"

#include "dictionary/test_support.h"

namespace {

// Records each information box and answers 0; appended lines are dropped, so only show_info's box
// is observed when the run is windowed.
struct WindowBoxes : WindowSink {
  std::vector<std::string> boxes;
  void append_line(const char*) override {}
  int information(const char* text) override {
    boxes.emplace_back(text);
    return 0;
  }
};

// The stored segment count matches the segment list, as in a loaded index, so built and loaded
// indexes compare equal.
IIDX index(const char* name, int16_t keylen, std::vector<ISEG> segs) {
  IIDX x;
  x.iname = name;
  x.ikeylen = keylen;
  x.inoofseg = static_cast<int16_t>(segs.size());
  x.pseg = std::move(segs);
  return x;
}

// Offset and field number stay 0; a buffer address of 0 lets the alignment decide the offset.
DODA field(const char* name, uint16_t type, uint16_t size, uint32_t bufaddr = 0) {
  DODA d;
  d.fsymb = name;
  d.fdtype = type;
  d.fsize = size;
  d.fbufaddr = bufaddr;
  return d;
}

// The worked example: types 1, 5 and 3 of sizes 1, 4 and 2 lie at 0, 4 and 8; length 12.
std::vector<DODA> worked_fields() {
  return {field("cusa", 1, 1), field("cusb", 5, 4), field("cusc", 3, 2)};
}

// Sets only what the loader reads; pnoofdoda stays 0, so no reload report is shown.
IFIL entry_for(const char* name, uint16_t reclen, int16_t noofidx) {
  IFIL e;
  e.tblname = name;
  e.reclen = reclen;
  e.noofidx = noofidx;
  return e;
}

class TableStructTest : public DictionaryTest {
 protected:
  struct Outcome {
    int16_t status = 0;
    bool ended = false;
    int end_status = 0;
    std::string out;
  };
  // A ProcessEnd thrown by the fixture's run end is caught and its status recorded, so checks
  // after an ended load still see the entry and the captured output.
  Outcome load(IFIL& entry, const Bytes& bytes) {
    Outcome o;
    FILE* f = stream_over(bytes);
    testing::internal::CaptureStdout();
    try {
      o.status = table_str_load(entry, f, "cus.str");
    } catch (const ProcessEnd& end) {
      o.ended = true;
      o.end_status = end.status;
    }
    o.out = testing::internal::GetCapturedStdout();
    std::fclose(f);
    return o;
  }
};

// One index with two segments named ix and one field cusa give F 1, V 5 (cusa and its zero), S 2,
// X 1 and W 3; the first segment is element 0 and both names lie at text offset 0.
TEST_F(TableStructTest, WriterProducesTheExactImage) {
  IIDX x = index("ix", 10, {{0, 4, 0}, {4, 2, 0x12}});
  x.ikeytype = 4;
  x.iallowdup = 1;
  x.inullflag = 1;
  x.ipadchar = 0x20;
  DODA d = field("cusa", 1, 6);
  d.ffieldno = 1;
  const Bytes expected = {0x01, 0x00, 0x05, 0x00, 0x02, 0x00, 0x01, 0x00,
                          0x03, 0x00,                                      // F, V, S, X, W
                          0x00, 0x00, 0x04, 0x00, 0x00, 0x00,              // ISEG 0
                          0x04, 0x00, 0x02, 0x00, 0x12, 0x00,              // ISEG 1
                          0x0A, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00,  // ikeylen .. inullflag
                          0x20, 0x00, 0x02, 0x00,                          // ipadchar, inoofseg
                          0x00, 0x00, 0x00, 0x00,                          // pseg: segment 0
                          0x00, 0x00, 0x00, 0x00,                          // iname: text offset 0
                          'i',  'x',  0,                                   // index text
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // fsymb, fbufaddr
                          0x01, 0x00, 0x06, 0x00,                          // fdtype, fsize
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // reserved
                          0x00, 0x00, 0x01, 0x00, 0x00, 0x00,              // foffset, ffieldno
                          'c',  'u',  's',  'a',  0};                      // field text
  EXPECT_EQ(table_str_image({x}, {d}), expected);
}

// reclen 12 matches the worked fields' computed length, so the load returns 0 without output; b's
// three segments follow a's two in the file, and the loaded indexes still equal those written.
TEST_F(TableStructTest, RoundTripLoadsIndexesAndFieldsWithTheirOffsets) {
  IIDX a = index("cus_kode", 6, {{0, 2, 8}, {4, 4, 0x10}});
  a.iallowdup = 0;
  a.inullflag = 1;
  a.ipadchar = ' ';
  IIDX b = index("cus_nama", 12, {{8, 2, 2}, {0, 1, 0}, {0, 5, 4}});
  b.iallowdup = 1;
  b.ikeytype = 12;
  IFIL e = entry_for("cus", 12, 2);
  Outcome o = load(e, table_str_image({a, b}, worked_fields()));
  ASSERT_FALSE(o.ended) << o.out;
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(e.pidx, (std::vector<IIDX>{a, b}));
  ASSERT_EQ(e.pdoda.size(), 3u);
  EXPECT_EQ(e.pnoofdoda, 3);
  EXPECT_EQ(e.pdoda[0].foffset, 0);
  EXPECT_EQ(e.pdoda[1].foffset, 4);
  EXPECT_EQ(e.pdoda[2].foffset, 8);
  EXPECT_EQ(e.pdoda[1].fsymb, "cusb");
  EXPECT_EQ(pauses(), 0);
  // What was read writes back to the same bytes, offsets included.
  std::vector<DODA> expected_fields = worked_fields();
  expected_fields[1].foffset = 4;
  expected_fields[2].foffset = 8;
  EXPECT_EQ(table_str_image(e.pidx, e.pdoda), table_str_image({a, b}, expected_fields));
}

// With windowed set, show_info puts the length report in the sink's box and nothing reaches
// standard output; with it cleared, the same report goes to standard output.
TEST_F(TableStructTest, RecordLengthDisagreementIsShownInTheInformationBox) {
  WindowBoxes window;
  set_window_sink(&window);
  run_context().windowed = 1;
  IFIL e = entry_for("cus", 10, 0);
  Outcome o = load(e, table_str_image({}, worked_fields()));
  set_window_sink(nullptr);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0],
            "\nDT_OPNCRTIFIL: File cus panjang rekord di posting.str = 10\n perhitungan field di "
            "cus.str = 12\n");
  EXPECT_EQ(e.pnoofdoda, 3);  // the structure is loaded all the same
  EXPECT_EQ(e.pdoda[2].foffset, 8);

  // Without fields the computed length is 0.
  IFIL bare = entry_for("cus", 12, 0);
  run_context().windowed = 0;
  // With no fields and no indexes the entry's lists stay empty and pnoofdoda stays 0, while the
  // computed 0 differs from 12.
  o = load(bare, table_str_image({}, {}));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "\nDT_OPNCRTIFIL: File cus panjang rekord di posting.str = 12\n perhitungan field di "
            "cus.str = 0\n");
  EXPECT_TRUE(bare.pdoda.empty());
  EXPECT_EQ(bare.pnoofdoda, 0);
}

TEST_F(TableStructTest, BufferAddressesGiveTheOffsets) {
  // 1 byte after the first field while alignment says 4: offset 1, no message.
  IFIL e = entry_for("cus", 8, 0);
  Outcome o = load(e, table_str_image({}, {field("cusa", 1, 1, 1000), field("cusb", 5, 4, 1001)}));
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(e.pdoda[1].foffset, 1);
  EXPECT_EQ(pauses(), 0);
  // 8 bytes after it: offset 8 with the diagnostic and a pause.
  IFIL far = entry_for("cus", 12, 0);
  o = load(far, table_str_image({}, {field("cusa", 1, 1, 1000), field("cusb", 5, 4, 1008)}));
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.out, "Fatal Error in offset-Call your vendor\n");
  EXPECT_EQ(far.pdoda[1].foffset, 8);
  EXPECT_EQ(pauses(), 1);
  // Without the first field's address the alignment decides; the difference wraps at 16 bits.
  IFIL mixed = entry_for("cus", 8, 0);
  o = load(mixed, table_str_image({}, {field("cusa", 1, 1, 0), field("cusb", 5, 4, 1008)}));
  EXPECT_EQ(mixed.pdoda[1].foffset, 4);
  IFIL wrap = entry_for("cus", 4, 0);
  // 0x20001 - 0x1FFFF is 2, and a 1-byte field after one at 0 aligns to 1, within 3, so nothing is
  // reported; the end 3 rounds to reclen 4.
  o = load(wrap, table_str_image({}, {field("cusa", 1, 1, 0x1FFFF), field("cusb", 1, 1, 0x20001)}));
  EXPECT_EQ(wrap.pdoda[1].foffset, 2);
  EXPECT_EQ(o.status, 0) << o.out;
}

TEST_F(TableStructTest, DiagnosticsThatPauseAndEnd) {
  // An entry loaded before (pnoofdoda neither -1 nor 0) is reported, then loaded again.
  IFIL again = entry_for("cus", 12, 0);
  again.pnoofdoda = 7;
  Outcome o = load(again, table_str_image({}, worked_fields()));
  EXPECT_EQ(o.out, "DT_OPNCRTIFIL: ifilsptr->pnoofdoda = 7\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(again.pnoofdoda, 3);
  EXPECT_EQ(pauses(), 1);
  // A field whose third character differs from the table's name ends the run.
  IFIL e = entry_for("cus", 12, 0);
  std::vector<DODA> fields = worked_fields();
  fields[2].fsymb = "cuxc";
  o = load(e, table_str_image({}, fields));
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.end_status, kExitFailure);
  EXPECT_EQ(o.out, "3 huruf pertama dari field cuxc harus sama dengan nama file cus\n");
  // The count covers the whole test: the reload report gave the first pause, the prefix refusal
  // the second.
  EXPECT_EQ(pauses(), 2);
}

TEST_F(TableStructTest, NegativeHeaderCountsEndTheRun) {
  // Writing 0xFFFF into any of the five counts makes it -1, which ends the run before any field is
  // loaded.
  for (size_t at : {0, 2, 4, 6, 8}) {
    IFIL e = entry_for("cus", 12, 0);
    Bytes bytes = table_str_image({}, worked_fields());
    put16(&bytes[at], 0xFFFF);
    Outcome o = load(e, bytes);
    EXPECT_TRUE(o.ended) << at;
    EXPECT_EQ(o.end_status, kExitFailure);
    EXPECT_EQ(o.out, "DT_OPNCRTIFIL: File cus.str isinya kacau\n");
    EXPECT_EQ(e.pnoofdoda, 0);
  }
}

TEST_F(TableStructTest, DamagedStructuresAreRefusedBeforeTheEntryChanges) {
  const IIDX a = index("ka", 6, {{0, 2, 0}, {2, 4, 0}});
  const IIDX b = index("kb", 4, {{8, 2, 0}, {0, 2, 0}});
  const Bytes good = table_str_image({a, b}, worked_fields());
  // Layout: header 10, four segments from 10, two indexes from 34, index text "ka\0kb\0"
  // from 74, three fields from 80, field text from 152.
  Bytes no_fields = table_str_image({a, b}, {});
  put16(&no_fields[2], 3);
  no_fields.insert(no_fields.end(), {'x', 'y', 0});
  Bytes no_indexes = table_str_image({}, worked_fields());
  put16(&no_indexes[8], 2);
  no_indexes.insert(no_indexes.begin() + 10, {'x', 0});
  // Each case changes one field of the valid image: 34+12 is the first index's pseg, 34+20+10 the
  // second index's inoofseg and 34+20+16 its iname, 80+8 and 80+24+8 the first and second fields'
  // fdtype, and 80+48 the third field's fsymb.
  const struct {
    const char* name;
    Bytes bytes;
    int16_t noofidx;
    const char* why;
  } cases[] = {
      {"field text without fields", no_fields, 2, "ada text doda tanpa DODA"},
      {"index text without indexes", no_indexes, 0, "ada TEXT IIDX tanpa IIDX"},
      {"fewer indexes than the dictionary", good, 3, "hanya 2 IIDX, posting.str menyebut 3 index"},
      {"negative segment count", with16(good, 34 + 20 + 10, 0xFFFF), 2,
       "jumlah segmen IIDX ke 2 = -1"},
      {"segments past the list", with16(good, 34 + 20 + 10, 3), 2, "segmen IIDX ke 2 di luar ISEG"},
      {"first segment past the list", with32(good, 34 + 12, 5), 2, "segmen IIDX ke 1 di luar ISEG"},
      {"huge first segment", with32(good, 34 + 20 + 12, 0xFFFFFFFF), 2,
       "segmen IIDX ke 2 di luar ISEG"},
      {"index name past the text", with32(good, 34 + 20 + 16, 6), 2,
       "nama IIDX ke 2 di luar TEXT IIDX"},
      {"field name past the text", with32(good, 80 + 48, 15), 2,
       "nama DODA ke 3 di luar text doda"},
      {"field type 0", with16(good, 80 + 24 + 8, 0), 2, "fdtype DODA ke 2 = 0"},
      {"field type 14", with16(good, 80 + 8, 14), 2, "fdtype DODA ke 1 = 14"},
  };
  // Every case must end the run with its reason and leave pidx and pdoda empty, since the entry
  // changes only after every check passes.
  for (const auto& c : cases) {
    IFIL e = entry_for("cus", 12, c.noofidx);
    Outcome o = load(e, c.bytes);
    EXPECT_TRUE(o.ended) << c.name;
    EXPECT_EQ(o.end_status, kExitFailure) << c.name;
    EXPECT_EQ(o.out, std::string("DT_OPNCRTIFIL: File cus.str isinya kacau: ") + c.why + "\n")
        << c.name;
    EXPECT_TRUE(e.pidx.empty()) << c.name;
    EXPECT_TRUE(e.pdoda.empty()) << c.name;
  }
  // The segments of an index may end exactly at the end of the list.
  IFIL e = entry_for("cus", 12, 2);
  // Four segments from element 0 reach exactly the last segment, which is b's second one, and are
  // accepted.
  Outcome o = load(e, with16(good, 34 + 10, 4));
  EXPECT_FALSE(o.ended) << o.out;
  EXPECT_EQ(e.pidx[0].pseg.size(), 4u);
  EXPECT_EQ(e.pidx[0].pseg[3], b.pseg[1]);
}

TEST_F(TableStructTest, ShortFileLeavesTheUnreadPartZero) {
  const IIDX a = index("kode", 6, {{0, 2, 0}, {2, 4, 0}});
  Bytes bytes = table_str_image({a}, worked_fields());
  // Cut inside the index text: the name reads as empty, and the fields as zeros, which
  // have no type and are refused.
  bytes.resize(10 + 12 + 20 + 2);
  IFIL e = entry_for("cus", 12, 1);
  Outcome o = load(e, bytes);
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.out, "DT_OPNCRTIFIL: File cus.str isinya kacau: fdtype DODA ke 1 = 0\n");
  // Without fields the index part alone loads.
  Bytes index_only = table_str_image({a}, {});
  // Removing 3 of the 5 text bytes of kode leaves ko followed by zeros; with no fields and reclen
  // 0 the load succeeds.
  index_only.resize(index_only.size() - 3);
  IFIL f = entry_for("cus", 0, 1);
  o = load(f, index_only);
  EXPECT_FALSE(o.ended) << o.out;
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(f.pidx[0].iname, "ko");
  EXPECT_EQ(f.pidx[0].pseg, a.pseg);
}

TEST_F(TableStructTest, WriterRefusesWhatDoesNotFitTheHeader) {
  // 32767 characters plus the terminator make 32768 text bytes, one past the limit, while 32766
  // fits exactly; 32768 segments or 32768 indexes are refused the same way.
  EXPECT_TRUE(table_str_image({}, {field(std::string(32767, 'c').c_str(), 1, 1)}).empty());
  EXPECT_FALSE(table_str_image({}, {field(std::string(32766, 'c').c_str(), 1, 1)}).empty());
  EXPECT_TRUE(table_str_image({index("k", 1, std::vector<ISEG>(32768))}, {}).empty());
  EXPECT_TRUE(table_str_image(std::vector<IIDX>(32768), {}).empty());
}

TEST_F(TableStructTest, PathsAndAlignment) {
  IFIL e = entry_for("cus", 12, 0);
  // The program directory is used once set, and the data directory over both; the alignment check
  // runs types 0 to 14 and the largest code, with 0 outside 1 to 13.
  EXPECT_EQ(table_str_path(e), "cus.str");
  run_context().program_dir = "/p";
  EXPECT_EQ(table_str_path(e), "/p/cus.str");
  run_context().data_dir = "/d";
  EXPECT_EQ(table_str_path(e), "/d/cus.str");
  const int expected[] = {0, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 1, 2, 0};
  for (uint16_t t = 0; t < 15; ++t) EXPECT_EQ(field_alignment(t), expected[t]) << t;
  EXPECT_EQ(field_alignment(0xFFFF), 0);
}

}  // namespace
