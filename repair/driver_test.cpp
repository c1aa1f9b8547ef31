/*
 * Tests for dtapprbl_run, driven through the recording repair steps and folder that the fixture's
 * base provides (steps_, dir_). Each run captures standard output, reads pvindex.out back from the
 * start folder and compares the calls the steps recorded. An end of the process inside the run
 * arrives as a ProcessEnd exception. Driver settings last across runs within one test: flags such
 * as -c and -f, and the guard mark, carry into later runs unless reset_driver_settings is called.
 * The windowed form also stays switched on until a test turns it off.
 */
#include "repair/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "runtime/runtime.h"
#include "tests/kit/recording_window.h"
#include "tests/kit/repair_run.h"
#include "tests/line_ends.h"

namespace {

using Lines = std::vector<std::string>;

// The log's first lines: the version that log_text writes first, then the start date from the
// run's clock, which the DateText test checks against date_text.
const std::string kHead = std::string("pvindex versi V15.05.28\nMulai: ") + kDate;
// The log's end: the run writes "\n\n" on its own, then "\nSelesai: <date>\n", which gives three
// newlines before the word.
const std::string kTail = std::string("\n\n\nSelesai: ") + kDate + "\n";
// The console form of the run's lines: each starts a new line, as every report does there.
const std::string kStartOut = std::string("\ndtapprbl: versi: V15.05.28\n") + kDate;
// The date shown again after the tables, then the closing note; the note's own leading newline
// follows the one that every console line starts with, which gives two.
const std::string kEndOut =
    std::string("\n") + kDate + "\n\nHasil pvindex juga disimpan di file pvindex.out\n";
// What the rebuild of stock prints beside its lines in the window.
const std::string kStockPrinted = "\nMembuat index stock.idx 1\nMembuat index stock.idx 2";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<none>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tests compare it with the start folder to prove that a run which entered a data folder came
// back out of it.
std::string current_dir() {
  return std::filesystem::current_path().string();
}

class DriverTest : public RepairRunTest<> {
 protected:
  // The result of one run. The test kit turns end_process into a ProcessEnd exception, so a run
  // that ends the process still returns here.
  struct Outcome {
    bool ended = false;  // the run ended the process
    int status = 0;      // the return value, or the exit code when it ended the process
    // Standard output as printed: gtest reads the captured output back in text mode, which
    // turns the "\r\n" that Windows writes for each "\n" back into "\n".
    std::string out;
    std::string log;  // pvindex.out in the start directory afterwards, its bytes as written
  };

  // Two tables in catalog order, which is the order that "all" walks: cust with a single index and
  // stock with two, hence the two "Membuat index stock.idx" lines.
  void SetUp() override {
    RepairRunTest::SetUp();
    steps_.tables = {"cust", "stock"};
    steps_.index_count["stock"] = 2;
  }

  // Builds a null-terminated argv as main would get it, and clears the recorded calls so that each
  // run is compared on its own.
  Outcome run(const Lines& args) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    Outcome o;
    steps_.calls.clear();
    testing::internal::CaptureStdout();
    // On an end of the process the run may leave pvindex.out open in the run context; it is closed
    // here so that its bytes reach the disk for read_file and the next run can open the file
    // again.
    try {
      o.status = dtapprbl_run(static_cast<int>(args.size()), argv.data());
    } catch (const ProcessEnd& e) {
      o.ended = true;
      o.status = e.status;
      if (run_context().log != nullptr) {
        std::fclose(run_context().log);
        run_context().log = nullptr;
      }
    }
    o.out = testing::internal::GetCapturedStdout();
    // Always read from the start folder: the log is opened before any data folder is entered.
    o.log = read_file(dir_ + "/pvindex.out");
    return o;
  }

  // Runs in the windowed form with a recording window.
  Outcome run_windowed(const Lines& args) {
    // The windowed mark stays set for later runs in the same test; tests that go on in console
    // form clear it themselves.
    run_context().windowed = 1;
    set_window_sink(&window_);
    window_.lines.clear();
    window_.boxes.clear();
    return run(args);
  }

  RecordingWindow window_;
};

// reset_driver_settings before each word clears guard_done, so run_guard is recorded in both
// passes. The "[rebuild ... mode 0]" lines are written to the log by the test's steps, and the
// "Membuat index" lines are printed by them.
TEST_F(DriverTest, AllRebuildsEveryTableInCatalogOrder) {
  for (const char* word : {"all", "ALL"}) {
    SCOPED_TRACE(word);
    reset_driver_settings();
    Outcome o = run({"dtapprbl", word});
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kStartOut +
                         "\n\nSedang me-rebuild cust ...\nMembuat index cust.idx 1"
                         "\n\nSedang me-rebuild stock ...\nMembuat index stock.idx 1"
                         "\nMembuat index stock.idx 2" +
                         kEndOut);
    EXPECT_EQ(o.log, pvtest::as_output(kHead +
                                       "\n\nSedang me-rebuild cust ...\n[rebuild cust mode 0]"
                                       "\n\nSedang me-rebuild stock ...\n[rebuild stock mode 0]" +
                                       kTail));
    // One table's order is DT_OPNCRTIFIL, then REBUILD in mode 0, then OPNSET. The engine is
    // closed once after all tables, and pst_release comes after the log is closed.
    EXPECT_EQ(steps_.calls,
              (Lines{"run_guard", "pst_restore(0)", "open_control_files", "DT_OPNCRTIFIL(cust)",
                     "REBUILD(cust,0)", "OPNSET(cust)", "DT_OPNCRTIFIL(stock)", "REBUILD(stock,0)",
                     "OPNSET(stock)", "CLSISAM", "pst_release"}));
    EXPECT_TRUE(last_run_repaired_every_table());
    EXPECT_EQ(run_context().program_name, "dtapprbl");
    EXPECT_EQ(run_context().unattended, 1);
    EXPECT_EQ(run_context().log, nullptr);
  }
}

