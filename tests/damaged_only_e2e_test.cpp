// dtapprbl --damaged-only, run as a program on the demo database and on damaged copies of it:
// a clean table is left untouched, bytes and times; a damaged one, or one the check cannot
// check, is repaired as without the option, and the log says why.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/header.h"
#include "platform/files.h"
#include "repair/guard.h"
#include "tests/e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Every file of a folder (not its subfolders, not the run's own files) with its bytes and
// modification time.
struct FileState {
  Bytes bytes;
  fs::file_time_type mtime;
  bool operator==(const FileState&) const = default;
};
using Snapshot = std::map<std::string, FileState>;

Snapshot files_in(const std::string& folder) {
  Snapshot files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name == "pvindex.out" || name.starts_with(".LOCK")) continue;
    files[name] = {read_file(e.path().string()), e.last_write_time()};
  }
  return files;
}

// The files of the snapshot that belong to the table (its data and index file).
Snapshot of_table(const Snapshot& all, const std::string& table) {
  Snapshot files;
  for (const auto& [name, state] : all) {
    if (name == table + ".dat" || name == table + ".idx") files[name] = state;
  }
  return files;
}

void patch(const std::string& path, const std::function<void(Bytes&)>& change) {
  Bytes b = read_file(path);
  change(b);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class DamagedOnlyTest : public ScratchTest {
 protected:
  // The demo database as a repair leaves it: every table clean.
  std::string clean_demo(const std::string& sub) {
    const std::string folder = demo(sub);
    EXPECT_EQ(dtapprbl({"all"}, folder).status, 0);
    return folder;
  }
  Ran pvcheck(const std::string& folder) { return run(folder, "pvcheck", {"-q", "all"}, env()); }
};

// Each case damages the clean demo database (or not) and runs dtapprbl --damaged-only all:
// the tables found clean keep every byte and their times, the others are repaired, each after a
// line that says why, and the run ends with the repair's status.
TEST_F(DamagedOnlyTest, OnlyTheTablesFoundDamagedAreRepaired) {
  struct Case {
    std::string name;
    std::function<void(const std::string& folder)> change;
    std::map<std::string, std::string> repaired;  // table -> the line that says why
    int status;
  };
  const Case cases[] = {
      {"clean", [](const std::string&) {}, {}, 0},
      {"damaged index",
       [](const std::string& f) {
         patch(f + "/pelgn.idx", [](Bytes& b) { b[get32(&b[kHdrRoot]) + 14 + 4 + 9] = '!'; });
       },
       {{"pelgn",
         "Tabel pelgn rusak, diperbaiki: pelgn: pelgn.dat posisi 144: kunci [P0001     ] rekord "
         "ini tidak ada di index 0 (pel_kode)"}},
       0},
      {"damaged data header",
       [](const std::string& f) {
         patch(f + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrActiveCount], 10); });
       },
       {{"pelgn",
         "Tabel pelgn rusak, diperbaiki: pelgn: pelgn.dat posisi 20: jumlah rekord aktif 10, "
         "seharusnya 9"}},
       0},
      {"missing index files",
       [](const std::string& f) {
         fs::remove(f + "/barang.idx");
         fs::remove(f + "/memo.idx");
       },
       {{"barang",
         "Tabel barang rusak, diperbaiki: barang: barang.idx posisi 0: file index tidak ada"},
        {"memo", "Tabel memo rusak, diperbaiki: memo: memo.idx posisi 0: file index tidak ada"}},
       0},
      // The check cannot check it; the repair runs and fails on it.
      {"missing data file",
       [](const std::string& f) { fs::remove(f + "/kosong.dat"); },
       {{"kosong", "Tabel kosong tidak bisa diperiksa, diperbaiki: File kosong.dat tidak ada"}},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = clean_demo(c.name);
    c.change(folder);
    const Snapshot before = files_in(folder);
    const Ran r = dtapprbl({"--damaged-only", "all"}, folder);
    EXPECT_EQ(r.status, c.status) << r.out;
    const Snapshot after = files_in(folder);
    const std::string l = log(folder);
    std::string names;
    int intact = 0;
    for (const Table& t : kDemo) {
      SCOPED_TRACE(t.name);
      const auto why = c.repaired.find(t.name);
      if (why == c.repaired.end()) {
        ++intact;
        EXPECT_EQ(of_table(after, t.name), of_table(before, t.name));
        const std::string line = "\n\nTabel " + t.name + " utuh, tidak diperbaiki";
        EXPECT_NE(l.find(pvtest::as_output(line)), std::string::npos) << l;
        EXPECT_NE(r.out.find(pvtest::as_output(line)), std::string::npos) << r.out;
        EXPECT_EQ(l.find("Sedang me-rebuild " + t.name + " "), std::string::npos);
        continue;
      }
      names += " " + t.name;
      const std::string start = "\n\n" + why->second + "\n\nSedang me-rebuild " + t.name + " ...";
      EXPECT_NE(l.find(pvtest::as_output(start)), std::string::npos) << l;
      EXPECT_NE(r.out.find(pvtest::as_output(start)), std::string::npos) << r.out;
      if (c.status == 0) {
        EXPECT_NE(of_table(after, t.name), of_table(before, t.name));
      }
    }
    const std::string summary = "\n\nHanya yang rusak: " + std::to_string(intact) +
                                " tabel utuh tidak disentuh, " + std::to_string(c.repaired.size()) +
                                " tabel masuk perbaikan" + (names.empty() ? "" : ":" + names) +
                                "\n";
    EXPECT_NE(l.find(pvtest::as_output(summary)), std::string::npos) << l;
    if (c.status == 0) {
      std::vector<std::string> repaired;
      for (const auto& entry : c.repaired) repaired.push_back(entry.first);
      judge(folder, log(folder), repaired);
      const Ran check = pvcheck(folder);
      EXPECT_EQ(check.status, 0) << check.out;
    }
  }
}

