/*
 * Tests the concurrent-use guard from the outside, by running the repair driver in child processes
 * and comparing their exit status and exact standard output. A Holder is a second child that takes
 * a lock or an exclusive open and keeps it until the Holder is destroyed, standing in for another
 * repair or an application program. GuardTest clears the guard's process-wide handles before and
 * after each test, and creates the three control files so that only what a test removes is
 * missing. The last test runs the driver twice in this process to follow the control handles from
 * one run to the next.
 */
#include "repair/guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/files.h"
#include "platform/testing.h"
#include "repair/driver.h"
#include "repair/test_support.h"
#include "runtime/runtime.h"
#include "tests/kit/repair_run.h"

namespace {

using Lines = std::vector<std::string>;

// A window that shows on standard output what it was asked to show, so that the parent
// process sees it.
struct PrintingWindow : WindowSink {
  // Each line is printed with a "[line]" tag and each information box with "[box]", the box
  // without a newline of its own, so the tests can tell from the child's output what went where.
  void append_line(const char* text) override { std::printf("[line] %s\n", text); }
  int information(const char* text) override {
    std::printf("[box] %s", text);
    return 0;
  }
};

// The console form of the run's first lines: each starts a new line.
const std::string kStartOut = "\ndtapprbl: versi: V15.05.28\nWed May  7 11:08";
// These texts must match the ones guard.cpp writes: the tests compare the child's whole output
// against them.
const char* const kOtherRepair = "\ndtapprbl/dtubhver sedang dijalankan di terminal lain\n";
const char* const kProgramRuns = "Program run sedang jalan, harap dimatikan dulu\n";
const char* const kStillRunning =
    "\nMasih ada program yang jalan di terminal lain, harap dimatikan dulu\n";

// Another process that holds something until the test ends.
class Holder {
 public:
  // take runs in the child and says whether it got what it was to hold.
  explicit Holder(const std::function<bool()>& take) {
    EXPECT_TRUE(copy_.start(
        [&] {
          // Lets an end_process reached inside take end the child through child_end, so the child
          // can still report '0'.
          set_end_process_handler(child_end);
          copy_.tell(take() ? '1' : '0');
          // The child keeps what take got and blocks here until the destructor kills it.
          copy_.wait_to_go();
          return 0;
        },
        CopyOutput::kDiscard));
    // The constructor waits for the child's answer, so a test only starts the repair once the lock
    // or open is really held.
    EXPECT_EQ(copy_.hear(), '1') << "the other process could not take what it should hold";
  }
  // Killing the child ends its process, and with it the locks and handles it held.
  ~Holder() { copy_.kill(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  ProcessCopy copy_;
};

// An application program: holds one byte of ".LOCK".
std::function<bool()> application_holding(int64_t byte) {
  return [byte] {
    // Does what an application program does with ".LOCK": opens or creates it and locks a single
    // byte.
    const int fd = open_or_create(".LOCK");
    return fd >= 0 && lock_range(fd, byte, 1) == LockResult::kLocked;
  };
}

// An application program: holds a control file open for exclusive use.
std::function<bool()> application_holding_file(const char* name) {
  return [name] {
    // Static so that the slot outlives the lambda while the child holds the file through it.
    static FileSlot slot{};
    std::strcpy(slot.name, name);
    slot.hdr.file_mode = kModePermanent;
    return osopen(&slot, kModePermanent) >= 0;
  };
}

void touch(const std::string& path) {
  // Each control file gets 100 zero bytes, so its exclusive open has something to open.
  std::ofstream(path, std::ios::binary) << std::string(100, '\0');
}

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

class GuardTest : public RepairRunTest<GuardedSteps> {
 protected:
  GuardTest() : RepairRunTest("pvguard") {}
  void SetUp() override {
    // The guard's handles are process-wide globals; those of an earlier test would keep their
    // locks and slots into this one.
    reset_guard_for_tests();
    RepairRunTest::SetUp();
    SKIP_WITHOUT_PROCESS_COPIES();
    steps_.tables = {"cust", "stock"};
    for (const char* name : {"sts.dat", "msg.dat", "usr.dat"}) touch(name);
  }
  void TearDown() override {
    reset_guard_for_tests();
    RepairRunTest::TearDown();
  }

  // One run of the driver in a child process, windowed or in its console form.
  ChildEnd repair_in_child(const Lines& args, bool windowed) {
    // The window is static so it is still there when the driver shows its box late in the run.
    return in_child([&] {
      static PrintingWindow window;
      if (windowed) {
        // With windowed set, messages go to the sink, which prints them tagged on standard output.
        run_context().windowed = 1;
        set_window_sink(&window);
      }
      std::vector<const char*> argv;
      for (const std::string& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      const int status = dtapprbl_run(static_cast<int>(args.size()), argv.data());
      // Printed only when dtapprbl_run returns, so a test can tell a run that returned from one
      // that ended the process.
      std::printf("[returned %d]\n", status);
    });
  }
};

// The window, whose standard output nobody sees, says why in its information box.
TEST_F(GuardTest, ASecondRepairEndsWithStatus3BeforeAnyLine) {
  // The child runs the guard itself and so plays a first repair that holds byte 1.
  Holder first([] {
    run_guard();
    return true;
  });
  for (bool windowed : {false, true}) {
    SCOPED_TRACE(windowed ? "window" : "console");
    const ChildEnd end = repair_in_child({"pvindexw", "all"}, windowed);
    EXPECT_EQ(end.status, kExitOtherRepair);
    EXPECT_EQ(end.out,
              std::string(kOtherRepair) +
                  (windowed ? "[box] dtapprbl/dtubhver sedang dijalankan di terminal lain" : ""));
    EXPECT_FALSE(exists("pvindex.out"));
  }
}

TEST_F(GuardTest, AnApplicationProgramHoldingAByteOf2To201StopsTheRepairAfterTheBox) {
  // The first, a middle and the last byte of the application range 2 to 201.
  for (int64_t byte : {2, 101, 201}) {
    SCOPED_TRACE(byte);
    Holder application(application_holding(byte));
    const ChildEnd end = repair_in_child({"pvindexw", "all"}, true);
    // An exit status is kept modulo 256, so -1 reads as 255.
    EXPECT_EQ(end.status, 255);  // -1
    EXPECT_EQ(end.out, std::string("[box] ") + kProgramRuns);
    EXPECT_FALSE(exists("pvindex.out"));
  }
}

TEST_F(GuardTest, LocksOutsideTheTwoRangesDoNotStopTheRepair) {
  // Bytes just below and above the two ranges, and one far beyond them.
  for (int64_t byte : {0, 202, 5000}) {
    SCOPED_TRACE(byte);
    Holder other(application_holding(byte));
    const ChildEnd end = repair_in_child({"dtapprbl", "cust"}, false);
    EXPECT_EQ(end.status, 100);
    EXPECT_EQ(end.out.substr(0, kStartOut.size()), kStartOut);
  }
}

TEST_F(GuardTest, TheGuardHoldsBothRangesUntilItsProcessEnds) {
  {
    Holder repair([] {
      run_guard();
      return true;
    });
    const int fd = open_read_write(".LOCK");
    ASSERT_GE(fd, 0);
    // The child's lock refuses a lock on the same byte through this process's own handle.
    EXPECT_EQ(lock_range(fd, 1, 1), LockResult::kRefused);
    for (int64_t byte : {2, 150, 201}) EXPECT_EQ(lock_range(fd, byte, 1), LockResult::kRefused);
    // Byte 202 lies outside both ranges, so it can be locked while the guard holds them.
    EXPECT_EQ(lock_range(fd, 202, 1), LockResult::kLocked);
    close_handle(fd);
  }
  const int fd = open_read_write(".LOCK");
  // The Holder went out of scope and its child was killed, so bytes 1 to 201 are all free again.
  EXPECT_EQ(lock_range(fd, 1, 201), LockResult::kLocked);
  close_handle(fd);
}

TEST_F(GuardTest, MissingLockFilesAreCreatedEmptyAndTheRunGoesOn) {
  // SetUp creates only the control files, never ".LOCK".
  ASSERT_FALSE(exists(".LOCK"));
  const ChildEnd end = repair_in_child({"dtapprbl", "cust"}, false);
  EXPECT_EQ(end.status, 100);
  EXPECT_EQ(end.out.substr(0, kStartOut.size()), kStartOut);
  EXPECT_NE(end.out.find("[returned 0]"), std::string::npos);
  for (const char* name : {".LOCK", ".LOCK_SHM"}) {
    ASSERT_TRUE(std::filesystem::is_regular_file(name)) << name;
    // open_or_create leaves both files empty and writable by their owner.
    EXPECT_EQ(std::filesystem::file_size(name), 0u) << name;
    EXPECT_NE(std::filesystem::status(name).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none)
        << name;
  }
}

// A ".LOCK" that cannot be had at all is no other repair: the run says so, with the reason.
TEST_F(GuardTest, ALockFileThatCannotBeOpenedIsSaidWithItsReason) {
  // Opening a directory fails with an error other than a missing file, so nothing is created and
  // cannot_guard reports the system's reason.
  ASSERT_TRUE(std::filesystem::create_directory(".LOCK"));
  const ChildEnd end = repair_in_child({"dtapprbl", "cust"}, false);
  EXPECT_EQ(end.status, kExitCannotGuard);
  EXPECT_EQ(end.out, "\nTidak bisa membuka atau membuat .LOCK: Is a directory\n");
}

TEST_F(GuardTest, ALockShmThatCannotBeOpenedIsIgnored) {
  // run_guard stores the failed ".LOCK_SHM" handle without checking it, so the run goes on.
  ASSERT_TRUE(std::filesystem::create_directory(".LOCK_SHM"));
  const ChildEnd end = repair_in_child({"dtapprbl", "cust"}, false);
  EXPECT_EQ(end.status, 100);
}

TEST_F(GuardTest, AControlFileHeldByAnotherProgramEndsTheRunWith13AfterItsReport) {
  struct Case {
    const char* name;
    std::string report;
  };
  // Both reports give the errno that the refused exclusive open leaves, which held_by_another
  // counts as held.
  for (const Case& c : {Case{"sts.dat", "Gagal membuka sts.dat = 11\n"},
                        Case{"usr.dat", "Gagal membuka usr.dat = 11\n"}}) {
    SCOPED_TRACE(c.name);
    Holder application(application_holding_file(c.name));
    const ChildEnd end = repair_in_child({"dtapprbl", "cust"}, false);
    EXPECT_EQ(end.status, kExitControlFileHeld);
    // After the report comes only kStillRunning: open_control_files stops at the first held file.
    EXPECT_EQ(end.out, kStartOut + "\n" + c.report + kStillRunning);
  }
}

TEST_F(GuardTest, AMissingControlFileIsReportedAndTheRunGoesOn) {
  std::remove("usr.dat");
  std::remove("msg.dat");
  const ChildEnd end = repair_in_child({"dtapprbl", "cust"}, false);
  EXPECT_EQ(end.status, 100);
  // The reports come in the order of the files, msg.dat before usr.dat, and the output must begin
  // with them (find returns 0).
  EXPECT_EQ(end.out.find(kStartOut + "\nGagal membuka msg.dat = 2\nGagal membuka usr.dat = 2\n" +
                         "\n\nSedang me-rebuild cust ..."),
            0u)
      << end.out;
  EXPECT_NE(end.out.find("[returned 0]"), std::string::npos);
}

TEST_F(GuardTest, AControlFileThatCannotBeOpenedOtherwiseIsReportedAndTheRunGoesOn) {
  std::remove("msg.dat");
  // A directory in place of msg.dat fails the open for a reason held_by_another does not count as
  // held, so it is reported and the run goes on.
  ASSERT_TRUE(std::filesystem::create_directory("msg.dat"));
  const ChildEnd end = repair_in_child({"dtapprbl", "cust"}, false);
  EXPECT_EQ(end.status, 100);
  EXPECT_NE(end.out.find("Gagal membuka msg.dat = 21\n\n\nSedang"), std::string::npos) << end.out;
}

// The control files are held through exclusive opens: another program cannot open them.
TEST_F(GuardTest, TheControlFilesAreHeldUntilTheirTablesComeUp) {
  steps_.tables = {"cust", "sts01", "sts02", "usrlog"};
  // end_process throws the status instead of ending this test process.
  set_end_process_handler([](int status) { throw status; });
  testing::internal::CaptureStdout();
  const char* first[] = {"pvindexw", "cust", nullptr};
  dtapprbl_run(2, first);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("Gagal"), std::string::npos);
  const int sts = control_file_handle(ControlFile::kSts);
  const int msg = control_file_handle(ControlFile::kMsg);
  const int usr = control_file_handle(ControlFile::kUsr);
  EXPECT_GE(sts, 0);
  EXPECT_GE(msg, 0);
  EXPECT_GE(usr, 0);
  // Held against another program between the runs.
  const ChildEnd other_program = in_child([] {
    // The child starts with copies of this process's slots; clearing them makes open_control_files
    // try fresh exclusive opens instead of skipping slots that already have a handle.
    reset_guard_for_tests();  // its own handles, not the copies of ours
    open_control_files();
  });
  EXPECT_EQ(other_program.status, kExitControlFileHeld);
  // sts.dat comes first and is held, so the run ends before msg.dat and usr.dat are tried.
  EXPECT_EQ(other_program.out, std::string("Gagal membuka sts.dat = 11\n") + kStillRunning);

  // The second run keeps the handles of the first; "sts01" closes the handle of sts.dat, and
  // "sts02" must then close nothing, not even a file that took over the number.
  int other = -1;
  steps_.on_call = [&](const std::string& call) {
    // Opened while the "sts01" step runs, after sts.dat's handle was closed, so this file may be
    // given the freed number; the later close must leave it open.
    if (call == "DT_OPNCRTIFIL(sts01)") other = open_read_only("usr.dat");
  };
  steps_.calls.clear();
  testing::internal::CaptureStdout();
  const char* second[] = {"pvindexw", "all", nullptr};
  dtapprbl_run(2, second);
  const std::string out = testing::internal::GetCapturedStdout();
  set_end_process_handler(nullptr);
  EXPECT_EQ(out.find("Gagal"), std::string::npos) << out;
  // After the second run sts.dat and usr.dat are closed and msg.dat still has the handle the first
  // run opened.
  EXPECT_EQ(control_file_handle(ControlFile::kSts), -1);
  EXPECT_EQ(control_file_handle(ControlFile::kMsg), msg);
  EXPECT_EQ(control_file_handle(ControlFile::kUsr), -1);
  ASSERT_GE(other, 0);
  // A size can be read only while the handle is still open.
  EXPECT_GE(handle_size(other), 0) << "a file that took over the number stays open";
  close_handle(other);
  // Closed twice: the second close finds fd -1 and does nothing.
  EXPECT_EQ(std::count(steps_.calls.begin(), steps_.calls.end(), "close_control_file(sts)"), 2);
  // The second run keeps the first run's guard and opens the control files once, skipping the
  // slots that still have handles.
  EXPECT_EQ(std::count(steps_.calls.begin(), steps_.calls.end(), "run_guard"), 0);
  EXPECT_EQ(std::count(steps_.calls.begin(), steps_.calls.end(), "open_control_files"), 1);

  // Once closed, another program may have the file.
  EXPECT_EQ(in_child([] {
              // With sts.dat closed in the parent, a child's exclusive open succeeds and it ends
              // with status 0.
              FileSlot slot{};
              std::strcpy(slot.name, "sts.dat");
              slot.hdr.file_mode = kModePermanent;
              child_end(osopen(&slot, kModePermanent) >= 0 ? 0 : 1);
            }).status,
            0);
}

}  // namespace
