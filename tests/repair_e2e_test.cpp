// dtapprbl, the console repair, run as a program on databases written by pvmkdb.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "platform/files.h"
#include "platform/testing.h"
#include "tests/e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class DtapprblTest : public ScratchTest {};

// The status of the ends that the application's programs give as -1: 255 on both systems, so
// that a Windows batch file takes it for a failure.
constexpr int kExitMinusOne = 255;

TEST_F(DtapprblTest, AllRebuildsEveryTableOfTheDemoInCatalogOrder) {
  // A fresh database for each word. Folders named after the words would be one folder on
  // Windows, where names that differ in letter case only are the same name.
  for (const std::string word : {"all", "ALL"}) {
    SCOPED_TRACE(word);
    const std::string folder = demo(word == "all" ? "lower" : "upper");
    const Ran r = dtapprbl({word}, folder);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_out(out_parts(kDemo)));
    const std::string l = log(folder);
    EXPECT_EQ(l, run_log(log_parts(kDemo)));
    judge(folder, l, demo_names());
    EXPECT_TRUE(fs::exists(folder + "/.LOCK"));
    EXPECT_TRUE(fs::exists(folder + "/.LOCK_SHM"));
  }
}

TEST_F(DtapprblTest, TableArgumentsAreLookedUpOneByOne) {
  demo();
  struct Case {
    std::vector<std::string> args;
    std::string out;  // between the start lines and the end lines
    std::vector<std::string> rebuilt;
    int status;
  };
  const Case cases[] = {
      // "All" is not the word all.
      {{"All"}, "\n\rFile All tidak ada, diabaikan\n", {}, 4},
      {{"nosuch"}, "\n\rFile nosuch tidak ada, diabaikan\n", {}, 4},
      // Names that the window's field would hand over as one argument.
      {{"pelgn barang"}, "\n\rFile pelgn barang tidak ada, diabaikan\n", {}, 4},
      {{"nosuch", "pelgn"},
       "\n\rFile nosuch tidak ada, diabaikan\n" + out_parts({demo_table("pelgn")}),
       {"pelgn"},
       4},
      // In the order given; a name matches on its first 8 characters.
      {{"dupkunci", "sts"},
       out_parts({demo_table("dupkunci"), demo_table("sts")}),
       {"dupkunci", "sts"},
       0},
      {{"dupkunci99"}, out_parts({demo_table("dupkunci")}), {"dupkunci"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Ran r = dtapprbl(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, run_out(c.out));
    const std::string l = log();
    std::vector<Table> tables;
    for (const std::string& name : c.rebuilt) tables.push_back(demo_table(name));
    EXPECT_EQ(l, run_log(log_parts(tables)));
    judge(dir_, l, c.rebuilt);
  }
}

TEST_F(DtapprblTest, EndsOfTheProcessBeforeAnyTable) {
  demo();
  const std::string help =
      "run V15.05.28\n"
      "Cara memakai: dtapprbl <option> <option>\n"
      "\t-j<dir_program>  => Jalankan struktur dan frm dari direktori ini\n"
      "\t-c \t \t => mampatkan data dan index \n"
      "\t-f \t \t => paksa rebuild data\n"
      "\t-e \t \t => hapus file sementara sesudahnya\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"-h"}, 1, help},
      {{"-c", "-H", "all"}, 1, help},
      {{"-v"}, 0, "dtapprbl: Versi: V15.05.28\n"},
      {{}, kExitMinusOne, "Usage: dtapprbl -f -c -h <file_name> <file_name>  or  dtapprbl all\n"},
      {{"-j123456789012345678901", "all"}, 1, "Nama direktori max 20 karakter\n"},
      {{"-d12345678901234567890123456789012", "all"}, 1, "Nama direktori data max 31 karakter\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args.front());
    const Ran r = dtapprbl(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, pvtest::as_output(c.out));
    EXPECT_FALSE(fs::exists(dir_ + "/pvindex.out"));
    // Nothing was touched: no lock file, no index file.
    EXPECT_FALSE(fs::exists(dir_ + "/.LOCK"));
    EXPECT_FALSE(fs::exists(dir_ + "/pelgn.idx"));
  }
}

// The dictionary and the table structures come from the program directory, the tables from
// the current one.
TEST_F(DtapprblTest, ProgramDirectoryOfTwentyCharacters) {
  demo();
  const std::string prog = "p2345678901234567890";
  fs::create_directory(dir_ + "/" + prog);
  for (const fs::directory_entry& f : fs::directory_iterator(dir_)) {
    if (f.path().extension() == ".str") {
      fs::rename(f.path(), dir_ + "/" + prog + "/" + f.path().filename().string());
    }
  }
  const Ran r = dtapprbl({"-j" + prog, "all"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_out(out_parts(kDemo)));
  const std::string l = log();
  EXPECT_EQ(l, run_log(log_parts(kDemo)));
  judge(dir_, l, demo_names(), prog);
}

TEST_F(DtapprblTest, ForceGivesTwoRebuildPassesAndCompactDropsTheDeletedRecords) {
  demo();
  // A forced pass repairs the data file alone; its rescan leaves nothing in the log, so the
  // two passes show in the deleted chain that the first pass made and the second kept.
  const Ran r = dtapprbl({"-f", "pelgn", "barang"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_out(out_parts({demo_table("pelgn"), demo_table("barang")})));
  const std::string l = log();
  EXPECT_EQ(l, run_log(log_parts({demo_table("pelgn"), demo_table("barang")})));
  judge(dir_, l, {"pelgn", "barang"});
  EXPECT_NE(header_on_disk(dir_ + "/pelgn.dat").deleted_head, 0u);

  // -c: the deleted records are dropped and the active ones follow each other from the first
  // record position on, in their order; the rebuild then leaves a clean table. (The rebuild
  // before chained the unused space of the file's last extension as deleted records, and the
  // one after chains that of the new file again.)
  const std::vector<ActiveRecord> before = active_records(dir_ + "/pelgn.dat");
  const FileHeader hb = header_on_disk(dir_ + "/pelgn.dat");
  const uint32_t first = first_record_position(hb.record_length);
  const int64_t slots = (int64_t{hb.logical_end} + 1 - first) / hb.record_length;
  const int64_t dropped = slots - static_cast<int64_t>(before.size());
  ASSERT_GE(dropped, 3);
  const Ran c = dtapprbl({"-c", "pelgn"});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, run_out("\n\nSedang me-rebuild pelgn ...\n" + std::to_string(dropped) +
                           " rekord kosong pelgn.dat dihapus.\n"
                           "\nMembuat index pel_kode\nMembuat index pel_nama"
                           "\nMembuat index pel_kota\nMembuat index pel_no"));
  const std::string cl = log();
  EXPECT_EQ(cl, run_log("\n\nSedang me-rebuild pelgn ...\nMerebuild data pelgn\n"
                        "\nMembuat index pel_kode\nMembuat index pel_nama"
                        "\nMembuat index pel_kota\nMembuat index pel_no"));
  judge(dir_, cl, {"pelgn"});
  const std::vector<ActiveRecord> after = active_records(dir_ + "/pelgn.dat");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].bytes, before[i].bytes);
    EXPECT_EQ(after[i].position, first + i * hb.record_length);
  }
  EXPECT_EQ(header_on_disk(dir_ + "/pelgn.dat").serial_number, hb.serial_number);
  EXPECT_FALSE(fs::exists(dir_ + "/tpelgn.dat"));
}