// In the window form, show() sends the run's own lines to the window. Standard output then carries
// only what the steps print, and the first window line names the program from argv[0].
TEST_F(DriverTest, WindowShowsTheRunAndStandardOutputOnlyWhatIsPrinted) {
  Outcome o = run_windowed({"pvindexw", "stock"});
  EXPECT_EQ(o.out, kStockPrinted);
  EXPECT_EQ(window_.lines,
            (Lines{"pvindexw: versi: V15.05.28", kDate, "", "Sedang me-rebuild stock ...",
                   "Membuat index stock.idx 1", "Membuat index stock.idx 2", kDate,
                   "\nHasil pvindex juga disimpan di file pvindex.out\n"}));
}

// Only the exact words "all" and "ALL" mean every table; any other argument goes to DT_FINDFIL. An
// unknown name is printed with a carriage return (character 13) after its newline and leaves the
// status at 0, since no rebuild set it. It still makes the run incomplete.
TEST_F(DriverTest, NamesAreLookedUpOneArgumentAtATime) {
  struct Case {
    Lines args;
    std::string out;  // between the start lines and the end lines
    std::string log;  // between the head and the tail
    bool complete;
  };
  const Case cases[] = {
      // "All" is not the word all.
      {{"All"}, "\n\rFile All tidak ada, diabaikan\n", "", false},
      {{"nosuch"}, "\n\rFile nosuch tidak ada, diabaikan\n", "", false},
      // Names typed into the window's field arrive as one argument.
      {{"cust stock"}, "\n\rFile cust stock tidak ada, diabaikan\n", "", false},
      {{"stock", "cust"},
       "\n\nSedang me-rebuild stock ...\nMembuat index stock.idx 1\nMembuat index stock.idx 2"
       "\n\nSedang me-rebuild cust ...\nMembuat index cust.idx 1",
       "\n\nSedang me-rebuild stock ...\n[rebuild stock mode 0]"
       "\n\nSedang me-rebuild cust ...\n[rebuild cust mode 0]",
       true},
      {{"nosuch", "cust"},
       "\n\rFile nosuch tidak ada, diabaikan\n\n\nSedang me-rebuild cust ...\n"
       "Membuat index cust.idx 1",
       "\n\nSedang me-rebuild cust ...\n[rebuild cust mode 0]",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Lines args{"dtapprbl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = run(args);
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kStartOut + c.out + kEndOut);
    EXPECT_EQ(o.log, pvtest::as_output(kHead + c.log + kTail));
    EXPECT_EQ(last_run_repaired_every_table(), c.complete);
  }
}

// Every one of these ends before pvindex.out is opened and before any step is called. Help exits 1
// and a version request exits 0. A program folder over 20 characters or a data folder over 31
// exits 1. With no table argument the run exits kExitFailure.
TEST_F(DriverTest, EndsOfTheProcessBeforeTheRun) {
  const std::string help =
      "run V15.05.28\n"
      "Cara memakai: dtapprbl <option> <option>\n"
      "\t-j<dir_program>  => Jalankan struktur dan frm dari direktori ini\n"
      "\t-c \t \t => mampatkan data dan index \n"
      "\t-f \t \t => paksa rebuild data\n"
      "\t-e \t \t => hapus file sementara sesudahnya\n";
  struct Case {
    Lines args;
    int status;
    std::string out;
  };
  // "-H" and "-V" work because the option letter is lower-cased. "-h all" is one argument whose
  // letter is h. The version line names argv[0] exactly as given, here "./dtapprbl".
  const Case cases[] = {
      {{"dtapprbl", "-h"}, 1, help},
      {{"dtapprbl", "-H", "all"}, 1, help},
      {{"dtapprbl", "-h all"}, 1, help},
      {{"dtapprbl", "-v"}, 0, "dtapprbl: Versi: V15.05.28\n"},
      {{"./dtapprbl", "-c", "-V", "cust"}, 0, "./dtapprbl: Versi: V15.05.28\n"},
      {{"dtapprbl"},
       kExitFailure,
       "Usage: dtapprbl -f -c -h <file_name> <file_name>  or  dtapprbl all\n"},
      {{"dtapprbl", "-j123456789012345678901", "all"}, 1, "Nama direktori max 20 karakter\n"},
      {{"dtapprbl", "-d12345678901234567890123456789012", "all"},
       1,
       "Nama direktori data max 31 karakter\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Outcome o = run(c.args);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.log, "<none>");
    EXPECT_TRUE(steps_.calls.empty());
  }
}

// Only the second character of an option is read: "-Fq" sets force and "-xyz" falls to the default
// case. Force makes a mode-1 rebuild go before the normal mode-0 one.
TEST_F(DriverTest, OptionLettersInEitherCaseAndOtherLettersIgnored) {
  // "-e" and unknown letters do nothing; characters after an option's letter are ignored.
  Outcome o = run({"dtapprbl", "-e", "-xyz", "-Fq", "cust"});
  EXPECT_EQ(driver_settings().force, 1);
  EXPECT_EQ(driver_settings().compact, 0);
  EXPECT_EQ(o.log, pvtest::as_output(kHead +
                                     "\n\nSedang me-rebuild cust ...\n[rebuild cust mode 1]"
                                     "\n[rebuild cust mode 0]" +
                                     kTail));
  // A lone "-" is a table argument, and so is everything after the first one.
  o = run({"dtapprbl", "-", "-v", "cust"});
  EXPECT_FALSE(o.ended);
  EXPECT_EQ(o.out, kStartOut +
                       "\n\rFile - tidak ada, diabaikan\n\n\rFile -v tidak ada, diabaikan\n"
                       "\n\nSedang me-rebuild cust ...\nMembuat index cust.idx 1" +
                       kEndOut);
  // The letters D and J also work in upper case. The data folder ends up as given, because the run
  // puts back the option's text at its end.
  o = run({"dtapprbl", "-DData", "-JProg", "cust"});
  EXPECT_EQ(run_context().program_dir, "Prog");
  EXPECT_EQ(run_context().data_dir, "Data");
}

// A program folder of exactly 20 characters is accepted, since only a longer one is refused. A
// data folder left from before is cleared at the start of the run, and so is the program folder.
TEST_F(DriverTest, ProgramDirectoryOfTwentyCharactersIsAccepted) {
  run_context().data_dir = "left over";
  Outcome o = run({"dtapprbl", "-j12345678901234567890", "cust"});
  EXPECT_FALSE(o.ended);
  EXPECT_EQ(run_context().program_dir, "12345678901234567890");
  EXPECT_EQ(run_context().data_dir, "");
  EXPECT_EQ(o.out,
            kStartOut + "\n\nSedang me-rebuild cust ...\nMembuat index cust.idx 1" + kEndOut);
  // The next run starts without it.
  run({"dtapprbl", "cust"});
  EXPECT_EQ(run_context().program_dir, "");
}

// With no table name after it, "-c" is applied as an option and then also looked up as a table,
// because the first table argument stays at position 1.
TEST_F(DriverTest, AnOptionAloneIsAlsoATableNameAndItsFlagStays) {
  Outcome o = run({"dtapprbl", "-c"});
  EXPECT_EQ(o.out, kStartOut + "\n\rFile -c tidak ada, diabaikan\n" + kEndOut);
  EXPECT_EQ(steps_.calls, (Lines{"run_guard", "pst_restore(0)", "open_control_files",
                                 "DT_FINDFIL(-c)", "CLSISAM", "pst_release"}));
  EXPECT_EQ(driver_settings().compact, 1);
  // The next run compacts although it was not asked to.
  std::ofstream(dir_ + "/cust.dat") << "x";
  run({"dtapprbl", "cust"});
  // The compaction is bracketed by two engine closes and then a re-initialisation. The number of
  // files given to INTISAM is taken from the steps' file slots once per run.
  EXPECT_EQ(steps_.calls,
            (Lines{"pst_restore(0)", "open_control_files", "DT_FINDFIL(cust)",
                   "DT_OPNCRTIFIL(cust)", "CLSISAM", "compact(cust.dat,cust)", "CLSISAM",
                   "INTISAM(8,5,8)", "REBUILD(cust,0)", "OPNSET(cust)", "CLSISAM", "pst_release"}));
}

// The force flag is never cleared, so the second run gets both rebuild passes too.
TEST_F(DriverTest, ForceGivesTwoRebuildPassesInThisAndLaterRuns) {
  for (const Lines& args : {Lines{"dtapprbl", "-f", "cust"}, Lines{"dtapprbl", "cust"}}) {
    Outcome o = run(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.log, pvtest::as_output(kHead +
                                       "\n\nSedang me-rebuild cust ...\n[rebuild cust mode 1]"
                                       "\n[rebuild cust mode 0]" +
                                       kTail));
    EXPECT_EQ(o.out,
              kStartOut + "\n\nSedang me-rebuild cust ...\nMembuat index cust.idx 1" + kEndOut);
  }
  EXPECT_EQ(driver_settings().force, 1);
}

// In the console run the status is the failure's code. In the window run it is 0, the status of
// stock's reopen, because the later table overwrites it.
TEST_F(DriverTest, RebuildFailuresInTheirForcedAndNormalForms) {
  struct Case {
    int mode;
    int16_t s;
    std::string window;  // the failure's line in the window
    std::string log;     // the failure's text in the log
  };
  // Code 12 with the forced pass has no newline in the window line, but the normal pass keeps one.
  // Code 301 keeps a trailing space before its log newline. Any other code reads "REBUILD" in the
  // forced log line and "Re-Build" in the normal one.
  const Case cases[] = {
      {1, 12, "File cust.dat tidak ada", "File cust.dat tidak ada\n"},
      {1, 301, "File cust.dat sedang dipakai oleh pemakai lain",
       "File cust.dat sedang dipakai oleh pemakai lain \n"},
      {1, 7, "Re-Build cust gagal error=7", "REBUILD cust gagal error=7\n"},
      {0, 12, "File cust.dat tidak ada\n", "File cust.dat tidak ada\n"},
      {0, 301, "File cust.dat sedang dipakai oleh pemakai lain",
       "File cust.dat sedang dipakai oleh pemakai lain \n"},
      {0, -46, "Re-Build cust gagal error=-46", "Re-Build cust gagal error=-46\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.s));
    // Only the rebuild of cust in the case's mode fails. A mode-0 failure therefore comes after a
    // successful forced pass, which its log shows first.
    steps_.rebuild_result = {{{"cust", c.mode}, c.s}};
    // The window form, with the next table still processed.
    Outcome o = run_windowed({"pvindexw", "-f", "all"});
    EXPECT_EQ(o.status, 0);  // the last table's
    EXPECT_EQ(o.out, kStockPrinted);
    EXPECT_EQ(window_.lines,
              (Lines{"pvindexw: versi: V15.05.28", kDate, "", "Sedang me-rebuild cust ...",
                     c.window, "", "Sedang me-rebuild stock ...", "Membuat index stock.idx 1",
                     "Membuat index stock.idx 2", kDate,
                     "\nHasil pvindex juga disimpan di file pvindex.out\n"}));
    std::string cust_log = "\n\nSedang me-rebuild cust ...";
    // The run writes the failure's log text right after the last line, with no newline of its own.
    if (c.mode == 0) cust_log += "\n[rebuild cust mode 1]";
    EXPECT_EQ(o.log, pvtest::as_output(kHead + cust_log + c.log +
                                       "\n\nSedang me-rebuild stock ...\n[rebuild stock mode 1]"
                                       "\n[rebuild stock mode 0]" +
                                       kTail));
    EXPECT_FALSE(last_run_repaired_every_table());
    // The console form shows the same line, and the status is the failure's.
    run_context().windowed = 0;
    o = run({"dtapprbl", "-f", "cust"});
    EXPECT_EQ(o.status, c.s);
    EXPECT_EQ(o.out, kStartOut + "\n\nSedang me-rebuild cust ...\n" + c.window + kEndOut);
    Lines calls{"pst_restore(0)", "open_control_files", "DT_FINDFIL(cust)", "DT_OPNCRTIFIL(cust)",
                "REBUILD(cust,1)"};
    // After a forced-pass failure the table stops there: no mode-0 rebuild and no reopen follow.
    if (c.mode == 0) calls.push_back("REBUILD(cust,0)");
    calls.insert(calls.end(), {"CLSISAM", "pst_release"});
    EXPECT_EQ(steps_.calls, calls);
  }
}

// status_message writes to standard output even in the window form, right after the steps' printed
// line. The log gets the text with no newline, and the status is the reopen's code.
TEST_F(DriverTest, ReopenFailureGoesToStandardOutputAndTheLog) {
  steps_.opnset_result["cust"] = 14;
  Outcome o = run_windowed({"pvindexw", "cust"});
  EXPECT_EQ(o.status, 14);
  EXPECT_EQ(o.out, "\nMembuat index cust.idx 1Gagal membuka file cust sesudah di rebuild");
  EXPECT_EQ(window_.lines, (Lines{"pvindexw: versi: V15.05.28", kDate, "",
                                  "Sedang me-rebuild cust ...", "Membuat index cust.idx 1", kDate,
                                  "\nHasil pvindex juga disimpan di file pvindex.out\n"}));
  EXPECT_EQ(o.log, pvtest::as_output(kHead +
                                     "\n\nSedang me-rebuild cust ...\n[rebuild cust mode 0]"
                                     "Gagal membuka file cust sesudah di rebuild" +
                                     kTail));
  EXPECT_FALSE(last_run_repaired_every_table());
}

// The log is opened with "w+", so a second run empties it. guard_done stays 1 from the first run,
// so run_guard is not called again.
TEST_F(DriverTest, ASecondRunEmptiesTheLogAndSkipsTheGuard) {
  run({"dtapprbl", "all"});
  Outcome o = run({"dtapprbl", "nosuch"});
  EXPECT_EQ(o.log, pvtest::as_output(kHead + kTail));
  EXPECT_EQ(steps_.calls.front(), "pst_restore(0)");
  EXPECT_EQ(driver_settings().guard_done, 1);
}

// Inside the data folder the run's data_dir reads ".", so structures are found in the current
// folder. The control files are opened there too. At the end the start folder and the option's
// text both come back.
TEST_F(DriverTest, DataDirectoryIsEnteredAndLeft) {
  std::filesystem::create_directories(dir_ + "/data");
  std::filesystem::create_directories(dir_ + "/a/b");
  // Inside it, the table structures are found in the current directory.
  std::string structures = "<none>";
  steps_.on_call = [&](const std::string& call) {
    if (call.starts_with("DT_OPNCRTIFIL")) structures = run_context().data_dir;
  };
  for (const char* data : {"data", "a/b"}) {
    SCOPED_TRACE(data);
    Outcome o = run({"dtapprbl", std::string("-d") + data, "cust"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(structures, ".");
    EXPECT_EQ(steps_.control_dir, std::filesystem::canonical(dir_ + "/" + data).string());
    EXPECT_EQ(current_dir(), std::filesystem::canonical(dir_).string());
    EXPECT_EQ(run_context().data_dir, data);
    // The log is made where the program runs, before the data directory is entered.
    EXPECT_EQ(o.log, pvtest::as_output(
                         kHead + "\n\nSedang me-rebuild cust ...\n[rebuild cust mode 0]" + kTail));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + data + "/pvindex.out"));
  }
  // Thirty-one characters fit.
  const std::string longest(31, 'x');
  std::filesystem::create_directories(dir_ + "/" + longest);
  Outcome o = run({"dtapprbl", "-d" + longest, "cust"});
  EXPECT_FALSE(o.ended);
  EXPECT_EQ(steps_.control_dir, std::filesystem::canonical(dir_ + "/" + longest).string());
}

// pst_restore still runs, because the folder's name passed path_refusal and only entering it
// failed. After that the run opens no control files and touches no table. The status is -1 and the
// report carries the system's error text.
TEST_F(DriverTest, MissingDataDirectoryIsReportedAndNoTableIsTouched) {
  const std::string report = "Tidak bisa masuk ke direktori data none: No such file or directory";
  Outcome o = run({"dtapprbl", "-dnone", "all"});
  EXPECT_FALSE(o.ended);
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(o.out, kStartOut + "\n" + report + kEndOut);
  EXPECT_EQ(o.log, pvtest::as_output(kHead + "\n" + report + kTail));
  EXPECT_EQ(steps_.calls, (Lines{"run_guard", "pst_restore(0)", "CLSISAM", "pst_release"}));
  EXPECT_EQ(current_dir(), std::filesystem::canonical(dir_).string());
  EXPECT_FALSE(last_run_repaired_every_table());
  // The window shows it once and standard output carries it too.
  o = run_windowed({"pvindexw", "-dnone", "all"});
  EXPECT_EQ(o.out, report + "\n");
  EXPECT_EQ(window_.lines, (Lines{"pvindexw: versi: V15.05.28", kDate, report, kDate,
                                  "\nHasil pvindex juga disimpan di file pvindex.out\n"}));
}

// A control file is closed just before the first table whose name starts with its prefix. "st" has
// no "sts" prefix and "cust" matches none, so neither closes anything.
TEST_F(DriverTest, ControlFilesAreClosedJustBeforeTheirTables) {
  steps_.tables = {"stsfile", "cust", "msgq", "usr", "st"};
  run({"dtapprbl", "all"});
  EXPECT_EQ(steps_.calls, (Lines{"run_guard",
                                 "pst_restore(0)",
                                 "open_control_files",
                                 "close_control_file(sts)",
                                 "DT_OPNCRTIFIL(stsfile)",
                                 "REBUILD(stsfile,0)",
                                 "OPNSET(stsfile)",
                                 "DT_OPNCRTIFIL(cust)",
                                 "REBUILD(cust,0)",
                                 "OPNSET(cust)",
                                 "close_control_file(msg)",
                                 "DT_OPNCRTIFIL(msgq)",
                                 "REBUILD(msgq,0)",
                                 "OPNSET(msgq)",
                                 "close_control_file(usr)",
                                 "DT_OPNCRTIFIL(usr)",
                                 "REBUILD(usr,0)",
                                 "OPNSET(usr)",
                                 "DT_OPNCRTIFIL(st)",
                                 "REBUILD(st,0)",
                                 "OPNSET(st)",
                                 "CLSISAM",
                                 "pst_release"}));
}

// Each data file exists, so both tables go through the full compaction before their rebuild; the
// log gains the "Merebuild data" line for each.
TEST_F(DriverTest, CompactionStep) {
  std::ofstream(dir_ + "/cust.dat") << "x";
  std::ofstream(dir_ + "/stock.dat") << "x";
  Outcome o = run({"dtapprbl", "-c", "all"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(steps_.calls,
            (Lines{"run_guard", "pst_restore(0)", "open_control_files", "DT_OPNCRTIFIL(cust)",
                   "CLSISAM", "compact(cust.dat,cust)", "CLSISAM", "INTISAM(8,5,8)",
                   "REBUILD(cust,0)", "OPNSET(cust)", "DT_OPNCRTIFIL(stock)", "CLSISAM",
                   "compact(stock.dat,stock)", "CLSISAM", "INTISAM(8,5,8)", "REBUILD(stock,0)",
                   "OPNSET(stock)", "CLSISAM", "pst_release"}));
  EXPECT_EQ(o.log, pvtest::as_output(kHead +
                                     "\n\nSedang me-rebuild cust ...\nMerebuild data cust\n"
                                     "\n[rebuild cust mode 0]"
                                     "\n\nSedang me-rebuild stock ...\nMerebuild data stock\n"
                                     "\n[rebuild stock mode 0]" +
                                     kTail));

  // A missing data file, a failed compaction and a failed close before it.
  std::filesystem::remove(dir_ + "/cust.dat");
  steps_.compact_result["stock"] = -3;
  steps_.clsisam_result = 9;
  steps_.error = IsamError{9, 3};
  o = run({"dtapprbl", "all"});
  EXPECT_EQ(o.out, kStartOut + "\n\nSedang me-rebuild cust ...\nFile cust.dat tidak ada" +
                       "\nTabel cust tidak dimampatkan: cust.dat: No such file or directory"
                       "\n\nSedang me-rebuild stock ...\n\nCould not close isam. Error codes 9 3"
                       "\nFile stock.dat tidak direbuild, kesalahan -3\n"
                       "\nTabel stock tidak dimampatkan: kesalahan -3"
                       "\n\nCould not close isam. Error codes 9 3" +
                       kEndOut);
  EXPECT_EQ(steps_.calls, (Lines{"pst_restore(0)", "open_control_files", "DT_OPNCRTIFIL(cust)",
                                 "DT_OPNCRTIFIL(stock)", "CLSISAM", "compact(stock.dat,stock)",
                                 "CLSISAM", "INTISAM(8,5,8)", "CLSISAM", "pst_release"}));
  EXPECT_FALSE(last_run_repaired_every_table());
}

// What an earlier run's compaction left is dealt with before anything else touches the table:
// files that no compaction can have left keep the table untouched, with the report everywhere;
// a compaction undone or finished is reported and the table goes on as asked.
TEST_F(DriverTest, ACompactionThatDidNotEndIsDealtWithFirst) {
  std::ofstream(dir_ + "/cust.dat") << "x";
  std::ofstream(dir_ + "/stock.dat") << "x";
  const std::string report =
      "File tcust.dat sisa compact yang terputus masih ada bersama cust.dat, cust tidak "
      "direbuild: simpan yang lengkap sebagai cust.dat, hapus yang lain, lalu ulangi";
  steps_.recovery["cust"] = Recovery{LeftOver::kUnclear, report};
  for (const char* option : {"-f", "-c"}) {
    SCOPED_TRACE(option);
    Outcome o = run_windowed({"pvindexw", option, "all"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, report + "\n" + kStockPrinted);
    // The first three window lines are the start line, the date and the blank line before cust.
    // The blank line after the report starts stock.
    ASSERT_GE(window_.lines.size(), 6u);
    EXPECT_EQ(window_.lines[3], "Sedang me-rebuild cust ...");
    EXPECT_EQ(window_.lines[4], report);
    EXPECT_EQ(window_.lines[5], "");
    EXPECT_NE(o.log.find(pvtest::as_output("\n\nSedang me-rebuild cust ...\n" + report +
                                           "\n\nSedang me-rebuild stock ...")),
              std::string::npos)
        << o.log;
    for (const std::string& call : steps_.calls) {
      EXPECT_TRUE(call.find("(cust") == std::string::npos || call == "DT_OPNCRTIFIL(cust)") << call;
    }
    EXPECT_NE(std::find(steps_.calls.begin(), steps_.calls.end(), "OPNSET(stock)"),
              steps_.calls.end());
    EXPECT_FALSE(last_run_repaired_every_table());
  }
  run_context().windowed = 0;
  Outcome o = run({"dtapprbl", "cust"});
  EXPECT_EQ(o.out, kStartOut + "\n\nSedang me-rebuild cust ...\n" + report + kEndOut);

  // With -f and -c cleared, an undone or finished recovery is reported and the table goes straight
  // on to its normal rebuild. The run counts as complete.
  reset_driver_settings();  // -f and -c no longer in force
  for (const auto& [outcome, line] :
       {std::pair{LeftOver::kUndone,
                  "Compact cust yang terputus dibatalkan: tcust.dat kembali menjadi cust.dat"},
        std::pair{LeftOver::kFinished,
                  "Compact cust yang terputus diselesaikan: tcust.dat dihapus"}}) {
    steps_.recovery["cust"] = Recovery{outcome, line};
    o = run({"dtapprbl", "cust"});
    EXPECT_EQ(o.out, kStartOut + "\n\nSedang me-rebuild cust ...\n" + line +
                         "\nMembuat index cust.idx 1" + kEndOut);
    EXPECT_EQ(o.log, pvtest::as_output(kHead + "\n\nSedang me-rebuild cust ...\n" + line +
                                       "\n[rebuild cust mode 0]" + kTail));
    EXPECT_TRUE(last_run_repaired_every_table());
  }
}

// When "t<name>" is a table of its own, its data file is no left-over; the compaction of
// <name> cannot use that name and only the compaction is left out.
TEST_F(DriverTest, ATemporaryNameThatIsATableSkipsOnlyTheCompaction) {
  // Because "tcust" is a table, cust is rebuilt without compaction. tcust is compacted as usual,
  // since no "ttcust" table exists.
  steps_.tables = {"cust", "tcust"};
  std::ofstream(dir_ + "/cust.dat") << "x";
  std::ofstream(dir_ + "/tcust.dat") << "x";
  Outcome o = run({"dtapprbl", "-c", "all"});
  EXPECT_EQ(o.status, 0);
  const std::string report = "File cust.dat tidak dimampatkan, nama tcust.dat dipakai tabel lain";
  EXPECT_EQ(o.out, kStartOut + "\n\nSedang me-rebuild cust ...\n" + report +
                       "\nMembuat index cust.idx 1\n\nSedang me-rebuild tcust ...\n"
                       "Membuat index tcust.idx 1" +
                       kEndOut);
  EXPECT_EQ(steps_.calls,
            (Lines{"run_guard", "pst_restore(0)", "open_control_files", "DT_OPNCRTIFIL(cust)",
                   "REBUILD(cust,0)", "OPNSET(cust)", "DT_OPNCRTIFIL(tcust)", "CLSISAM",
                   "compact(tcust.dat,tcust)", "CLSISAM", "INTISAM(8,4,8)", "REBUILD(tcust,0)",
                   "OPNSET(tcust)", "CLSISAM", "pst_release"}));
  EXPECT_NE(o.log.find(pvtest::as_output("\n\nSedang me-rebuild cust ...\n" + report +
                                         "\n[rebuild cust mode 0]")),
            std::string::npos)
      << o.log;
  // Rebuilt, but not compacted as asked.
  EXPECT_FALSE(last_run_repaired_every_table());
}

TEST_F(DriverTest, FailedReinitialisationIsNeverFollowedByARebuild) {
  std::ofstream(dir_ + "/cust.dat") << "x";
  std::ofstream(dir_ + "/stock.dat") << "x";
  // Both re-initialisations fail. cust stops after its compaction, and stock is not even given its
  // forced rebuild, because the engine is still released and a second INTISAM fails too.
  steps_.intisam_results = {104, 104};
  Outcome o = run({"dtapprbl", "-c", "-f", "all"});
  EXPECT_EQ(o.status, 104);
  EXPECT_EQ(o.out,
            kStartOut + "\n\nSedang me-rebuild cust ..." +
                "\npvindex: Kesalahan 104 pada saat INTISAM sesudah compact\n" +
                "\nTabel cust tidak direbuild: INTISAM sesudah compact gagal, kesalahan 104" +
                "\n\nSedang me-rebuild stock ..." +
                "\npvindex: Kesalahan 104 pada saat INTISAM sesudah compact\n" +
                "\nTabel stock tidak direbuild: INTISAM sesudah compact gagal, kesalahan 104" +
                kEndOut);
  EXPECT_EQ(
      steps_.calls,
      (Lines{"run_guard", "pst_restore(0)", "open_control_files", "DT_OPNCRTIFIL(cust)",
             "REBUILD(cust,1)", "CLSISAM", "compact(cust.dat,cust)", "CLSISAM", "INTISAM(8,5,8)",
             "DT_OPNCRTIFIL(stock)", "INTISAM(8,5,8)", "CLSISAM", "pst_release"}));
  // When the engine comes back, the next table is rebuilt.
  steps_.intisam_results = {104, 0};
  o = run({"dtapprbl", "all"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(steps_.calls,
            (Lines{"pst_restore(0)", "open_control_files", "DT_OPNCRTIFIL(cust)", "REBUILD(cust,1)",
                   "CLSISAM", "compact(cust.dat,cust)", "CLSISAM", "INTISAM(8,5,8)",
                   "DT_OPNCRTIFIL(stock)", "INTISAM(8,5,8)", "REBUILD(stock,1)", "CLSISAM",
                   "compact(stock.dat,stock)", "CLSISAM", "INTISAM(8,5,8)", "REBUILD(stock,0)",
                   "OPNSET(stock)", "CLSISAM", "pst_release"}));
}

// The dictionary fails after the log's head is written and the date shown. The process ends with
// kExitFailure, and the log keeps only the head.
TEST_F(DriverTest, FailedDictionaryEndsTheProcessWithTheFirstLogLines) {
  steps_.pst_restore_result = 1;
  Outcome o = run({"dtapprbl", "all"});
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, kExitFailure);
  EXPECT_EQ(o.out, kStartOut);
  EXPECT_EQ(o.log, pvtest::as_output(kHead));
}

// The final close failure is reported with both codes from the steps' isam_error.
TEST_F(DriverTest, ClosingFailureAtTheEndIsReported) {
  steps_.clsisam_result = 5;
  steps_.error = IsamError{5, 2};
  Outcome o = run({"dtapprbl", "cust"});
  EXPECT_EQ(o.out, kStartOut + "\n\nSedang me-rebuild cust ...\nMembuat index cust.idx 1" +
                       "\n\nCould not close isam. Error codes 5 2" + kEndOut);
}

// Without TEMP the run creates pvtemp under the path to_local_path gives for drive C. On other
// systems an environment setting points that drive into the test folder.
TEST_F(DriverTest, WithoutTempTheTemporaryDirectoryIsMadeOnDriveC) {
  unset_environment("TEMP");
  set_environment("PRANVEL_DRIVE_C", dir_ + "/drive_c");
  run({"dtapprbl", "cust"});
  unset_environment("PRANVEL_DRIVE_C");
#ifdef _WIN32
  // Windows has a real drive C: the setting that stands for it on Linux is not read.
  EXPECT_TRUE(std::filesystem::is_directory("c:/pvtemp"));
#else
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/drive_c/pvtemp"));
#endif
}

// A run that ends the windowed program before its end says why in the information box, as
// nobody sees its standard output; the status stays that of the console program.
TEST_F(DriverTest, InTheWindowAnEndBeforeTheRunsEndSaysWhyInTheBox) {
  struct Case {
    const char* what;
    Lines args;
    int status;
    std::string box;
  };
  const Case cases[] = {
      {"pvindex.out", {"pvindexw", "cust"}, kExitFailure, "Tidak bisa membuka file pvindex.out"},
      {"dictionary",
       {"pvindexw", "all"},
       kExitFailure,
       "pst_restore: Tidak bisa membuka posting.str"},
      {"program folder",
       {"pvindexw", "-j123456789012345678901"},
       1,
       "Nama direktori max 20 karakter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder named pvindex.out makes fopen fail; any one left by an earlier case is removed
    // first.
    std::filesystem::remove_all(dir_ + "/pvindex.out");
    if (std::string(c.what) == "pvindex.out")
      std::filesystem::create_directory(dir_ + "/pvindex.out");
    steps_.pst_restore_result = std::string(c.what) == "dictionary" ? 1 : 0;
    steps_.pst_restore_report = "pst_restore: Tidak bisa membuka posting.str\n";
    const Outcome o = run_windowed(c.args);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(window_.boxes, Lines{c.box});
  }
}

// Only the start line appears, because the date is shown after the log is opened.
TEST_F(DriverTest, UnopenableLogEndsTheProcess) {
  std::filesystem::create_directory(dir_ + "/pvindex.out");
  Outcome o = run({"dtapprbl", "cust"});
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, kExitFailure);
  EXPECT_EQ(o.out, "\ndtapprbl: versi: V15.05.28\nTidak bisa membuka file pvindex.out\n");
}

// ctime gives local time, so the zone is fixed to UTC and tzset applied. The first 16 characters
// of ctime's text run through hours and minutes, dropping seconds and year.
TEST(DateText, IsTheFirstSixteenCharactersOfCtime) {
  set_environment("TZ", "UTC");
  tzset();
  EXPECT_EQ(date_text(1746616080), kDate);
  EXPECT_EQ(date_text(1765886400), "Tue Dec 16 12:00");
}

}  // namespace

namespace {

// Each table is repaired once a run, however often it is named.
TEST_F(DriverTest, ATableNamedTwiceIsRepairedOnce) {
  for (const Lines& args : {Lines{"dtapprbl", "cust", "cust"}, Lines{"dtapprbl", "all", "cust"},
                            Lines{"dtapprbl", "cust", "all"}}) {
    SCOPED_TRACE(args[2]);
    Outcome o = run(args);
    EXPECT_EQ(std::count(steps_.calls.begin(), steps_.calls.end(), "REBUILD(cust,0)"), 1);
    EXPECT_EQ(std::count(steps_.calls.begin(), steps_.calls.end(), "OPNSET(cust)"), 1);
    EXPECT_EQ(o.log.find("Sedang me-rebuild cust"), o.log.rfind("Sedang me-rebuild cust"));
    EXPECT_TRUE(last_run_repaired_every_table());
  }
}

// A report that follows a line of the window without starting a line of its own begins a new
// line on the console; the texts themselves stay as they are.
TEST_F(DriverTest, ConsoleReportsAfterAWindowLineStartANewLine) {
  // The hook prints through console_write at two call points, once with a newline and once
  // without, to test how the next console line starts.
  steps_.on_call = [](const std::string& call) {
    if (call == "open_control_files") console_write("Gagal membuka usr.dat = 2\n");
    if (call == "DT_OPNCRTIFIL(cust)") console_write("pst: tanpa baris baru");
  };
  Outcome o = run({"dtapprbl", "cust"});
  EXPECT_EQ(o.out, kStartOut + "\nGagal membuka usr.dat = 2\npst: tanpa baris baru" +
                       "\n\nSedang me-rebuild cust ...\nMembuat index cust.idx 1" + kEndOut);
}

// An absolute data directory is entered as it stands, and the starting folder is left for it
// and restored at the end.
TEST_F(DriverTest, AnAbsoluteDataDirectoryIsEnteredAsItStands) {
#ifdef _WIN32
  // Windows' temporary folder lies too deep for the 31 characters: the folder goes at the root
  // of its drive.
  const std::filesystem::path folder = std::filesystem::path(dir_).root_path() /
                                       ("d" + std::filesystem::path(dir_).filename().string());
#else
  const std::filesystem::path folder = dir_ + "/data";
#endif
  std::filesystem::create_directories(folder);
  const std::string data = std::filesystem::canonical(folder).string();
  ASSERT_LE(data.size(), 31u);
  Outcome o = run({"dtapprbl", "-d" + data, "cust"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(steps_.control_dir, data);
  EXPECT_EQ(current_dir(), std::filesystem::canonical(dir_).string());
  EXPECT_TRUE(last_run_repaired_every_table());
  std::filesystem::remove_all(folder);
}

// With -c, a table whose rebuild would be refused keeps its data file as it is: a compacted
// file is unusable until its indexes are rebuilt.
TEST_F(DriverTest, ATableWhoseRebuildIsRefusedIsNotCompacted) {
  std::ofstream(dir_ + "/cust.dat") << "x";
  std::ofstream(dir_ + "/stock.dat") << "x";
  steps_.refusal["cust"] = 117;
  Outcome o = run({"dtapprbl", "-c", "all"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(steps_.calls, (Lines{"run_guard", "pst_restore(0)", "open_control_files",
                                 "DT_OPNCRTIFIL(cust)", "DT_OPNCRTIFIL(stock)", "CLSISAM",
                                 "compact(stock.dat,stock)", "CLSISAM", "INTISAM(8,5,8)",
                                 "REBUILD(stock,0)", "OPNSET(stock)", "CLSISAM", "pst_release"}));
  EXPECT_NE(o.out.find("\nSedang me-rebuild cust ...\nRe-Build cust gagal error=117\n"),
            std::string::npos)
      << o.out;
  // In the log the refusal text follows the table's line with no newline between them.
  EXPECT_NE(o.log.find(
                pvtest::as_output("\n\nSedang me-rebuild cust ...Re-Build cust gagal error=117\n")),
            std::string::npos)
      << o.log;
  EXPECT_FALSE(last_run_repaired_every_table());
}

// A compaction that did not happen is said in the log with its reason, and the run fails; the
// table is still rebuilt on its old file.
TEST_F(DriverTest, AFailedCompactionReachesTheLog) {
  std::ofstream(dir_ + "/cust.dat") << "x";
  steps_.compact_failures["cust"] = "Could not get new record: No space left on device";
  Outcome o = run({"dtapprbl", "-c", "cust"});
  const std::string line =
      "Tabel cust tidak dimampatkan: Could not get new record: No space left on device";
  EXPECT_NE(
      o.log.find(pvtest::as_output("\nMerebuild data cust\n\n" + line + "\n[rebuild cust mode 0]")),
      std::string::npos)
      << o.log;
  EXPECT_NE(o.out.find("\n" + line + "\n"), std::string::npos) << o.out;
  EXPECT_NE(std::find(steps_.calls.begin(), steps_.calls.end(), "REBUILD(cust,0)"),
            steps_.calls.end());
  EXPECT_FALSE(last_run_repaired_every_table());
}

// A log that cannot be written whole is said on standard error, and the run counts as failed.
TEST_F(DriverTest, ALogThatCannotBeWrittenIsAFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device on which every write fails as on a full disk";
#endif
  // Every write to it fails for want of space.
  std::filesystem::create_symlink("/dev/full", dir_ + "/pvindex.out");
  const char* argv[] = {"dtapprbl", "cust", nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Called directly rather than through run(), so that standard error can be captured as well.
  dtapprbl_run(2, argv);
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(last_run_log_failed());
  EXPECT_EQ(err, "dtapprbl: pvindex.out tidak bisa ditulis: No space left on device\n");
  std::filesystem::remove(dir_ + "/pvindex.out");
  // A later run with a writable log clears the flag again, since every run resets it at its start.
  run({"dtapprbl", "cust"});
  EXPECT_FALSE(last_run_log_failed());
}

// With --backup the table's files are on disk in the run's own folder before the first step
// that can change the table; the folder is taken from where the run started, not from its data
// folder. A table whose files cannot be copied is not touched, and the run fails.
TEST_F(DriverTest, TheBackupComesBeforeTheFirstChangeOfATable) {
  std::filesystem::create_directory(dir_ + "/data");
  std::ofstream(dir_ + "/data/cust.dat") << "records";
  std::ofstream(dir_ + "/data/cust.idx") << "index";
  std::ofstream(dir_ + "/data/tcust.dat") << "left over";
  driver_settings().backup_dir = "bak";
  const std::string start = std::filesystem::weakly_canonical(dir_).string();
  const std::string folder = (std::filesystem::path(start) / "bak" / "20250507-110800").string();
  Lines copies_at_first_change;
  steps_.on_call = [&](const std::string& call) {
    if (call == "REBUILD(cust,1)") {
      for (const char* name : {"cust.dat", "cust.idx", "tcust.dat"}) {
        copies_at_first_change.push_back(read_file(folder + "/" + name));
      }
    }
  };
  // tcust.dat is copied because no tcust table exists. stock has no files in the data folder, so
  // nothing is copied for it and no backup line is shown.
  Outcome o = run({"dtapprbl", "-f", "-ddata", "cust", "stock"});
  steps_.on_call = nullptr;
  EXPECT_EQ(copies_at_first_change, (Lines{"records", "index", "left over"}));
  const std::string line = "Salinan cadangan cust.dat, cust.idx, tcust.dat di " + folder;
  EXPECT_EQ(o.out, kStartOut + "\n\nSedang me-rebuild cust ...\n" + line +
                       "\nMembuat index cust.idx 1\n\nSedang me-rebuild stock ...\n"
                       "Membuat index stock.idx 1\nMembuat index stock.idx 2" +
                       kEndOut);
  EXPECT_NE(o.log.find(pvtest::as_output("\n\nSedang me-rebuild cust ...\n" + line +
                                         "\n[rebuild cust mode 1]")),
            std::string::npos)
      << o.log;
  EXPECT_TRUE(last_run_repaired_every_table());
  EXPECT_EQ(o.status, 0);

  // "file" is a regular file, so "file/bak" cannot be created. Each table then stops after
  // DT_OPNCRTIFIL, and the run returns -1.
  reset_driver_settings();
  std::ofstream(dir_ + "/file") << "x";
  driver_settings().backup_dir = "file/bak";
  o = run({"dtapprbl", "cust", "stock"});
  const std::string refused = "Tabel cust tidak diperbaiki: direktori cadangan " +
                              (std::filesystem::path(start) / "file" / "bak").string() +
                              " tidak bisa dibuat: ";
  EXPECT_NE(o.out.find("\n\nSedang me-rebuild cust ...\n" + refused), std::string::npos) << o.out;
  EXPECT_NE(o.log.find(pvtest::as_output("\n\nSedang me-rebuild cust ...\n" + refused)),
            std::string::npos)
      << o.log;
  EXPECT_EQ(steps_.calls, (Lines{"run_guard", "pst_restore(0)", "open_control_files",
                                 "DT_FINDFIL(cust)", "DT_OPNCRTIFIL(cust)", "DT_FINDFIL(stock)",
                                 "DT_OPNCRTIFIL(stock)", "CLSISAM", "pst_release"}));
  EXPECT_FALSE(last_run_repaired_every_table());
  EXPECT_EQ(o.status, -1);
}

}  // namespace
