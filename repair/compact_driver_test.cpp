// The driver's compaction step on the real compaction: a run with -c, and the runs after a
// compaction that was killed half-way.
#include <signal.h>

#include <filesystem>
#include <map>

#include "dictionary/fileset.h"
#include "repair/compact.h"
#include "repair/driver.h"
#include "repair/test_support.h"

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
};

std::time_t fixed_clock() {
  return 1746616080;
}

bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

class CompactDriverTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    set_end_process_handler(nullptr);  // runs that end the process do so in a child
    reset_guard_for_tests();
    reset_driver_settings();
    set_repair_steps(&steps_);
    set_driver_clock(fixed_clock);
    setenv("TEMP", dir_.c_str(), 1);
    steps_.tables = {"cust", "stock"};
    steps_.reclen = {{"cust", 32}, {"stock", 40}};
  }
  void TearDown() override {
    set_compact_hook(nullptr);
    reset_guard_for_tests();
    set_repair_steps(nullptr);
    set_driver_clock(nullptr);
    reset_driver_settings();
    EngineTest::TearDown();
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
        if (point == CompactPoint::kRecordCopied && copied == stop) raise(SIGKILL);
      });
      const char* argv[] = {"dtapprbl", "-c", "cust", nullptr};
      dtapprbl_run(3, argv);
    });
  }

  CompactingSteps steps_;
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

// After a kill in the middle of a compaction, the table is not touched again until someone
// has looked: the temporary file holds every record.
TEST_F(CompactDriverTest, ARunAfterAKilledCompactionLeavesTheTableAlone) {
  const std::vector<Bytes> cust = write_table("cust.dat", {32, 10, {2, 5, 7}});
  write_table("stock.dat", {40, 4, {}});
  const ChildEnd killed = repair_killed_at_record(4);
  EXPECT_EQ(killed.status, -1000 - SIGKILL);
  ASSERT_TRUE(exists("tcust.dat"));
  const Bytes left_over = read_file("tcust.dat");
  EXPECT_EQ(read_table("cust.dat").hdr.update_flag, kUpdateFilling);

  const std::string report =
      "File tcust.dat sisa compact yang terputus masih ada, cust tidak direbuild, harap "
      "diperiksa dulu\n";
  for (const Lines& args : {Lines{"dtapprbl", "-c", "all"}, Lines{"dtapprbl", "-f", "cust"}}) {
    SCOPED_TRACE(args[1]);
    const ChildEnd end = repair(args);
    EXPECT_EQ(end.status, 100);
    EXPECT_NE(end.out.find("\nSedang me-rebuild cust ...\n" + report), std::string::npos)
        << end.out;
    EXPECT_EQ(end.out.find("(cust.dat"), std::string::npos) << end.out;
    EXPECT_EQ(end.out.find("[REBUILD(cust"), std::string::npos) << end.out;
    EXPECT_EQ(read_file("tcust.dat"), left_over);
    EXPECT_EQ(read_table("tcust.dat").active, cust);
  }

  // Someone has looked and put the old file back: the next compaction completes.
  std::filesystem::remove("cust.dat");
  std::filesystem::rename("tcust.dat", "cust.dat");
  const ChildEnd end = repair({"dtapprbl", "-c", "cust"});
  EXPECT_NE(end.out.find("\n3 rekord kosong cust.dat dihapus.\n"), std::string::npos) << end.out;
  EXPECT_EQ(read_table("cust.dat").active, cust);
  EXPECT_FALSE(exists("tcust.dat"));
}

}  // namespace