// The data directory holds the dictionary, the table structures, the control files and the
// tables; the log stays where the program runs. The guard's .LOCK is held in both folders.
TEST_F(DtapprblTest, DataDirectoryPlainAndNested) {
  for (const std::string data : {"data", "a/b"}) {
    SCOPED_TRACE(data);
    const std::string folder = demo(data);
    const Ran r = dtapprbl({"-d" + data, "all"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_out(out_parts(kDemo)));
    const std::string l = log();
    EXPECT_EQ(l, run_log(log_parts(kDemo)));
    judge(folder, l, demo_names());
    EXPECT_FALSE(fs::exists(folder + "/pvindex.out"));
    EXPECT_TRUE(fs::exists(folder + "/.LOCK"));
    EXPECT_TRUE(fs::exists(dir_ + "/.LOCK"));
  }
}

// Without the data directory there is no dictionary: the run ends before any table.
TEST_F(DtapprblTest, MissingDataDirectoryEndsTheRunAtTheDictionary) {
  const Ran r = dtapprbl({"-dnone", "all"});
  EXPECT_EQ(r.status, kExitMinusOne);
  EXPECT_EQ(r.out, pvtest::as_output("\ndtapprbl: versi: V15.05.28\n<date>\n"
                                     "pst_restore: Tidak bisa membuka none/posting.str\n"));
  EXPECT_EQ(log(), pvtest::as_output("pvindex versi V15.05.28\nMulai: <date>"));
}

// Sets the record length in a data file's header.
void set_record_length(const std::string& path, uint16_t length) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  uint8_t b[2];
  put16(b, length);
  f.seekp(kHdrRecordLength);
  f.write(reinterpret_cast<const char*>(b), 2);
}

