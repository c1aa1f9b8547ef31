/*
 * Runs the simubhtgl program as a child process in a scratch folder and checks what it prints, its
 * exit status and the record file simubhtgl.out it leaves behind. The Archiver fixture pins the
 * time zone, gives files local modification times through file_at, and passes the day the program
 * takes as today through PV_TODAY, so date selection gives the same result on every run. The
 * program lists files in the folder's own enumeration order, so every expected line is built
 * through in_folder_order rather than from sorted names. The tests cover the tar line, key mode,
 * check mode with its ls -lt script, shell quoting, entries that are not regular files, help and
 * version, refused command lines and permission failures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/testing.h"
#include "utilities/test_program.h"

namespace {

// The exact text -h must print, compared byte for byte.
const std::string kUsage =
    "Cara memakai: simubhtgl <option> DDMMYY\n"
    "\t-c: cek di layar dulu urut tanggal dan jam\n"
    "\t-k: disimpan beserta keynya\n";
// First line of every record a normal run writes; expect_archive_record and the tests that preload
// simubhtgl.out build on it.
const std::string kRecordLine = "Program terakhir disimpan pada tanggal\n";

struct Stamp {
  // Local civil time with a 1-based month; file_at turns it into a modification time with seconds
  // left at zero.
  int year, month, day, hour, minute;
};

// Files are dated in local time of a zone seven hours east of UTC, so that a program that
// judged dates in UTC would pick differently around midnight.
class Archiver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone is seven hours east of UTC with no daylight saving rule, so mktime in file_at reads
    // stamps with this offset; tzset makes the new TZ take effect in this process.
    set_environment("TZ", "WIB-7");
    tzset();
  }

  // Creates the file (when missing) and sets its modification time to the local stamp.
  void file_at(const std::string& name, Stamp s) {
    std::string path = dir / name;
    // Append mode creates a missing file without truncating an existing one; the ASSERT returns
    // from file_at early if the open fails.
    ASSERT_TRUE(std::ofstream(path, std::ios::binary | std::ios::app)) << name;
    std::tm t{};
    t.tm_year = s.year - 1900;
    t.tm_mon = s.month - 1;
    t.tm_mday = s.day;
    t.tm_hour = s.hour;
    t.tm_min = s.minute;
    t.tm_isdst = 0;
    // mktime gives seconds since the epoch; the chain converts them through system_clock into the
    // file_clock that last_write_time expects.
    std::filesystem::last_write_time(
        path,
        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t))));
  }

  // The given names in the order the folder gives its entries, which the program follows.
  std::vector<std::string> in_folder_order(const std::set<std::string>& names) {
    std::vector<std::string> ordered;
    // directory_iterator order is unspecified by the standard, so expected output follows this
    // enumeration rather than the set's sorted order.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (names.count(name) != 0) ordered.push_back(name);
    }
    // Fails the test if a requested name is missing from the folder, which would otherwise quietly
    // shorten the expected line.
    EXPECT_EQ(ordered.size(), names.size());
    return ordered;
  }

  pvtest::Result run(const std::vector<std::string>& args, const std::string& today) {
    std::vector<std::string> argv = {pvtest::program("simubhtgl")};
    argv.insert(argv.end(), args.begin(), args.end());
    // The scratch folder is the working directory and standard input is empty.
    return pvtest::run_in(dir.path(), argv, "", {"PV_TODAY=" + today});
  }

  // The record of a normal run: its fixed line, then one line from date.
  void expect_archive_record() {
    std::string record = pvtest::read_file(dir / "simubhtgl.out");
    // Stops here when the fixed line is absent, for example when the stale record a test wrote
    // beforehand was left in place.
    ASSERT_EQ(record.substr(0, kRecordLine.size()), kRecordLine) << record;
    std::string date_line = record.substr(kRecordLine.size());
    // More than one character means the date line has text before its newline; the count check
    // then rules out a second line.
    EXPECT_GT(date_line.size(), 1u) << record;
    EXPECT_EQ(std::count(date_line.begin(), date_line.end(), '\n'), 1) << record;
    EXPECT_EQ(date_line.back(), '\n');
  }

  // sc001 .. sc007 are program files; the last four never are, whatever their date.
  void make_program_folder() {
    // sc001 lies one minute before the 311219 day begins and sc002.rts at its first minute, so the
    // cutoff is the start of the given local day, inclusive.
    file_at("sc001", {2019, 12, 30, 23, 59});
    file_at("sc002.rts", {2019, 12, 31, 0, 0});
    file_at("scr.rtsx", {2019, 12, 31, 23, 59});
    // Asked for 010120, a UTC reading would drop this file; the second case below expects it
    // selected.
    file_at("sc004", {2020, 1, 1, 0, 30});  // still 31 December 2019 in UTC
    file_at("sc005.rts", {2026, 12, 15, 23, 59});
    file_at("sc006", {2026, 12, 16, 0, 0});
    file_at("sc007", {1975, 6, 1, 12, 0});
    // These four carry the newest stamp, so any cutoff at or before it would pick them if the
    // program took them for program files.
    file_at("sc003.rts.old", {2026, 12, 16, 12, 0});
    file_at("xsc.rts", {2026, 12, 16, 12, 0});
    file_at("sc.RTS", {2026, 12, 16, 12, 0});
    file_at("readme", {2026, 12, 16, 12, 0});
  }

  // Every run uses this folder as its working directory, and the tests join file names onto it
  // with /.
  pvtest::ScratchDir dir;
};

// Every program file of make_program_folder, expected when the cutoff falls before sc007, the
// oldest stamp.
const std::set<std::string> kAllPrograms = {"sc001",     "sc002.rts", "scr.rtsx", "sc004",
                                            "sc005.rts", "sc006",     "sc007"};

TEST_F(Archiver, WritesTheTarLineOfTheProgramFilesChangedSinceTheDate) {
  make_program_folder();
  // today feeds PV_TODAY, args end with the DDMMYY date, and selected is the set of names expected
  // on the tar line.
  struct Case {
    std::string today;
    std::vector<std::string> args;
    std::set<std::string> selected;
  } cases[] = {
      {"2026-12-16", {"311219"}, {"sc002.rts", "scr.rtsx", "sc004", "sc005.rts", "sc006"}},
      // A year of this century up to this year is 20YY: 010120 is 1 January 2020.
      {"2026-12-16", {"010120"}, {"sc004", "sc005.rts", "sc006"}},
      {"2026-12-16", {"161226"}, {"sc006"}},
      {"2026-12-16", {"151226"}, {"sc005.rts", "sc006"}},
      // Past this year's last two digits it is 19YY.
      {"2026-12-16", {"010127"}, kAllPrograms},
      {"2026-12-16", {"020675"}, {"sc001", "sc002.rts", "scr.rtsx", "sc004", "sc005.rts", "sc006"}},
      {"2026-12-16", {"010675"}, kAllPrograms},
      {"2019-07-01", {"311219"}, {"sc002.rts", "scr.rtsx", "sc004", "sc005.rts", "sc006"}},
      {"2018-07-01", {"311219"}, kAllPrograms},
      {"2019-07-01", {"010120"}, kAllPrograms},
      // Unknown options and other words before the date are ignored.
      {"2026-12-16", {"-x", "word", "-", "-Z9", "161226"}, {"sc006"}},
  };
  // Year rule traced: with today in 2026, 010127 has 27 > 26 and means 1927, so even sc007 is
  // picked; 020675 is 1975 and drops sc007, stamped one day earlier; with today in 2018, 311219
  // has 19 > 18 and reaches back to 1919.
  for (const Case& c : cases) {
    std::string label = c.today + " " + c.args.back();
    // A stale record written before each run lets expect_archive_record show that this run
    // replaced it.
    pvtest::write_file(dir / "simubhtgl.out", "stale record\n");
    pvtest::Result r = run(c.args, c.today);
    // Each name is followed by one blank.
    std::string expected = "tar cv6 ";
    for (const std::string& name : in_folder_order(c.selected)) expected += name + " ";
    EXPECT_EQ(r.out, expected + "\n") << label;
    EXPECT_EQ(r.status, 0) << label;
    expect_archive_record();
  }
}

TEST_F(Archiver, KeyModeNamesEachKeyFileAfterItsProgram) {
  make_program_folder();
  // Upper-case -K acts like -k; the key paths are listed even though make_program_folder creates
  // no key folder.
  for (const char* option : {"-k", "-K"}) {
    pvtest::Result r = run({option, "161226"}, "2026-12-16");
    EXPECT_EQ(r.out, "tar cv6 sc006 key/sc006.key \n") << option;
    EXPECT_EQ(r.status, 0);
  }
  pvtest::Result r = run({"-k", "151226"}, "2026-12-16");
  std::string expected = "tar cv6 ";
  // Each key path directly follows its own program's name.
  for (const std::string& name : in_folder_order({"sc005.rts", "sc006"}))
    expected += name + " key/" + name + ".key ";
  EXPECT_EQ(r.out, expected + "\n");
  expect_archive_record();
}

TEST_F(Archiver, NoFileSelectedLeavesAnEmptyTarLine) {
  make_program_folder();
  // 171226 falls after the newest stamp in the folder, so nothing qualifies, yet the line still
  // ends in a blank and the record is still written.
  pvtest::Result r = run({"171226"}, "2026-12-16");
  EXPECT_EQ(r.out, "tar cv6 \n");
  EXPECT_EQ(r.status, 0);
  expect_archive_record();
}

// Names with blanks or shell characters reach the tar line as single words; a plain name
// next to them is written as it stands.
TEST_F(Archiver, NamesThatNeedItAreQuotedInTheTarLine) {
  // One name with a blank, a quote and a semicolon, one with a command substitution, and sc001 as
  // a plain control.
  const std::set<std::string> names = {"sc a'b;c", "sc$(touch ran)", "sc001"};
  for (const std::string& name : names) file_at(name, {2026, 12, 16, 8, 0});
  for (bool keys : {false, true}) {
    std::vector<std::string> args = {"161226"};
    if (keys) args.insert(args.begin(), "-k");
    pvtest::Result r = run(args, "2026-12-16");
    ASSERT_EQ(r.status, 0);
    std::string expected = "tar cv6 ", words;
    std::vector<std::string> listed;
    for (const std::string& name : in_folder_order(names)) {
      // Only sc001 is expected bare; the other names and their key paths must match shell_quoted
      // exactly.
      std::string quoted = name == "sc001" ? name : shell_quoted(name);
      expected += quoted + " ";
      listed.push_back(name);
      if (keys) {
        std::string key = "key/" + name + ".key";
        expected += (name == "sc001" ? key : shell_quoted(key)) + " ";
        listed.push_back(key);
      }
    }
    EXPECT_EQ(r.out, expected + "\n");
    // The shell reads the line back word by word as exactly these names.
    ASSERT_EQ(r.out.rfind("tar cv6 ", 0), 0u);
    // The 8 characters of "tar cv6 " are cut off and printf prints each word the shell forms
    // followed by |, so a name that was split or merged shows up as a mismatch.
    std::string script = "printf '%s|' " + r.out.substr(8);
    pvtest::Result words_run = pvtest::run_in(dir.path(), {"sh", "-c", script});
    std::string joined;
    for (const std::string& w : listed) joined += w + "|";
    EXPECT_EQ(words_run.out, joined);
    // ran would exist if the substitution in a name had been run, either by the program or by the
    // shell above.
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
  }
}

// Check mode writes the names, quoted, into an ls -lt script and has the shell run it:
// the screen shows what ls -lt shows for exactly those files.
TEST_F(Archiver, CheckModeListsTheChangedFilesNewestFirst) {
  make_program_folder();
  const std::set<std::string> selected = {"sc002.rts", "scr.rtsx", "sc004", "sc005.rts", "sc006"};
  // Check mode as -c or -C, with -k given in either order; key paths never appear in check mode.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-c", "311219"}, {"-C", "-k", "311219"}, {"-K", "-c", "311219"}}) {
    // The preloaded record shows that check mode overwrites simubhtgl.out with its script.
    pvtest::write_file(dir / "simubhtgl.out", kRecordLine + "Sen 14 Des 2026\n");
    pvtest::Result r = run(args, "2026-12-16");
    std::vector<std::string> ordered = in_folder_order(selected);
    std::string script = "ls -lt ";
    // Plain single quotes match here because none of these names contains a quote.
    for (const std::string& name : ordered) script += "'" + name + "' ";
    EXPECT_EQ(pvtest::read_file(dir / "simubhtgl.out"), script + "\n") << args[0];
    std::vector<std::string> ls = {"ls", "-lt"};
    ls.insert(ls.end(), ordered.begin(), ordered.end());
    // ls -lt sorts by time itself, so running it on the same names gives exactly the screen the
    // program's script should produce.
    pvtest::Result listing = pvtest::run_in(dir.path(), ls);
    ASSERT_EQ(listing.status, 0);
    EXPECT_EQ(r.out, listing.out) << args[0];
    EXPECT_EQ(r.out.find("key/"), std::string::npos);
    EXPECT_EQ(r.out.find("tar"), std::string::npos);
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Archiver, CheckModeRunsNoCommandHiddenInAName) {
  // The second, fourth, fifth and sixth names would each create a ran file if a shell read them
  // unquoted; the fourth closes and reopens a single-quoted word, so plain '...' around it would
  // not hold.
  const std::vector<std::string> names = {
      "sc a b", "sc;touch ran1", "sc'q", "sc'; touch ran2; '", "sc$(touch ran3)", "sc`touch ran4`"};
  // Each name gets its own day at 09:00, so ls -lt has a distinct order; sc-old falls before
  // 011226 and must not be listed.
  for (size_t i = 0; i < names.size(); ++i)
    file_at(names[i], {2026, 12, 10 + static_cast<int>(i), 9, 0});
  file_at("sc-old", {2026, 1, 1, 9, 0});
  pvtest::Result r = run({"-c", "011226"}, "2026-12-16");
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> ordered = in_folder_order({names.begin(), names.end()});
  std::string script = "ls -lt ";
  for (const std::string& name : ordered) script += shell_quoted(name) + " ";
  EXPECT_EQ(pvtest::read_file(dir / "simubhtgl.out"), script + "\n");
  pvtest::Result listing = pvtest::run_in(
      dir.path(), {"ls", "-lt", names[0], names[1], names[2], names[3], names[4], names[5]});
  EXPECT_EQ(r.out, listing.out);
  EXPECT_EQ(r.err, "");
  for (const char* ran : {"ran1", "ran2", "ran3", "ran4"})
    EXPECT_FALSE(std::filesystem::exists(dir / ran)) << ran;
}

// Only regular files are program files: a FIFO, socket, device or folder whose name is
// selected is skipped without waiting on it, in both modes. A link to a regular file is
// taken as that file.
TEST_F(Archiver, NamesThatAreNoRegularFileAreSkipped) {
  file_at("sc001", {2026, 12, 16, 8, 0});
  file_at("target", {2026, 12, 16, 8, 0});
  // target itself is not expected on the line, so only the link's own name counts, taken as the
  // regular file it points to.
  std::filesystem::create_symlink("target", dir / "sclink");
  ASSERT_TRUE(make_named_pipe(dir / "scfifo"));
  std::filesystem::create_directory(dir / "scdir");
  std::filesystem::create_directory(dir / "scdir.rts");
  // A link to a character device and, below, a link to the FIFO must be skipped like the FIFO
  // itself.
  std::filesystem::create_symlink("/dev/null", dir / "scnull");
  std::filesystem::create_symlink("scfifo", dir / "sctofifo");
  const int sock = make_socket_entry(dir / "scsock");
  ASSERT_GE(sock, 0);
  // Only the regular file and the link to one are expected, in folder order.
  std::vector<std::string> ordered = in_folder_order({"sc001", "sclink"});

  // A program that waits on the FIFO is stopped by timeout after 20 seconds (status 124).
  pvtest::Result r =
      pvtest::run_in(dir.path(), {"timeout", "20", pvtest::program("simubhtgl"), "010120"}, "",
                     {"PV_TODAY=2026-12-16"});
  // Every entry here was stamped or created after 010120, so only the entry's type decides what is
  // listed.
  EXPECT_EQ(r.out, "tar cv6 " + ordered[0] + " " + ordered[1] + " \n");
  EXPECT_EQ(r.status, 0);
  expect_archive_record();

  r = pvtest::run_in(dir.path(), {"timeout", "20", pvtest::program("simubhtgl"), "-c", "010120"},
                     "", {"PV_TODAY=2026-12-16"});
  // Check mode writes the same two names, single-quoted, into its script.
  EXPECT_EQ(pvtest::read_file(dir / "simubhtgl.out"),
            "ls -lt '" + ordered[0] + "' '" + ordered[1] + "' \n");
  EXPECT_EQ(r.status, 0);
  // The socket descriptor stays open through both runs and is closed only here.
  close_socket(sock);
}

TEST_F(Archiver, OptionHShowsTheUsageText) {
  make_program_folder();
  // -h, -H and -help win over a misplaced -c, a bad date such as 019920 and an unknown long option
  // such as --x, all of which would otherwise be refused with status 2.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-h"}, {"-H", "311219"}, {"-c", "-help", "311219"}, {"-h", "019920"}, {"-h", "--x"}}) {
    std::string label = args.back();
    pvtest::Result r = run(args, "2026-12-16");
    EXPECT_EQ(r.out, kUsage) << label;
    EXPECT_EQ(r.status, 255) << label;
    // No record file appears because this folder never held one and -h writes none.
    EXPECT_FALSE(std::filesystem::exists(dir / "simubhtgl.out")) << label;
  }
}

// --help and --version answer on standard output and do nothing else, wherever they stand.
TEST_F(Archiver, HelpAndVersionDoNothingElse) {
  make_program_folder();
  // Preloaded so the closing check can show neither option touched the record.
  pvtest::write_file(dir / "simubhtgl.out", kRecordLine + "Sen 14 Des 2026\n");
  // --help before an unknown option still answers here, while the refusal test shows that an
  // unknown option placed before --help is reported instead.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-c", "--help", "311219"},
                                             {"--help", "--x"},
                                             {"--version"},
                                             {"-k", "--version", "019920"}}) {
    std::string label = args[0] + " " + args.back();
    pvtest::Result r = run(args, "2026-12-16");
    if (std::find(args.begin(), args.end(), "--version") != args.end()) {
      EXPECT_EQ(r.out, "simubhtgl: Versi: V15.05.28 (pranvel-tools 15.05.28)\n") << label;
    } else {
      // Help is checked only for its opening and a few fixed pieces, not for its full text.
      EXPECT_EQ(r.out.rfind("simubhtgl: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("Cara memakai: simubhtgl <option> DDMMYY\n"), std::string::npos);
      EXPECT_NE(r.out.find("--version"), std::string::npos);
      EXPECT_NE(r.out.find("Status keluar"), std::string::npos);
    }
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(pvtest::read_file(dir / "simubhtgl.out"), kRecordLine + "Sen 14 Des 2026\n");
  }
}

// A date that is no day of the calendar, a missing date or an unknown long option: one line
// on standard error, status 2, and simubhtgl.out is not touched.
TEST_F(Archiver, ABadCommandLineIsRefusedBeforeAnythingIsWritten) {
  make_program_folder();
  // Every refusal ends with this suffix after its own message.
  const std::string usage = ". Cara memakai: simubhtgl <option> DDMMYY\n";
  const std::string record = kRecordLine + "Sen 14 Des 2026\n";
  pvtest::write_file(dir / "simubhtgl.out", record);
  // The last word is the one taken as the date, so -c, alone or after a good date, is refused as a
  // date. The calendar check is traced by 019920 with month 99, 290223 falling in 2023, which is
  // no leap year, and 290297 meaning 1997 because 97 > 26.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "simubhtgl: tanggal DDMMYY tidak diberikan" + usage},
      {{"-c"}, "simubhtgl: -c bukan tanggal DDMMYY yang benar" + usage},
      {{"311219", "-c"}, "simubhtgl: -c bukan tanggal DDMMYY yang benar" + usage},
      {{"-311219"}, "simubhtgl: -311219 bukan tanggal DDMMYY yang benar" + usage},
      {{"12345"}, "simubhtgl: 12345 bukan tanggal DDMMYY yang benar" + usage},
      {{"1234567"}, "simubhtgl: 1234567 bukan tanggal DDMMYY yang benar" + usage},
      {{"3112l9"}, "simubhtgl: 3112l9 bukan tanggal DDMMYY yang benar" + usage},
      {{" 11219"}, "simubhtgl:  11219 bukan tanggal DDMMYY yang benar" + usage},
      {{"019920"}, "simubhtgl: 019920 bukan tanggal DDMMYY yang benar" + usage},
      {{"010020"}, "simubhtgl: 010020 bukan tanggal DDMMYY yang benar" + usage},
      {{"011320"}, "simubhtgl: 011320 bukan tanggal DDMMYY yang benar" + usage},
      {{"000120"}, "simubhtgl: 000120 bukan tanggal DDMMYY yang benar" + usage},
      {{"320120"}, "simubhtgl: 320120 bukan tanggal DDMMYY yang benar" + usage},
      {{"310420"}, "simubhtgl: 310420 bukan tanggal DDMMYY yang benar" + usage},
      {{"290223"}, "simubhtgl: 290223 bukan tanggal DDMMYY yang benar" + usage},
      {{"290297"}, "simubhtgl: 290297 bukan tanggal DDMMYY yang benar" + usage},
      {{"--nope", "311219"}, "simubhtgl: option --nope tidak dikenal" + usage},
      {{"-c", "--date=311219"}, "simubhtgl: option --date=311219 tidak dikenal" + usage},
      {{"311219", "--"}, "simubhtgl: option -- tidak dikenal" + usage},
      {{"--HELP"}, "simubhtgl: option --HELP tidak dikenal" + usage},
      {{"--nope", "--help"}, "simubhtgl: option --nope tidak dikenal" + usage},
  };
  // Unknown long options are reported even where the date is also missing or wrong, as
  // --date=311219 and a trailing -- show, and --HELP shows the match is case-sensitive.
  for (const Case& c : cases) {
    std::string label = c.args.empty() ? "(none)" : c.args.back();
    pvtest::Result r = run(c.args, "2026-12-16");
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.status, 2) << label;
    // The record preloaded above must survive every refusal byte for byte.
    EXPECT_EQ(pvtest::read_file(dir / "simubhtgl.out"), record) << label;
  }
  // Days that are there: the last of a month, 29 February of a leap year.
  for (const char* date : {"310120", "300420", "290224", "290296", "290200", "311299"}) {
    // 290200 reads as 2000 because 00 ≤ 26, and 2000 is a leap year by the 400 rule; 290296 is
    // 1996 and 311299 is 1999.
    pvtest::Result r = run({date}, "2026-12-16");
    EXPECT_EQ(r.out.rfind("tar cv6 ", 0), 0u) << date;
    EXPECT_EQ(r.err, "") << date;
    EXPECT_EQ(r.status, 0) << date;
  }
}

// Permission refusals take effect only for an unprivileged user.
TEST_F(Archiver, FailuresOfTheFolderAndItsFilesAreReported) {
  // Skipped when the test cannot run the program without privileges.
  if (!pvtest::can_run_unprivileged()) GTEST_SKIP() << "needs root and setpriv";
  file_at("sc001", {2026, 12, 16, 8, 0});
  file_at("sc002", {2026, 12, 16, 8, 0});
  // With every permission bit cleared, an unprivileged program cannot read sc002.
  std::filesystem::permissions(dir / "sc002", std::filesystem::perms::none);
  std::vector<std::string> argv = pvtest::unprivileged({pvtest::program("simubhtgl"), "161226"});
  std::vector<std::string> env = {"PV_TODAY=2026-12-16"};

  // With a writable folder the program lists names until it reaches sc002, then ends the line with
  // its error and exits with status 255.
  std::filesystem::permissions(dir.path(), static_cast<std::filesystem::perms>(0777));
  pvtest::Result r = pvtest::run_in(dir.path(), argv, "", env);
  // sc001 is expected only when the folder lists it before sc002, and no name after the failing
  // one is expected.
  std::string before = in_folder_order({"sc001", "sc002"})[0] == "sc001" ? "sc001 " : "";
  EXPECT_EQ(r.out, "tar cv6 " + before + "File sc002 tidak ada\n");
  EXPECT_EQ(r.status, 255);

  // Removal succeeds only because the first run created the record; with the file gone, the
  // read-only folder below forces the program to create it anew.
  ASSERT_TRUE(std::filesystem::remove(dir / "simubhtgl.out"));
  std::filesystem::permissions(dir.path(), static_cast<std::filesystem::perms>(0555));
  r = pvtest::run_in(dir.path(), argv, "", env);
  // 13 is the value of EACCES on Linux, printed as the raw error number.
  EXPECT_EQ(r.out, "Tidak bisa membuat file simubhtgl.out. Error 13\n");
  EXPECT_EQ(r.status, 255);

  // Write and search but no read permission: listing the folder fails, which the program reports
  // with its own prefix, a CR LF ending and status 254.
  std::filesystem::permissions(dir.path(), static_cast<std::filesystem::perms>(0333));
  r = pvtest::run_in(dir.path(), argv, "", env);
  EXPECT_EQ(r.out, "dtsimscr: Tidak bisa membuka direktori (.). Error 13\r\n");
  EXPECT_EQ(r.status, 254);
  // Gives the owner full access to the folder again after the test.
  std::filesystem::permissions(dir.path(), static_cast<std::filesystem::perms>(0700));
}

}  // namespace
