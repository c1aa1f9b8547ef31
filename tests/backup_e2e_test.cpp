// dtapprbl --backup=DIR, run as a program on databases written by pvmkdb: the copies are the
// files as they were before the repair, no run writes over an earlier one, and a table whose
// copy cannot be made is not touched.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "tests/e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The files of a folder (not its subfolders) by name, with their bytes.
using Snapshot = std::map<std::string, Bytes>;

Snapshot files_in(const std::string& folder) {
  Snapshot files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file()) files[e.path().filename().string()] = read_file(e.path().string());
  }
  return files;
}

// The files of a table: its data file, its index file and a compaction's left-over.
Snapshot table_files(const std::string& folder, const std::string& table) {
  Snapshot files;
  for (const std::string& name : {table + ".dat", table + ".idx", "t" + table + ".dat"}) {
    if (fs::exists(folder + "/" + name)) files[name] = read_file(folder + "/" + name);
  }
  return files;
}

// The run folders below a backup folder, in the order of their names.
std::vector<fs::path> run_folders(const std::string& dir) {
  std::vector<fs::path> folders;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) folders.push_back(e.path());
  std::sort(folders.begin(), folders.end());
  return folders;
}

// The folder that the run's line for the table's copies names, or "" without that line.
std::string named_folder(const std::string& out, const std::string& copies) {
  const std::string start = "\nSalinan cadangan " + copies + " di ";
  const size_t at = out.find(start);
  if (at == std::string::npos) return "";
  const size_t from = at + start.size();
  return out.substr(from, out.find_first_of("\r\n", from) - from);
}

void put_node_size(const std::string& path, uint16_t size) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  uint8_t b[2];
  put16(b, size);
  f.seekp(kHdrNodeSize);
  f.write(reinterpret_cast<const char*>(b), 2);
}

class BackupTest : public ScratchTest {
 protected:
  // The demo database with indexes, then damaged so that a repair changes both files of pelgn:
  // the index file has bytes behind its nodes and, when asked, the data file's header a node
  // size (a compaction refuses such a header, and drops the deleted records of a sound one).
  std::string damaged_demo(const std::string& sub, bool header = true) {
    const std::string folder = demo(sub);
    EXPECT_EQ(dtapprbl({"pelgn"}, folder).status, 0);
    if (header) put_node_size(folder + "/pelgn.dat", 2048);
    std::ofstream(folder + "/pelgn.idx", std::ios::binary | std::ios::app) << "not a node";
    return folder;
  }
};

// The copies are byte for byte the files as they were before the repair changed them: in a
// plain repair, a forced data repair, a compaction, and the finish of a compaction that did not
// end, whose left-over is copied before the run puts it back.
TEST_F(BackupTest, TheCopiesAreTheFilesAsTheyWereBefore) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    bool interrupted;    // the data file has its temporary name, as a cut-off compaction left it
    std::string copies;  // as the run names them
  };
  const Case cases[] = {
      {"plain", {}, false, "pelgn.dat, pelgn.idx"},
      {"forced", {"-f"}, false, "pelgn.dat, pelgn.idx"},
      {"compacted", {"-c"}, false, "pelgn.dat, pelgn.idx"},
      {"forced and compacted", {"-f", "-c"}, false, "pelgn.dat, pelgn.idx"},
      {"left-over", {}, true, "pelgn.idx, tpelgn.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = damaged_demo(c.name, c.options != std::vector<std::string>{"-c"});
    if (c.interrupted) fs::rename(folder + "/pelgn.dat", folder + "/tpelgn.dat");
    const Snapshot before = table_files(folder, "pelgn");
    std::vector<std::string> args = c.options;
    args.push_back("--backup=" + folder + "/bak");
    args.push_back("pelgn");
    const Ran r = dtapprbl(args, folder);
    EXPECT_EQ(r.status, 0) << r.out;
    judge(folder, log(folder), {"pelgn"});
    EXPECT_NE(table_files(folder, "pelgn"), before) << "the repair changed nothing";

    const std::vector<fs::path> runs = run_folders(folder + "/bak");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(files_in(runs[0].string()), before);
    const std::string named = named_folder(r.out, c.copies);
    ASSERT_NE(named, "") << r.out;
    EXPECT_TRUE(fs::equivalent(named, runs[0])) << named;
    EXPECT_EQ(named_folder(log(folder), c.copies), named);
  }
}