// Every form of a failed rebuild, forced and normal; the run goes on with the next table.
TEST_F(DtapprblTest, RebuildFailuresInTheirForcedAndNormalForms) {
  enum class Damage { kMissing, kHeld, kLength };
  struct Case {
    Damage damage;
    bool forced;
    std::string out;  // after "Sedang me-rebuild kosong ..."
    std::string log;  // likewise
  };
  const std::string length = "\nPanjang rekord di disk = 9; dianggap 8\n";
  const Case cases[] = {
      {Damage::kMissing, true, "\nFile kosong.dat tidak ada", "File kosong.dat tidak ada\n"},
      {Damage::kMissing, false, "\nFile kosong.dat tidak ada\n", "File kosong.dat tidak ada\n"},
      {Damage::kHeld, true, "\nFile kosong.dat sedang dipakai oleh pemakai lain",
       "File kosong.dat sedang dipakai oleh pemakai lain \n"},
      {Damage::kHeld, false, "\nFile kosong.dat sedang dipakai oleh pemakai lain",
       "File kosong.dat sedang dipakai oleh pemakai lain \n"},
      {Damage::kLength, true, length + "\nRe-Build kosong gagal error=300",
       length + "REBUILD kosong gagal error=300\n"},
      {Damage::kLength, false, length + "\nRe-Build kosong gagal error=300",
       length + "Re-Build kosong gagal error=300\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.damage)) + (c.forced ? " forced" : ""));
    const std::string folder = demo("db" + std::to_string(n++));
    const std::string dat = folder + "/kosong.dat";
    int holder = -1;
    if (c.damage == Damage::kMissing) fs::remove(dat);
    if (c.damage == Damage::kHeld) {
      // Another program holds the table as the engine's exclusive open does.
      holder = open_read_write(dat);
      ASSERT_EQ(lock_range(holder, static_cast<int64_t>(kHeaderSize), 0), LockResult::kLocked);
    }
    if (c.damage == Damage::kLength) set_record_length(dat, 9);
    const Bytes before = read_file(dat);
    std::vector<std::string> args{"kosong", "sts"};
    if (c.forced) args.insert(args.begin(), "-f");
    const Ran r = dtapprbl(args, folder);
    if (holder >= 0) close_handle(holder);
    EXPECT_EQ(r.status, 4);
    const Table sts = demo_table("sts");
    EXPECT_EQ(r.out, run_out("\n\nSedang me-rebuild kosong ..." + c.out + out_parts({sts})));
    const std::string l = log(folder);
    EXPECT_EQ(l, run_log("\n\nSedang me-rebuild kosong ..." + c.log + log_parts({sts})));
    judge(folder, l, {"sts"});
    // The failed table's data file is as it was, and it has no index file.
    EXPECT_EQ(read_file(dat), before);
    EXPECT_FALSE(fs::exists(folder + "/kosong.idx"));
  }
}

// A damaged node size in a fixed-length data file's header: the repair puts it right before
// anything else of the table happens, and the table reopens.
TEST_F(DtapprblTest, ADamagedNodeSizeIsPutRightAndTheTableReopens) {
  demo();
  for (const char* table : {"usr", "pelgn"}) {
    std::fstream f(dir_ + "/" + table + ".dat", std::ios::in | std::ios::out | std::ios::binary);
    uint8_t b[2];
    put16(b, 2048);
    f.seekp(kHdrNodeSize);
    f.write(reinterpret_cast<const char*>(b), 2);
  }
  const Ran r = dtapprbl({"usr", "pelgn"});
  EXPECT_EQ(r.status, 0);
  const std::vector<Table> tables{demo_table("usr"), demo_table("pelgn")};
  EXPECT_EQ(r.out, run_out(out_parts(tables)));
  const std::string l = log();
  EXPECT_EQ(l, run_log(log_parts(tables)));
  judge(dir_, l, {"usr", "pelgn"});
  EXPECT_EQ(header_on_disk(dir_ + "/pelgn.dat").node_size, 0);
}

// Without TEMP the run makes its temporary directory on drive C.
TEST_F(DtapprblTest, WithoutTempTheTemporaryDirectoryIsMadeOnDriveC) {
  demo();
  Env e = env();
  e[0].second = "";
#ifdef _WIN32
  // Drive C is the real one: the folder is c:\pvtemp, removed again when this test made it.
  const bool there = fs::exists("c:/pvtemp");
  const Ran r = run(dir_, "dtapprbl", {"sts"}, e);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::is_directory("c:/pvtemp"));
  EXPECT_FALSE(fs::exists(dir_ + "/drive_c"));
  if (!there) fs::remove_all("c:/pvtemp");
#else
  const Ran r = run(dir_, "dtapprbl", {"sts"}, e);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::is_directory(dir_ + "/drive_c/pvtemp"));
