// The driver's compaction step on the real compaction: a run with -c, and the runs after a
// compaction that was killed half-way.
#include <filesystem>
#include <map>

#include "dictionary/fileset.h"
#include "platform/files.h"
#include "platform/testing.h"
#include "repair/compact.h"
#include "repair/driver.h"
#include "repair/test_support.h"
#include "tests/kit/repair_run.h"

namespace {

using Lines = std::vector<std::string>;

// The driver's steps with the real guard, control files and compaction; the ISAM layer's
// release is the real one too, since the compaction runs the engine itself.
struct CompactingSteps : GuardedSteps {
  std::map<std::string, uint16_t> reclen;
  int16_t CLSISAM() override {
    const int16_t result = FakeSteps::CLSISAM();
    ::CLSISAM();
    return result;
  }
  int16_t compact(const char* path, int entry) override {
    FakeSteps::compact(path, entry);
    IFIL e;
    e.tblname = table_name(entry);
    e.reclen = reclen[e.tblname];
    return ::compact(path, e);
  }
  std::string compact_failure() override { return ::compact_failure(); }
  Recovery recover_compaction(int entry) override {
    const std::string name = table_name(entry);
    return ::recover_compaction(name, reclen[name]);
  }
};

bool exists(const std::string& path) {
  return name_exists(path);
}

class CompactDriverTest : public RepairRunTest<CompactingSteps> {
 protected:
  CompactDriverTest() : RepairRunTest("pveng") {}
  void SetUp() override {
    release_engine();
    RepairRunTest::SetUp();
    SKIP_WITHOUT_PROCESS_COPIES();
    set_end_process_handler(nullptr);  // runs that end the process do so in a child
    reset_guard_for_tests();
    steps_.tables = {"cust", "stock"};
    steps_.reclen = {{"cust", 32}, {"stock", 40}};
  }
  void TearDown() override {
    set_compact_hook(nullptr);
    reset_guard_for_tests();
    release_engine();
    RepairRunTest::TearDown();
  }

