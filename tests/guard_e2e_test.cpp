// The guard and the control files of the real dtapprbl against other programs: the test
// process holds what another repair or an application program would hold, through handles of
// its own, and the program must stay away with its own exit status and report. Each system's
// own locks decide: open-file-description locks on POSIX, LockFileEx on Windows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/codec.h"
#include "platform/files.h"
#include "platform/testing.h"
#include "repair/guard.h"
#include "tests/e2e_support.h"
#include "tests/line_ends.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The exit status of a run that finds an application program running: 255 on both systems.
constexpr int kApplicationRunsStatus = 255;

// The C library's error number of an exclusive open refused by another program's lock: the
// lock's refusal, EAGAIN on POSIX, EACCES on Windows as after _locking.
#ifdef _WIN32
constexpr int kHeldError = 13;
#else
constexpr int kHeldError = 11;
#endif

const std::string kOtherRepair = "\ndtapprbl/dtubhver sedang dijalankan di terminal lain\n";
const std::string kStillRunning =
    "\nMasih ada program yang jalan di terminal lain, harap dimatikan dulu\n";

// What another program holds until it goes: a byte range of a file, locked through a handle of
// this process.
class Hold {
 public:
  Hold(const std::string& path, int64_t start, int64_t length) : fd_(open_or_create(path)) {
    locked_ = fd_ >= 0 && lock_range(fd_, start, length) == LockResult::kLocked;
  }
  ~Hold() {
    if (fd_ >= 0) close_handle(fd_);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  bool held() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

class GuardE2eTest : public ScratchTest {};

// Another repair holds byte 1 of ".LOCK", an application program a byte of 2 to 201, and a
// running application holds each control table open for exclusive use, whose lock reaches from
// the end of the header to beyond the end of the file. The repair ends before any table.
TEST_F(GuardE2eTest, OtherProgramsKeepTheRepairAway) {
  struct Case {
    std::string file;  // the file another program holds
    int64_t start;     // the byte range it holds
    int64_t length;
    int status;
    std::string out;
  };
  const auto held_control = [](const std::string& name) {
    return Case{name, static_cast<int64_t>(kHeaderSize), 0, kExitControlFileHeld,
                "\ndtapprbl: versi: V15.05.28\n<date>\nGagal membuka " + name + " = " +
                    std::to_string(kHeldError) + "\n" + kStillRunning};
  };
  const std::string program_runs = "Program run sedang jalan, harap dimatikan dulu\n";
  const Case cases[] = {
      // Another repair.
      {".LOCK", 1, 1, kExitOtherRepair, kOtherRepair},
      // An application program: the information box's text, and nothing waits for a key.
      {".LOCK", 2, 1, kApplicationRunsStatus, program_runs},
      {".LOCK", 150, 1, kApplicationRunsStatus, program_runs},
      {".LOCK", 201, 1, kApplicationRunsStatus, program_runs},
      // The control tables that a running application holds.
      held_control("sts.dat"),
      held_control("msg.dat"),
      held_control("usr.dat"),
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.start));
    const std::string folder = demo("db" + std::to_string(n++));
    Ran r;
    {
      const Hold other(folder + "/" + c.file, c.start, c.length);
      ASSERT_TRUE(other.held());
      r = dtapprbl({"all"}, folder);
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, pvtest::as_output(c.out));
    // The guard ends the run before the log; the control tables after its first lines.
    const std::string l = log(folder);
    if (c.status == kExitControlFileHeld) {
      EXPECT_EQ(l.rfind("pvindex versi V15.05.28", 0), 0u) << l;
      EXPECT_EQ(l.find("Sedang me-rebuild"), std::string::npos) << l;
    } else {
      EXPECT_EQ(l, "<none>");
    }
    EXPECT_FALSE(fs::exists(folder + "/sts.idx"));
  }
}

// Locks outside byte 1 and bytes 2 to 201 of ".LOCK" belong to no one the guard knows.
TEST_F(GuardE2eTest, LocksOutsideTheGuardsRangesDoNotStopTheRepair) {
  int n = 0;
  for (int64_t byte : {0, 202, 5000}) {
    SCOPED_TRACE(byte);
    const std::string folder = demo("db" + std::to_string(n++));
    const Hold other(folder + "/.LOCK", byte, 1);
    ASSERT_TRUE(other.held());
    const Ran r = dtapprbl({"sts"}, folder);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_out(out_parts({demo_table("sts")})));
  }
}