#endif
}

// A missing control table is reported and the run goes on; its own table then has no data
// file to rebuild.
TEST_F(DtapprblTest, AMissingControlTableIsReportedAndTheRunGoesOn) {
  demo();
  fs::remove(dir_ + "/usr.dat");
  const Ran r = dtapprbl({"all"});
  EXPECT_EQ(r.status, 4);
  std::vector<Table> before(kDemo.begin(), kDemo.begin() + 2);
  std::vector<Table> after(kDemo.begin() + 3, kDemo.end());
  EXPECT_EQ(r.out,
            run_out("\nGagal membuka usr.dat = 2\n" + out_parts(before) +
                    "\n\nSedang me-rebuild usr ...\nFile usr.dat tidak ada\n" + out_parts(after)));
  const std::string l = log();
  EXPECT_EQ(l, run_log(log_parts(before) + "\n\nSedang me-rebuild usr ...File usr.dat tidak ada\n" +
                       log_parts(after)));
  std::vector<std::string> names = demo_names();
  names.erase(names.begin() + 2);
  judge(dir_, l, names);
}

// The active records of a fixed-length data file, whatever its header says: every whole slot
// from the first record position to the file's end whose first byte is not the deleted mark.
std::vector<Bytes> active_slots(const std::string& path, uint16_t length) {
  const Bytes b = read_file(path);
  std::vector<Bytes> active;
  for (size_t p = first_record_position(length); p + length <= b.size(); p += length) {
    if (b[p] != kDeletedMark) active.emplace_back(b.begin() + p, b.begin() + p + length);
  }
  return active;
}