// -c, -f and --backup act on the damaged tables alone: only their files are copied, only they
// are compacted; a run that finds every table clean makes no backup folder at all.
TEST_F(DamagedOnlyTest, CompactionForceAndBackupActOnTheDamagedTablesAlone) {
  const std::string folder = clean_demo("db");
  ASSERT_EQ(dtapprbl({"--damaged-only", "--backup=bak", "-c", "-f", "all"}, folder).status, 0);
  EXPECT_FALSE(fs::exists(folder + "/bak"));

  patch(folder + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrActiveCount], 10); });
  const Snapshot before = files_in(folder);
  const Ran r = dtapprbl({"-c", "-f", "--backup=bak", "--damaged-only", "all"}, folder);
  EXPECT_EQ(r.status, 0) << r.out;
  const Snapshot after = files_in(folder);
  for (const Table& t : kDemo) {
    if (t.name != "pelgn") {
      EXPECT_EQ(of_table(after, t.name), of_table(before, t.name)) << t.name;
    }
  }
  // pelgn alone was compacted, as its report says.
  const std::string compacted = " rekord kosong pelgn.dat dihapus.";
  EXPECT_NE(r.out.find(compacted), std::string::npos) << r.out;
  const std::regex report("rekord kosong \\S+ (dihapus|dimampatkan)");
  EXPECT_EQ(std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), report),
                          std::sregex_iterator()),
            1)
      << r.out;
  std::vector<fs::path> runs;
  for (const fs::directory_entry& e : fs::directory_iterator(folder + "/bak")) {
    runs.push_back(e.path());
  }
  ASSERT_EQ(runs.size(), 1u);
  Snapshot copies;
  for (const fs::directory_entry& e : fs::directory_iterator(runs[0])) {
    copies[e.path().filename().string()] = {read_file(e.path().string()), {}};
  }
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies.at("pelgn.dat").bytes, before.at("pelgn.dat").bytes);
  EXPECT_EQ(copies.at("pelgn.idx").bytes, before.at("pelgn.idx").bytes);
  judge(folder, log(folder), {"pelgn"});
}