// A repair started from another folder, with the data folder (-d) or the program folder (-j)
// that another repair or an application program uses: it finds their .LOCK held there and stays
// away before it touches any file. Named twice, or as the folder it starts in, a folder's .LOCK
// is held once and refuses nobody.
TEST_F(GuardE2eTest, TheLockOfTheDataAndProgramFoldersIsHeldToo) {
  struct Case {
    std::string option;  // -d or -j
    int64_t byte;        // the byte another program holds in that folder's .LOCK
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"-d", 1, kExitOtherRepair, kOtherRepair},
      {"-j", 1, kExitOtherRepair, kOtherRepair},
      {"-d", 2, kApplicationRunsStatus, "Program run sedang jalan, harap dimatikan dulu\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + std::to_string(c.byte));
    const std::string name = "db" + std::to_string(n++);
    const std::string folder = demo(name);
    fs::create_directory(dir_ + "/start");
    const auto before = fs::last_write_time(folder + "/pelgn.dat");
    Ran r;
    {
      const Hold other(folder + "/.LOCK", c.byte, 1);
      ASSERT_TRUE(other.held());
      r = dtapprbl({c.option + "../" + name, "all"}, dir_ + "/start");
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, pvtest::as_output(c.out));
    EXPECT_EQ(log(dir_ + "/start"), "<none>");
    EXPECT_EQ(fs::last_write_time(folder + "/pelgn.dat"), before);
    EXPECT_FALSE(fs::exists(folder + "/pelgn.idx"));
  }
  const std::string folder = demo("same");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-d.", "-j.", "pelgn"}, {"-d../same", "-j../same", "pelgn"}}) {
    SCOPED_TRACE(args[0]);
    const Ran r = dtapprbl(args, args[0] == "-d." ? folder : dir_ + "/start");
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

// Two repairs of one database started one after the other: while the first rebuilds a large
// table it holds the guard, and the second ends with 3 at once, leaving the log and the table
// to the first. A machine fast enough to finish the first before the second reaches its guard
// proves nothing: the table then grows and they race again.
TEST_F(GuardE2eTest, OfTwoRepairsTheSecondEndsWith3WhileTheFirstRuns) {
  const Table besar{"besar", {"bes_kode", "bes_grup", "bes_nilai"}, ""};
  bool raced = false;
  for (int records = 100000; records <= 1600000 && !raced; records *= 4) {
    SCOPED_TRACE(records);
    const std::string folder = dir_ + "/big" + std::to_string(records);
    ASSERT_EQ(
        run(dir_, "pvmkdb", {"--table", "besar", "--records", std::to_string(records), folder})
            .status,
        0);
    ProgramSetup setup;
    setup.program = pvtest::program_file("dtapprbl");
    setup.folder = folder;
    setup.settings = env();
    Program first;
    ASSERT_TRUE(first.start({"dtapprbl", "all"}, setup));
    // Inside its run: it has taken the guard and begun the table.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!first.wait(0) &&
           first.output_so_far().find("Sedang me-rebuild besar") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first repair did not begin";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const Ran second = first.running() ? dtapprbl({"all"}, folder) : Ran{};
    if (first.wait(0) && second.status != kExitOtherRepair) {
      EXPECT_EQ(first.end().status, 0) << first.end().out;
      fs::remove_all(folder);
      continue;
    }
    raced = true;
    EXPECT_EQ(second.status, kExitOtherRepair) << second.out;
    EXPECT_EQ(second.out, pvtest::as_output(kOtherRepair));

    ASSERT_TRUE(first.wait(300000));
    EXPECT_EQ(first.end().status, 0);
    // The large table's database has no control tables.
    const std::string missing =
        "\nGagal membuka sts.dat = 2\nGagal membuka msg.dat = 2\nGagal membuka usr.dat = 2\n";
    EXPECT_EQ(masked(first.end().out), run_out(missing + out_parts({besar})));
    EXPECT_EQ(log(folder), run_log(log_parts({besar})));
  }
  EXPECT_TRUE(raced) << "the first repair always ended before the second reached its guard";
}

}  // namespace
}  // namespace e2e