  // One run of the driver in a child process.
  ChildEnd repair(const Lines& args) {
    return in_child([&] {
      std::vector<const char*> argv;
      for (const std::string& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      dtapprbl_run(static_cast<int>(args.size()), argv.data());
      // The calls go to the parent through standard output.
      for (const std::string& call : steps_.calls) std::printf("[%s]\n", call.c_str());
    });
  }

  // A run with -c for cust whose compaction is killed after k records.
  ChildEnd repair_killed_at_record(uint32_t k) {
    static uint32_t stop;
    stop = k;
    return in_child([] {
      set_compact_hook([](CompactPoint point, uint32_t copied) {
        if (point == CompactPoint::kRecordCopied && copied == stop) end_process_abruptly();
      });
      const char* argv[] = {"dtapprbl", "-c", "cust", nullptr};
      dtapprbl_run(3, argv);
    });
  }
};

TEST_F(CompactDriverTest, ARunWithCompactionDropsTheDeletedRecords) {
  const std::vector<Bytes> cust = write_table("cust.dat", {32, 10, {2, 5, 7}});
  const std::vector<Bytes> stock = write_table("stock.dat", {40, 4, {}, 9});
  const ChildEnd end = repair({"dtapprbl", "-c", "all"});
  EXPECT_EQ(end.status, 100);
  EXPECT_NE(end.out.find("\n3 rekord kosong cust.dat dihapus.\n"), std::string::npos) << end.out;
  EXPECT_NE(end.out.find("\nTidak ada rekord kosong stock.dat dimampatkan\n"), std::string::npos);
  EXPECT_NE(end.out.find("[REBUILD(cust,0)]"), std::string::npos);
  EXPECT_NE(end.out.find("[REBUILD(stock,0)]"), std::string::npos);
  EXPECT_EQ(read_table("cust.dat").active, cust);
  EXPECT_EQ(read_table("cust.dat").hdr.update_flag, kUpdateCompacted);
  EXPECT_EQ(read_table("stock.dat").active, stock);
  EXPECT_EQ(read_table("stock.dat").hdr.serial_number, 9u);
  for (const char* name : {"tcust.dat", "tstock.dat", "cust.dat.baru", "stock.dat.baru"}) {
    EXPECT_FALSE(exists(name)) << name;
  }
}

// The run after a compaction that was killed half-way puts the old file back, says so, and
// goes on as asked: with -c the table is compacted after all; without, it is rebuilt on its
// old file. Nobody has to rename a file by hand.
TEST_F(CompactDriverTest, ARunAfterAKilledCompactionUndoesItAndGoesOn) {
  const std::vector<Bytes> cust = write_table("cust.dat", {32, 10, {2, 5, 7}});
  const Bytes original = read_file("cust.dat");
  write_table("stock.dat", {40, 4, {}});
  const std::string undone =
      "\nCompact cust yang terputus dibatalkan: tcust.dat kembali menjadi cust.dat\n";
  for (const Lines& args : {Lines{"dtapprbl", "-c", "all"}, Lines{"dtapprbl", "cust"}}) {
    SCOPED_TRACE(args[1]);
    write_file("cust.dat", original);
    const ChildEnd killed = repair_killed_at_record(4);
    EXPECT_EQ(killed.status, -1000 - kAbruptEndSignal);
    ASSERT_TRUE(exists("tcust.dat"));
    EXPECT_EQ(read_table("cust.dat").hdr.update_flag, kUpdateFilling);

    const ChildEnd end = repair(args);
    EXPECT_EQ(end.status, 100);
    EXPECT_NE(end.out.find("\nSedang me-rebuild cust ..." + undone), std::string::npos) << end.out;
    EXPECT_NE(end.out.find("[REBUILD(cust,0)]"), std::string::npos) << end.out;
    EXPECT_FALSE(exists("tcust.dat"));
    EXPECT_FALSE(exists("cust.dat.baru"));
    EXPECT_EQ(read_table("cust.dat").active, cust);
    const bool compacted = args[1] == "-c";
    EXPECT_EQ(end.out.find("\n3 rekord kosong cust.dat dihapus.\n") != std::string::npos,
              compacted);
    EXPECT_EQ(read_table("cust.dat").deleted, compacted ? 0 : 3);
    reset_driver_settings();
  }
}

// Killed once the new file was complete: the next run removes the old file and rebuilds the
// compacted one. Asked to compact, that run goes straight on to the rebuild of the compaction
// it has just finished, instead of refusing the compacted mark it left.
TEST_F(CompactDriverTest, ARunAfterACompactionKilledAtItsEndFinishesIt) {
  const std::vector<Bytes> cust = write_table("cust.dat", {32, 10, {2, 5, 7}});
  const Bytes original = read_file("cust.dat");
  write_table("stock.dat", {40, 4, {}});
  for (const Lines& args : {Lines{"dtapprbl", "stock", "cust"}, Lines{"dtapprbl", "-c", "cust"}}) {
    SCOPED_TRACE(args[1]);
    write_file("cust.dat", original);
    const ChildEnd killed = in_child([] {
      set_compact_hook([](CompactPoint point, uint32_t) {
        if (point == CompactPoint::kHeaderWritten) end_process_abruptly();
      });
      const char* argv[] = {"dtapprbl", "-c", "cust", nullptr};
      dtapprbl_run(3, argv);
    });
    EXPECT_EQ(killed.status, -1000 - kAbruptEndSignal);
    ASSERT_TRUE(exists("tcust.dat"));
    const ChildEnd end = repair(args);
    EXPECT_NE(end.out.find("\nSedang me-rebuild cust ...\nCompact cust yang terputus "
                           "diselesaikan: tcust.dat dihapus\n"),
              std::string::npos)
        << end.out;
    EXPECT_EQ(end.out.find("[compact(cust.dat,cust)]"), std::string::npos) << end.out;
    EXPECT_NE(end.out.find("[REBUILD(cust,0)]"), std::string::npos) << end.out;
    EXPECT_FALSE(exists("tcust.dat"));
    const FileImage table = read_table("cust.dat");
    EXPECT_EQ(table.active, cust);
    EXPECT_EQ(table.deleted, 0);
    reset_driver_settings();
  }
}

// Out of space in the middle of the copy: the old file is back, the table is rebuilt on it,
// and the log says that it was not compacted and why.
TEST_F(CompactDriverTest, ACompactionThatRunsOutOfSpaceIsAFailure) {
  const std::vector<Bytes> cust = write_table("cust.dat", {32, 10, {2, 5, 7}});
  const Bytes original = read_file("cust.dat");
  const ChildEnd end = in_child([] {
    set_compact_hook([](CompactPoint point, uint32_t copied) {
      if (point == CompactPoint::kRecordCopied && copied == 3) {
        // From here on every write to the new file finds the disk full.
        const int full = open_full_device();
        reuse_handle_number(full, engine().files[1].fd);
        close_handle(full);
      }
    });
    const char* argv[] = {"dtapprbl", "-c", "cust", nullptr};
    dtapprbl_run(3, argv);
    std::printf("[complete %d]\n", last_run_repaired_every_table() ? 1 : 0);
  });
  EXPECT_NE(end.out.find("\nCould not write new record\n"), std::string::npos) << end.out;
  EXPECT_NE(end.out.find("[complete 0]"), std::string::npos) << end.out;
  EXPECT_EQ(read_file("cust.dat"), original);
  EXPECT_FALSE(exists("tcust.dat"));
  const Bytes bytes = read_file("pvindex.out");
  const std::string log(bytes.begin(), bytes.end());
  EXPECT_NE(log.find("\nTabel cust tidak dimampatkan: Could not write new record: No space left on "
                     "device\n"),
            std::string::npos)
      << log;
}

}  // namespace