// While another repair or an application program holds its bytes of .LOCK, the run neither
// checks nor touches anything, and ends as a run without the option ends.
TEST_F(DamagedOnlyTest, ALockedDatabaseIsNotTouched) {
  const std::string folder = clean_demo("db");
  patch(folder + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrActiveCount], 10); });
  const Snapshot before = files_in(folder);
  for (const auto& [byte, status] :
       std::vector<std::pair<int64_t, int>>{{kLockRepairByte, kExitOtherRepair},
                                            {kLockApplicationStart + 7, kExitApplicationRuns}}) {
    SCOPED_TRACE(byte);
    const int fd = open_read_write(folder + "/.LOCK");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lock_range(fd, byte, 1), LockResult::kLocked);
    const Ran r = dtapprbl({"--damaged-only", "all"}, folder);
    close_handle(fd);
    EXPECT_EQ(r.status, status) << r.out;
    EXPECT_EQ(r.out.find("utuh"), std::string::npos) << r.out;
    EXPECT_EQ(files_in(folder), before);
  }
}

// The option takes no value: with one it is a usage error and nothing is touched. The help
// names it.
TEST_F(DamagedOnlyTest, TheOptionTakesNoValueAndIsInTheHelp) {
  const std::string folder = demo("db");
  const Snapshot before = files_in(folder);
  const Ran r = dtapprbl({"--damaged-only=ya", "all"}, folder);
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("dtapprbl: option --damaged-only tidak mengambil nilai. Cara memakai: "
                        "dtapprbl ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(files_in(folder), before);
  EXPECT_FALSE(fs::exists(folder + "/pvindex.out"));
  const Ran help = dtapprbl({"--help"}, folder);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("  --damaged-only   "), std::string::npos) << help.out;
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

#ifndef _WIN32
// The crontab line of the README's nightly job, its folders replaced by the scratch folder's,
// run by sh with the programs in PATH: it repairs the damaged table alone, copies its files
// alone, and leaves a report that a JSON parser reads as every table clean.
TEST_F(DamagedOnlyTest, TheNightlyCronJob) {
  const std::string readme = file_text(std::string(PV_SOURCE_DIR) + "/README.md");
  const size_t block = readme.find("```crontab\n");
  ASSERT_NE(block, std::string::npos);
  const size_t from = block + std::string("```crontab\n").size();
  std::string line = readme.substr(from, readme.find('\n', from) - from);
  // The command: what follows the five time fields.
  size_t at = 0;
  for (int field = 0; field < 5; ++field) at = line.find(' ', at) + 1;
  std::string command = line.substr(at);
  const std::string folder = clean_demo("pranvel");
  for (const auto& [from_path, to_path] :
       {std::pair<std::string, std::string>{"/srv/pranvel-cadangan", dir_ + "/cadangan"},
        {"/srv/pranvel", folder}}) {
    const size_t where = command.find(from_path);
    ASSERT_NE(where, std::string::npos) << command;
    command.replace(where, from_path.size(), to_path);
  }
  patch(folder + "/pelgn.dat", [](Bytes& b) { put32(&b[kHdrActiveCount], 10); });
  const Snapshot before = files_in(folder);
  Env settings = env();
  settings.emplace_back("PATH", pvtest::program_dir() + ":" + std::getenv("PATH"));
  const Ran r = run_path(dir_, "/bin/sh", "sh", {"-c", command}, settings);
  EXPECT_EQ(r.status, 0) << r.out << r.err << file_text(folder + "/perawatan.log");
  const Snapshot after = files_in(folder);
  for (const Table& t : kDemo) {
    if (t.name != "pelgn") {
      EXPECT_EQ(of_table(after, t.name), of_table(before, t.name)) << t.name;
    }
  }
  EXPECT_NE(file_text(folder + "/perawatan.log").find("Tabel pelgn rusak, diperbaiki: "),
            std::string::npos);
  std::vector<std::string> copied;
  for (const fs::directory_entry& run_folder : fs::directory_iterator(dir_ + "/cadangan")) {
    for (const fs::directory_entry& e : fs::directory_iterator(run_folder)) {
      copied.push_back(e.path().filename().string());
    }
  }
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"pelgn.dat", "pelgn.idx"}));
  const Ran summary = run_path(
      folder, "python3", "python3",
      {"-c",
       "import json; d = json.load(open('pvcheck.json')); "
       "print(d['exit_status'], d['summary'], [t['status'] for t in d['tables']].count('clean'))"});
  EXPECT_EQ(summary.out, "0 {'tables': 9, 'clean': 9, 'damaged': 0, 'not_checked': 0} 9\n")
      << summary.err;
}
#endif

}  // namespace
}  // namespace e2e