// A header whose logical end claims less than the file holds: -c keeps every active record.
TEST_F(DtapprblTest, CompactionKeepsTheRecordsPastAShortLogicalEnd) {
  demo();
  const std::string dat = dir_ + "/pelgn.dat";
  const uint16_t length = header_on_disk(dat).record_length;
  const std::vector<Bytes> active = active_slots(dat, length);
  {
    std::fstream f(dat, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t b[4];
    put32(b, first_record_position(length) + 2 * length - 1);
    f.seekp(kHdrLogicalEnd);
    f.write(reinterpret_cast<const char*>(b), 4);
  }
  const Ran r = dtapprbl({"-c", "pelgn"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(active_slots(dat, length), active);
  EXPECT_EQ(header_on_disk(dat).active_count, static_cast<int32_t>(active.size()));
  judge(dir_, log(), {"pelgn"});
}

// -c on a table whose rebuild is refused (its structure file is missing) leaves its files as
// they are: a compacted file would be unusable without its rebuild.
TEST_F(DtapprblTest, ATableWhoseRebuildIsRefusedIsNotCompacted) {
  demo();
  fs::remove(dir_ + "/pelgn.str");
  const Bytes before = read_file(dir_ + "/pelgn.dat");
  const Ran r = dtapprbl({"-c", "pelgn"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find(pvtest::as_output("\nRe-Build pelgn gagal error=117\n")), std::string::npos)
      << r.out;
  EXPECT_NE(log().find(pvtest::as_output("Re-Build pelgn gagal error=117\n")), std::string::npos)
      << log();
  EXPECT_EQ(read_file(dir_ + "/pelgn.dat"), before);
  EXPECT_FALSE(fs::exists(dir_ + "/tpelgn.dat"));
}

// -c on every table: the fixed-length tables lose their deleted records, the variable-length
// one is left as it is, and every table is rebuilt clean.
TEST_F(DtapprblTest, CompactingEveryTable) {
  demo();
  std::string out;
  std::string logged;
  for (const Table& t : kDemo) {
    const std::string dat = dir_ + "/" + t.name + ".dat";
    const FileHeader h = header_on_disk(dat);
    std::string compacted;
    if (h.file_type == kTypeVariableData) {
      compacted = "\nUnknown file type (2)\nCall your vendor\n";
    } else {
      const uint32_t first = first_record_position(h.record_length);
      const int64_t slots = (int64_t{h.logical_end} + 1 - first) / h.record_length;
      const int64_t dropped = slots - static_cast<int64_t>(active_records(dat).size());
      compacted = dropped > 0 ? "\n" + std::to_string(dropped) + " rekord kosong " + t.name +
                                    ".dat dihapus.\n"
                              : "\nTidak ada rekord kosong " + t.name + ".dat dimampatkan\n";
    }
    Table rest = t;
    rest.name.clear();
    const std::string lines =
        log_part(rest).substr(std::string("\n\nSedang me-rebuild  ...").size());
    out += "\n\nSedang me-rebuild " + t.name + " ..." + compacted + lines;
    logged += "\n\nSedang me-rebuild " + t.name + " ...\nMerebuild data " + t.name + "\n" + lines;
  }
  const Ran r = dtapprbl({"-c", "all"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_out(out));
  const std::string l = log();
  EXPECT_EQ(l, run_log(logged));
  judge(dir_, l, demo_names());
  for (const Table& t : kDemo) EXPECT_FALSE(fs::exists(dir_ + "/t" + t.name + ".dat")) << t.name;
}

// Files that no compaction of ours can have left ("t<name>.dat" beside a table that is not its
// copy) keep their table untouched until someone has looked; the other tables are repaired.
TEST_F(DtapprblTest, AnUnclearLeftOverKeepsItsTableUntouched) {
  demo();
  fs::copy_file(dir_ + "/pelgn.dat", dir_ + "/tpelgn.dat");
  const Bytes before = read_file(dir_ + "/pelgn.dat");
  const std::string pelgn =
      "\n\nSedang me-rebuild pelgn ...\nFile tpelgn.dat sisa compact yang terputus masih ada "
      "bersama pelgn.dat, pelgn tidak direbuild: simpan yang lengkap sebagai pelgn.dat, hapus "
      "yang lain, lalu ulangi";
  const std::vector<Table> sts{demo_table("sts")};
  const std::vector<Table> barang{demo_table("barang")};
  for (const char* option : {"-f", "-c"}) {
    SCOPED_TRACE(option);
    const Ran r = dtapprbl({option, "sts", "pelgn", "barang"});
    EXPECT_EQ(r.status, 4);
    const std::string l = log();
    if (std::string(option) == "-f") {
      EXPECT_EQ(r.out, run_out(out_parts(sts) + pelgn + out_parts(barang)));
      EXPECT_EQ(l, run_log(log_parts(sts) + pelgn + log_parts(barang)));
    }
    const std::string next = pvtest::as_output(pelgn + "\n\nSedang me-rebuild barang ...");
    EXPECT_NE(l.find(next), std::string::npos) << l;
    EXPECT_NE(r.out.find(next), std::string::npos) << r.out;
    judge(dir_, l, {"sts", "barang"});
    EXPECT_EQ(read_file(dir_ + "/pelgn.dat"), before);
    EXPECT_EQ(read_file(dir_ + "/tpelgn.dat"), before);
    EXPECT_FALSE(fs::exists(dir_ + "/pelgn.idx"));
  }
}

// A compaction cut off just after the table's data file took its temporary name: the next
// run, whatever it was asked, puts the file back, says so, and repairs the table. An earlier
// compaction also set aside the variable-length table it then refused: the same holds for it.
TEST_F(DtapprblTest, AnInterruptedCompactionIsUndoneByTheNextRun) {
  for (const char* table : {"pelgn", "memo"}) {
    SCOPED_TRACE(table);
    const std::string name = table;
    demo(name);
    const std::string folder = dir_ + "/" + name;
    fs::rename(folder + "/" + name + ".dat", folder + "/t" + name + ".dat");
    const Ran r = dtapprbl({name}, folder);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string start = "\n\nSedang me-rebuild " + name + " ...";
    const std::string undone = "\nCompact " + name + " yang terputus dibatalkan: t" + name +
                               ".dat kembali menjadi " + name + ".dat";
    const std::string l = log(folder);
    EXPECT_EQ(l, run_log(start + undone + log_part(demo_table(name)).substr(start.size())));
    EXPECT_FALSE(fs::exists(folder + "/t" + name + ".dat"));
    judge(folder, l, {name});
  }
}

// A fixed-length table whose data file's header says variable-length: the compaction refuses
// it without setting the file aside or changing a byte of it, says so as a failure of the run,
// and the repair then mends the header; the next run finds nothing wrong.
TEST_F(DtapprblTest, AFixedTableWhoseHeaderSaysVariableLengthIsNotCompactedButRepaired) {
  demo();
  const std::string dat = dir_ + "/pelgn.dat";
  Bytes bytes = read_file(dat);
  bytes[kHdrFileType] = static_cast<uint8_t>(kTypeVariableData);
  bytes[kHdrFileMode] = 0;
  write_file(dat, bytes);
  const uint16_t length = header_on_disk(dat).record_length;
  const std::vector<Bytes> active = active_slots(dat, length);
  const Ran r = dtapprbl({"-c", "pelgn"});
  EXPECT_EQ(r.status, 4) << r.out;
  const std::string refused =
      "\nUnknown file type (2)\nCall your vendor\n\nTabel pelgn tidak dimampatkan: Unknown file "
      "type (2)\nMembuat index";
  EXPECT_NE(r.out.find(pvtest::as_output(refused)), std::string::npos) << r.out;
  EXPECT_NE(log().find(pvtest::as_output("\nTabel pelgn tidak dimampatkan: Unknown file type (2)")),
            std::string::npos)
      << log();
  EXPECT_FALSE(fs::exists(dir_ + "/tpelgn.dat"));
  EXPECT_EQ(header_on_disk(dat).file_type, kTypeFixedData);
  EXPECT_EQ(active_slots(dat, length), active);
  judge(dir_, log(), {"pelgn"});
  const Ran again = dtapprbl({"pelgn"});
  EXPECT_EQ(again.status, 0) << again.out;
}

// A write that fails half-way through an index (here a file size the system refuses, as a full
// disk refuses it): every message of the failure begins a line of its own on the console, and
// the run says which file could not be written and why, in the log too.
TEST_F(DtapprblTest, AFailedWriteGivesEachMessageItsLineAndTheReason) {
  const std::string folder = dir_ + "/besar";
  ASSERT_EQ(run(dir_, "pvmkdb", {"--table", "besar", "--records", "20000", folder}).status, 0);
  Ran r;
  {
    // The data file is only read and its header written; the index file outgrows the limit.
    FileSizeLimit limit(64 * 1024);
    if (!limit.set()) GTEST_SKIP() << "this system limits no file's size";
    r = dtapprbl({"besar"}, folder);
  }
  EXPECT_EQ(r.status, 4) << r.out;
  const std::string reason = "file besar.idx.baru tidak bisa ditulis: File too large";
  for (const std::string& line : std::vector<std::string>{
           "rv = -1; errno = 27", "Gagal menulis file besar.idx.baru",
           "Re-Build besar gagal error=37", "Tabel besar tidak direbuild: " + reason}) {
    EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << r.out;
  }
  const std::string l = log(folder);
  EXPECT_NE(l.find("Re-Build besar gagal error=37\n\nTabel besar tidak direbuild: " + reason),
            std::string::npos)
      << l;
}

// A second run empties the log: it holds the last run only.
TEST_F(DtapprblTest, ASecondRunEmptiesTheLog) {
  demo();
  EXPECT_EQ(dtapprbl({"all"}).status, 0);
  const Ran r = dtapprbl({"nosuch"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(log(), run_log(""));
}

}  // namespace
}  // namespace e2e
