// Folders named by network paths ("\\server\share\...", "//server/share/...") for dtapprbl's
// --backup, -d and -j and pvcheck's -d and -j, run as programs: such a folder is the share or
// nothing, never a folder of this machine. Linux has no network paths and refuses them;
// Windows takes them to the system, and a share that cannot be reached is a folder that cannot
// be reached.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "tests/e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Why Linux refuses a network path.
constexpr const char* kLinuxRefusal =
    "share jaringan tidak bisa dipakai langsung di Linux; pakai folder tempat share itu di-mount";

// Every name below a folder, its subfolders' included.
std::set<std::string> names_below(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(e.path(), folder).generic_string());
  }
  return names;
}

// The bytes of the tables' files in a folder.
std::vector<Bytes> table_bytes(const std::string& folder) {
  std::vector<Bytes> bytes;
  for (const std::string& table : demo_names()) {
    for (const char* ext : {".dat", ".idx"}) {
      const std::string path = folder + "/" + table + ext;
      bytes.push_back(fs::exists(path) ? read_file(path) : Bytes{});
    }
  }
  return bytes;
}

class NetworkPathTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    server_ = "pvnohost" + std::to_string(current_process_id());
  }
  void TearDown() override {
    // Where a network path would land if it were taken for a folder of this machine; a run
    // that put anything there has failed already, and it goes.
    for (const std::string& path : elsewhere()) {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
    ScratchTest::TearDown();
  }

  // The folders that a network path of the server must never become: on Linux "//server" is
  // "/server"; on Windows the server's name as a folder of drive C or of the current drive.
  std::vector<std::string> elsewhere() const {
#ifdef _WIN32
    return {"C:\\" + server_, "\\" + server_};
#else
    return {"/" + server_};
#endif
  }
  void expect_nothing_elsewhere() const {
    for (const std::string& path : elsewhere()) EXPECT_FALSE(fs::exists(path)) << path;
  }

  // The demo database after a repair, its customers' index then given bytes behind its nodes,
  // so that the next repair changes it.
  std::string damaged_demo() {
    const std::string folder = demo("db");
    EXPECT_EQ(dtapprbl({"pelgn", "barang"}, folder).status, 0);
    std::ofstream(folder + "/pelgn.idx", std::ios::binary | std::ios::app) << "not a node";
    return folder;
  }

  std::string server_;  // a server that no network has
};

// A backup folder on a share that cannot be reached: no table is touched, each says why, the
// run fails, and no copy is made anywhere.
TEST_F(NetworkPathTest, ABackupOnAShareThatCannotBeReachedTouchesNoTable) {
  const std::string folder = damaged_demo();
  struct Case {
    std::string dir;
    std::string named;  // the folder as the run names it
  } cases[] = {
      {"\\\\" + server_ + "\\share\\cadangan", "\\\\" + server_ + "\\share\\cadangan"},
#ifdef _WIN32
      {"//" + server_ + "/share/cadangan", "\\\\" + server_ + "\\share\\cadangan"},
#else
      {"//" + server_ + "/share/cadangan", "//" + server_ + "/share/cadangan"},
#endif
  };
#ifdef _WIN32
  const std::string why = " tidak bisa dibuat: No such file or directory";
#else
  const std::string why = std::string(" tidak bisa dipakai: ") + kLinuxRefusal;
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::vector<Bytes> before = table_bytes(folder);
    const std::set<std::string> names = names_below(dir_);
    const Ran r = dtapprbl({"--backup=" + c.dir, "pelgn", "barang"}, folder);
    EXPECT_EQ(r.status, 4);
    std::string tables;
    for (const std::string table : {"pelgn", "barang"}) {
      tables += "\n\nSedang me-rebuild " + table + " ...\nTabel " + table +
                " tidak diperbaiki: direktori cadangan " + c.named + why;
    }
    EXPECT_EQ(r.out, run_out(tables));
    EXPECT_TRUE(table_bytes(folder) == before) << "a table changed";
    EXPECT_EQ(names_below(dir_), names);
    expect_nothing_elsewhere();
  }
}

// A data or program folder on a network path is never a folder of this machine. Linux refuses
// it before it reads anything, dtapprbl as it refuses a data folder that it cannot enter (status
// 4), pvcheck with status 2; on Windows a share that cannot be reached has no dictionary to read.
// The databases in the starting folder and, on Linux, in a folder named like the share stay as
// they were.
TEST_F(NetworkPathTest, ADataOrProgramFolderOnANetworkPathIsNeverALocalOne) {
  demo();
  std::vector<std::string> databases = {dir_};
#ifndef _WIN32
  databases.push_back(demo("\\\\" + server_ + "\\share"));
#endif
  const std::string share = "\\\\" + server_ + "\\share";
  const std::string slashes = "//" + server_ + "/share";
  const std::string program = "\\\\" + server_ + "\\p";
  struct Case {
    std::string program;
    std::string option;
    std::string linux_refusal;  // what Linux says
    std::string windows_path;   // the posting.str that Windows cannot open
  } cases[] = {
      {"dtapprbl", "-d" + share, "Tidak bisa masuk ke direktori data " + share, share},
      {"dtapprbl", "-d" + slashes, "Tidak bisa masuk ke direktori data " + slashes, slashes},
      {"dtapprbl", "-j" + program, "Tidak bisa memakai direktori program " + program, program},
      {"pvcheck", "-d" + share, "pvcheck: Tidak bisa memakai direktori data " + share, share},
      {"pvcheck", "-d" + slashes, "pvcheck: Tidak bisa memakai direktori data " + slashes, slashes},
      {"pvcheck", "-j" + program, "pvcheck: Tidak bisa memakai direktori program " + program,
       program},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.option);
    std::vector<std::vector<Bytes>> before;
    for (const std::string& db : databases) before.push_back(table_bytes(db));
    const std::set<std::string> names = names_below(dir_);
    Ran r = run(dir_, c.program, {c.option, "all"}, env());
    r.out = masked(r.out);
    if (c.program == "pvcheck") {
      EXPECT_EQ(r.status, 2);
#ifdef _WIN32
      EXPECT_EQ(r.out, pvtest::as_output("pvcheck: Tidak bisa membuka " + c.windows_path +
                                         "/posting.str: No such file or directory\n"));
#else
      EXPECT_EQ(r.out,
                c.linux_refusal + ": " + kLinuxRefusal + "; tidak ada tabel yang diperiksa\n");
#endif
    } else {
#ifdef _WIN32
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.out, pvtest::as_output("\ndtapprbl: versi: V15.05.28\n<date>\npst_restore: Tidak "
                                         "bisa membuka " +
                                         c.windows_path + "/posting.str\n"));
#else
      EXPECT_EQ(r.status, 4);
      const std::string report = "\n" + c.linux_refusal + ": " + kLinuxRefusal;
      EXPECT_EQ(r.out, run_out(report));
      EXPECT_EQ(log(), run_log(report));
#endif
    }
    for (std::size_t i = 0; i < databases.size(); ++i) {
      EXPECT_TRUE(table_bytes(databases[i]) == before[i]) << databases[i] << " changed";
    }
    // Only the run's own files in the starting folder: its log, its report, the guard's files.
    std::set<std::string> added;
    for (const std::string& name : names_below(dir_)) {
      if (!names.contains(name)) added.insert(name);
    }
    for (const char* own : {"pvindex.out", "pvcheck.out", ".LOCK", ".LOCK_SHM"}) added.erase(own);
    EXPECT_TRUE(added.empty()) << *added.begin();
    expect_nothing_elsewhere();
  }
}

}  // namespace
}  // namespace e2e
