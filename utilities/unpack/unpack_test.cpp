#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "tests/line_ends.h"
#include "utilities/test_program.h"

namespace {

namespace fs = std::filesystem;

// tar's listing of the package, as the machine's tar writes it (also on Windows, where a
// stand-in passes it on unchanged): not in the text mode of the programs' own lines.
const std::string kListing = "a.txt\nsub/\nsub/b.txt\n";

// Every regular file under root with its contents, by path relative to root.
std::map<std::string, std::string> folder_contents(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).generic_string()] = pvtest::read_file(e.path().string());
  return files;
}

// The usage line, which names the program as it was started: on Windows its path comes with
// backslashes only.
std::string usage_line() {
  std::string name = pvtest::program("pvunpack");
#ifdef _WIN32
  std::replace(name.begin(), name.end(), '/', '\\');
#endif
  return "Cara Memakai: " + name + " file.PZ\n";
}

// The status of wrong arguments: 255 on both systems (a Windows batch file does not take -1
// for a failure).
constexpr int kMinusOne = 255;

using Files = std::map<std::string, std::string>;

// One run of pvunpack on a name, and what it must write and end with; err_part, when given,
// is a part of what it writes to standard error.
struct Step {
  std::string name;
  std::string out;  // as written, in the line ends of standard output
  int status;
  std::string err_part = "";
};

// pvunpack run in a folder of its own that holds the stored files, once for each step; the
// folder must then hold exactly the files after.
struct FolderCase {
  std::string what;
  Files stored;
  std::vector<Step> steps;
  Files after;
};