// A second run into the same folder keeps the first run's copies as they were.
TEST_F(BackupTest, ASecondRunKeepsTheFirstRunsCopies) {
  const std::string folder = damaged_demo("db");
  const Snapshot first = table_files(folder, "pelgn");
  ASSERT_EQ(dtapprbl({"--backup=bak", "pelgn"}, folder).status, 0);
  const Snapshot second = table_files(folder, "pelgn");
  ASSERT_EQ(dtapprbl({"-c", "pelgn", "--backup=bak"}, folder).status, 0);
  // In the order of the runs: a later second, or "-2" behind the name of the same second.
  const std::vector<fs::path> runs = run_folders(folder + "/bak");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(files_in(runs[0].string()), first);
  EXPECT_EQ(files_in(runs[1].string()), second);
}

// A backup folder that cannot be made: every table is reported and left byte for byte as it
// was, and the run fails.
TEST_F(BackupTest, ATableWhoseCopyCannotBeMadeIsNotTouched) {
  const std::string folder = damaged_demo("db");
  std::ofstream(folder + "/afile") << "x";
  for (const std::string dir : {"afile", "afile/bak"}) {
    SCOPED_TRACE(dir);
    const Snapshot pelgn = table_files(folder, "pelgn");
    const Snapshot barang = table_files(folder, "barang");
    const Ran r = dtapprbl({"-c", "--backup=" + dir, "pelgn", "barang"}, folder);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(table_files(folder, "pelgn"), pelgn);
    EXPECT_EQ(table_files(folder, "barang"), barang);
    const std::string l = log(folder);
    for (const std::string table : {"pelgn", "barang"}) {
      const std::string line = "\n\nSedang me-rebuild " + table + " ...\nTabel " + table +
                               " tidak diperbaiki: direktori cadangan ";
      const size_t at = r.out.find(pvtest::as_output(line));
      ASSERT_NE(at, std::string::npos) << r.out;
      const std::string rest = r.out.substr(at + pvtest::as_output(line).size());
      const std::string named = rest.substr(0, rest.find(" tidak bisa dibuat: "));
      EXPECT_TRUE(fs::path(named).is_absolute()) << named;
      EXPECT_EQ(fs::path(named).filename(), fs::path(dir).filename());
      EXPECT_NE(l.find(pvtest::as_output(line + named + " tidak bisa dibuat: ")), std::string::npos)
          << l;
    }
    EXPECT_TRUE(fs::is_regular_file(folder + "/afile"));
  }
}

// --backup needs a folder: without one it is a usage error, and nothing is touched.
TEST_F(BackupTest, ABackupOptionWithoutAFolderIsAUsageError) {
  const std::string folder = demo("db");
  const Snapshot before = files_in(folder);
  struct Case {
    std::vector<std::string> args;
    std::string err;  // how standard error starts
  };
  const Case cases[] = {
      {{"--backup=", "all"}, "dtapprbl: --backup= tanpa direktori (misalnya --backup=cadangan). "},
      {{"--backup", "", "all"},
       "dtapprbl: --backup= tanpa direktori (misalnya --backup=cadangan). "},
      {{"all", "--backup"}, "dtapprbl: option --backup perlu nilai. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Ran r = run(folder, "dtapprbl", c.args);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err + "Cara memakai: dtapprbl ", 0), 0u) << r.err;
    EXPECT_EQ(files_in(folder), before);
  }
}

}  // namespace
}  // namespace e2e