void expect_runs(const FolderCase& c) {
  SCOPED_TRACE(c.what);
  pvtest::ScratchDir folder;
  for (const auto& [name, bytes] : c.stored) pvtest::write_file(folder / name, bytes);
  for (const Step& step : c.steps) {
    const pvtest::Result r =
        pvtest::run_in(folder.path(), {pvtest::program("pvunpack"), step.name});
    EXPECT_EQ(r.out, step.out) << step.name;
    EXPECT_EQ(r.status, step.status) << step.name;
    if (!step.err_part.empty()) {
      EXPECT_NE(r.err.find(step.err_part), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(folder_contents(folder.path()), c.after);
}

class Unpack : public ::testing::Test {
 protected:
  // A real package: the tar archive of a.txt, sub/ and sub/b.txt, dated 2001, compressed by
  // gzip. tar_bytes is the archive itself, which gzip gives back.
  // The archive records the date itself: Wine cannot set a folder's time. Names are relative,
  // which the machine's tar and gzip read alike when run from a Windows program.
  void SetUp() override {
    fs::create_directories(stage / "content/sub");
    pvtest::write_file(stage / "content/a.txt", "alpha\n");
    pvtest::write_file(stage / "content/sub/b.txt", "beta\n");
    ASSERT_EQ(pvtest::run_in(stage.path(), {"tar", "cf", "p.tar", "--mtime=@978307200", "-C",
                                            "content", "a.txt", "sub"})
                  .status,
              0);
    tar_bytes = pvtest::read_file(stage / "p.tar");
    ASSERT_EQ(pvtest::run_in(stage.path(), {"gzip", "-n", "p.tar"}).status, 0);
    package = pvtest::read_file(stage / "p.tar.gz");
  }

  pvtest::Result unpack(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {pvtest::program("pvunpack")};
    argv.insert(argv.end(), args.begin(), args.end());
    return pvtest::run_in(dir.path(), argv);
  }

  pvtest::ScratchDir stage, dir;
  std::string tar_bytes, package;
};

TEST_F(Unpack, UnpacksAPackageWithRealGzipAndTar) {
  struct Case {
    std::string name;
    std::string shown;  // the three step lines
    std::string archive;
  };
  std::vector<Case> cases = {
      {"rel01.PZ", "ren rel01.PZ rel01.pez\ngzip -d -S z rel01.pez\ntar xvfm rel01.pe\n",
       "rel01.pe"},
      {"rel01.pz", "ren rel01.pz rel01.pez\ngzip -d -S z rel01.pez\ntar xvfm rel01.pe\n",
       "rel01.pe"},
      {"rel 01.PZ",
       "ren 'rel 01.PZ' 'rel 01.pez'\ngzip -d -S z 'rel 01.pez'\ntar xvfm 'rel 01.pe'\n",
       "rel 01.pe"},
      {"-rel01.PZ", "ren -rel01.PZ -rel01.pez\ngzip -d -S z ./-rel01.pez\ntar xvfm ./-rel01.pe\n",
       "-rel01.pe"},
      {"r;m $(touch ran) 'x'.pz",
       "ren 'r;m $(touch ran) '\\''x'\\''.pz' 'r;m $(touch ran) '\\''x'\\''.pez'\n"
       "gzip -d -S z 'r;m $(touch ran) '\\''x'\\''.pez'\n"
       "tar xvfm 'r;m $(touch ran) '\\''x'\\''.pe'\n",
       "r;m $(touch ran) 'x'.pe"},
      {"release-2026-12-16-final-build-for-all-branches.PZ",
       "ren release-2026-12-16-final-build-for-all-branches.PZ "
       "release-2026-12-16-final-build-for-all-branches.pez\n"
       "gzip -d -S z release-2026-12-16-final-build-for-all-branches.pez\n"
       "tar xvfm release-2026-12-16-final-build-for-all-branches.pe\n",
       "release-2026-12-16-final-build-for-all-branches.pe"},
  };
#ifndef _WIN32
  // tar reads a name with a colon as host:file on another machine, as it would run a remote
  // shell to reach it; a Windows name holds no colon but a drive letter's.
  for (const std::string base : {"localhost:rel", "C:rel", "-a:b c"}) {
    cases.push_back({base + ".PZ",
                     "ren " + shell_word(base + ".PZ") + " " + shell_word(base + ".pez") +
                         "\ngzip -d -S z " + shell_word("./" + base + ".pez") + "\ntar xvfm " +
                         shell_word("./" + base + ".pe") + "\n",
                     base + ".pe"});
  }
#endif
  for (const Case& c : cases) {
    pvtest::ScratchDir folder;
    pvtest::write_file(folder / c.name, package);
    std::time_t started = std::time(nullptr);
    pvtest::Result r = pvtest::run_in(folder.path(), {pvtest::program("pvunpack"), c.name});
    EXPECT_EQ(r.out, pvtest::as_output(c.shown) + kListing +
                         pvtest::as_output("Proses penguraian " + c.name + " selesai\n"))
        << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    std::map<std::string, std::string> expected = {
        {c.archive, tar_bytes}, {"a.txt", "alpha\n"}, {"sub/b.txt", "beta\n"}};
    EXPECT_EQ(folder_contents(folder.path()), expected) << c.name;
    // m: the extracted files are dated when extracted, not as the archive recorded them.
    const auto modified =
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(folder / "a.txt"));
    EXPECT_GE(std::chrono::system_clock::to_time_t(modified), started - 1) << c.name;
  }
}

// gzip ends with status 2 after a warning, such as for the padding an old transfer tool
// adds after the compressed data: the archive is there and is extracted.
TEST_F(Unpack, AWarningOfGzipIsNoFailure) {
  pvtest::write_file(dir / "rel01.PZ", package + std::string(100, '\x1a'));
  pvtest::Result r = unpack({"rel01.PZ"});
  EXPECT_EQ(r.out, pvtest::as_output(
                       "ren rel01.PZ rel01.pez\ngzip -d -S z rel01.pez\ntar xvfm rel01.pe\n") +
                       kListing + pvtest::as_output("Proses penguraian rel01.PZ selesai\n"));
  EXPECT_NE(r.err.find("trailing garbage ignored"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(folder_contents(dir.path()),
            (std::map<std::string, std::string>{
                {"rel01.pe", tar_bytes}, {"a.txt", "alpha\n"}, {"sub/b.txt", "beta\n"}}));
}

// The package is found whatever the letter case of its stored name; the new names are made
// from the name as given. An exact match wins over one in another case. A package that gzip
// refuses gets back the name it was stored under (Windows finds the stored name through the
// name as given, and the package gets that one back). A file that differs from the new name
// only in case is that name: it is not replaced and no second one is made beside it.
TEST_F(Unpack, FindsThePackageWithoutRegardToLetterCase) {
  const std::string listed =
      kListing + pvtest::as_output("Proses penguraian ");  // the name and " selesai" follow
  auto unpacked = [&](const std::string& name, const std::string& base) {
    const std::string packed = shell_word(base + ".pez");
    return pvtest::as_output("ren " + shell_word(name) + " " + packed + "\ngzip -d -S z " + packed +
                             "\ntar xvfm " + shell_word(base + ".pe") + "\n") +
           listed + pvtest::as_output(name + " selesai\n");
  };
  auto extracted = [&](const std::string& base) {
    return Files{{base + ".pe", tar_bytes}, {"a.txt", "alpha\n"}, {"sub/b.txt", "beta\n"}};
  };
#ifdef _WIN32
  const std::string restored = "REL01.PZ";
#else
  const std::string restored = "rel01.pz";
#endif
  std::vector<FolderCase> cases = {
      {"REL01.PZ",
       {{"rel01.pz", package}},
       {{"REL01.PZ", unpacked("REL01.PZ", "REL01"), 0}},
       extracted("REL01")},
      {"rel01.pz",
       {{"Rel01.Pz", package}},
       {{"rel01.pz", unpacked("rel01.pz", "rel01"), 0}},
       extracted("rel01")},
      {"rel 01.PZ",
       {{"REL 01.pz", package}},
       {{"rel 01.PZ", unpacked("rel 01.PZ", "rel 01"), 0}},
       extracted("rel 01")},
      {"gzip refuses",
       {{"rel01.pz", "this is not gzip\n"}},
       {{"REL01.PZ",
         pvtest::as_output("ren REL01.PZ REL01.pez\ngzip -d -S z REL01.pez\n"
                           "Gagal menguraikan REL01.pez dengan gzip\n"),
         1}},
       {{restored, "this is not gzip\n"}}},
      {"the new name in another case",
       {{"rel01.PZ", package}, {"REL01.PEZ", "kept\n"}},
       {{"rel01.PZ",
         pvtest::as_output("ren rel01.PZ rel01.pez\nGagal mengganti nama rel01.PZ menjadi "
                           "rel01.pez. Error 17\n"),
         1}},
       {{"rel01.PZ", package}, {"REL01.PEZ", "kept\n"}}},
  };
#ifndef _WIN32
  // Windows names that differ only in case are one name: there is no second package.
  Files both = extracted("rel01");
  both["REL01.PZ"] = "another package\n";
  cases.push_back({"an exact match",
                   {{"rel01.PZ", package}, {"REL01.PZ", "another package\n"}},
                   {{"rel01.PZ", unpacked("rel01.PZ", "rel01"), 0}},
                   both});
#endif
  for (const FolderCase& c : cases) expect_runs(c);
}

TEST_F(Unpack, RefusesABadCommandLineAndTouchesNothing) {
  const std::string usage = usage_line();
  const std::string ending = "Nama file harus diakhiri dengan .PZ atau .pz\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"rel01.Pz"}, ending},
      {{"rel.01.PZ"}, ending},
      {{"rel01"}, ending},
      {{"rel01.PZ.gz"}, ending},
      {{"rel01."}, ending},
      {{}, usage},
      {{"rel01.PZ", "rel02.PZ"}, usage},
  };
  for (const char* name : {"rel01.Pz", "rel.01.PZ", "rel01", "rel01.PZ", "rel02.PZ"})
    pvtest::write_file(dir / name, package);
  std::map<std::string, std::string> before = folder_contents(dir.path());
  for (const Case& c : cases) {
    pvtest::Result r = unpack(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.out, pvtest::as_output(c.out)) << label;
    EXPECT_EQ(r.status, kMinusOne) << label;
    EXPECT_EQ(folder_contents(dir.path()), before) << label;
  }
}

// --help stands alone; an unknown long option is refused wherever it stands. None of them
// touches a file; the version alone is in the table of every program in
// tests/programs_e2e_test.cpp.
TEST_F(Unpack, HelpAndUnknownOptions) {
  const std::string usage = usage_line();
  const std::string refused = " tidak dikenal. Cara memakai: pvunpack file.PZ\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"--help"}, "", "", 0},
      {{"-h"}, "", "", 0},
      {{"--nope"}, "", "pvunpack: option --nope" + refused, 2},
      {{"--rel01.PZ"}, "", "pvunpack: option --rel01.PZ" + refused, 2},
      {{"rel01.PZ", "--nope"}, "", "pvunpack: option --nope" + refused, 2},
      {{"--", "--help"}, "", "pvunpack: option --" + refused, 2},
      {{"-h", "rel01.PZ"}, usage, "", kMinusOne},
  };
  for (const char* name : {"rel01.PZ", "--rel01.PZ"}) pvtest::write_file(dir / name, package);
  std::map<std::string, std::string> before = folder_contents(dir.path());
  for (const Case& c : cases) {
    pvtest::Result r = unpack(c.args);
    std::string label = c.args[0] + " " + c.args.back();
    if (c.args.size() == 1 && (c.args[0] == "--help" || c.args[0] == "-h")) {
      EXPECT_EQ(r.out.rfind("pvunpack: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(pvtest::as_output("Cara Memakai: pvunpack file.PZ\n")),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("Status keluar"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, pvtest::as_output(c.out)) << label;
    }
    EXPECT_EQ(r.err, pvtest::as_output(c.err)) << label;
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(folder_contents(dir.path()), before) << label;
  }
}

// A failed step stops the run with a non-zero status; when gzip failed the package gets its
// own name back. gzip does not overwrite an archive that is already there; a gzip file that
// holds no tar archive fails in tar, and its archive stays; with no package of that name, and
// with an existing .pez, nothing is renamed and the .pez is never replaced.
TEST_F(Unpack, AFailedStepIsReportedAndStopsTheRun) {
  const std::string shown = "ren rel01.PZ rel01.pez\ngzip -d -S z rel01.pez\n";
  // A gzip file of plain text.
  pvtest::ScratchDir plain;
  pvtest::write_file(plain / "plain", "just text\n");
  ASSERT_EQ(pvtest::run_in(plain.path(), {"gzip", "-n", "plain"}).status, 0);
  const std::string gzipped_text = pvtest::read_file(plain / "plain.gz");
  const std::string not_gzip = "this is not gzip\n";
  const std::string refused = "not in gzip format";
  const FolderCase cases[] = {
      {"rel01.PZ not gzip",
       {{"rel01.PZ", not_gzip}},
       {{"rel01.PZ", pvtest::as_output(shown + "Gagal menguraikan rel01.pez dengan gzip\n"), 1,
         refused}},
       {{"rel01.PZ", not_gzip}}},
      {"rel 01.pz not gzip",
       {{"rel 01.pz", not_gzip}},
       {{"rel 01.pz",
         pvtest::as_output("ren 'rel 01.pz' 'rel 01.pez'\ngzip -d -S z 'rel 01.pez'\n"
                           "Gagal menguraikan rel 01.pez dengan gzip\n"),
         1, refused}},
       {{"rel 01.pz", not_gzip}}},
      {"-rel01.PZ not gzip",
       {{"-rel01.PZ", not_gzip}},
       {{"-rel01.PZ",
         pvtest::as_output("ren -rel01.PZ -rel01.pez\ngzip -d -S z ./-rel01.pez\n"
                           "Gagal menguraikan -rel01.pez dengan gzip\n"),
         1, refused}},
       {{"-rel01.PZ", not_gzip}}},
      {"an archive already there",
       {{"rel01.PZ", package}, {"rel01.pe", "older archive\n"}},
       {{"rel01.PZ", pvtest::as_output(shown + "Gagal menguraikan rel01.pez dengan gzip\n"), 1}},
       {{"rel01.PZ", package}, {"rel01.pe", "older archive\n"}}},
      {"no tar archive",
       {{"rel01.PZ", gzipped_text}},
       {{"rel01.PZ",
         pvtest::as_output(shown + "tar xvfm rel01.pe\nGagal membuka arsip rel01.pe dengan tar\n"),
         1}},
       {{"rel01.pe", "just text\n"}}},
      {"no package, and a .pez there",
       {{"rel02.PZ", package}, {"rel02.pez", "kept\n"}},
       {{"rel01.PZ",
         pvtest::as_output("ren rel01.PZ rel01.pez\nGagal mengganti nama rel01.PZ menjadi "
                           "rel01.pez. Error 2\n"),
         1},
        {"rel02.PZ",
         pvtest::as_output("ren rel02.PZ rel02.pez\nGagal mengganti nama rel02.PZ menjadi "
                           "rel02.pez. Error 17\n"),
         1}},
       {{"rel02.PZ", package}, {"rel02.pez", "kept\n"}}},
  };
  for (const FolderCase& c : cases) expect_runs(c);
}

}  // namespace
