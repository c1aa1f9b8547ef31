// The installer as its users run it: the built program in an installation folder below a
// temporary drive C (on Windows the real one), with stand-ins for the application's conversion
// and parameter programs that record how they were called.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/testing.h"
#include "tests/line_ends.h"
#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

const char* const kRunTimeFiles[] = {
    "qt-mt336.dll",
    "msvcm80.dll",
    "msvcp80.dll",
    "msvcr80.dll",
    "microsoft.vc80.crt.manifest",
    "pvrun.exe",
    "pvrun.exe.manifest",
    "pvpar.exe",
    "pvpar.exe.manifest",
    "pvgen.exe",
    "pvgen.exe.manifest",
    "pvindex.exe",
    "pvindex.exe.manifest",
    "pvubhver.exe",
    "pvubhver.exe.manifest",
    "vi.bat",
    "grep.exe",
};

const char* const kDesktop = "c:\\users\\tester\\Desktop";

// The built program: below PV_BIN when the test runner names the programs' folder, else
// where the build put it.
std::string program() {
  const char* bin = std::getenv("PV_BIN");
  if (bin != nullptr && *bin != '\0') return std::string(bin) + "/pvsetup" PV_EXE_SUFFIX;
  return PV_SETUP_PROGRAM;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

// What the installer writes before it looks at the folders: the run-time copies from bin
// and the shortcut copies.
std::string copies_from_bin(const std::string& desktop = kDesktop, bool pranvel_lnk = true,
                            bool pvindex_lnk = true) {
  std::string s;
  for (const char* f : kRunTimeFiles) s += std::string("copy from ") + f + " ke c:\\pranvel\n";
  if (pranvel_lnk) s += "copy from pranvel.lnk ke " + desktop + "\n";
  if (pvindex_lnk) s += "copy from pvindex.lnk ke " + desktop + "\n";
  return s;
}

std::string structure_copy(const std::string& from, const std::string& to) {
  std::string s;
  for (const char* f : {"posting.str", "scrdef.str", "abc.str", "abck.str"}) {
    s += "copy from " + from + "/" + f + " ke " + to + "\n";
  }
  return s;
}

// The version leads, so that it falls in the words that the comparison adds up.
std::string structure_text(const std::string& name, const std::string& version) {
  return version + ": " + name;
}

const char* const kChecking = "\nSedang memeriksa apakah struktur file berubah...";
const char* const kUnchanged = "\nStruktur database tidak berubah, instalasi selesai\n";
const char* const kChanged = "\nStruktur database berubah, memperbaiki data...\n";
const char* const kConversionFailed =
    "Ubah Struktur database gagal, matikan dulu semua run, kemudian ulang lagi\n";
const char* const kRunsPvpar = "\nSedang menjalankan c:\\pranvel\\bin\\pvpar all...";
const char* const kDone = "\nInstalasi selesai\n";
const char* const kBackupFailed =
    "Pencadangan struktur lama ke strlama gagal, struktur baru tidak dipasang\n";

// The closing line of a run in which steps failed.
std::string failed_steps(int count) {
  return "\n" + std::to_string(count) + " langkah gagal\n";
}

// Every entry below a folder with what it holds: a file's bytes, a link's target.
std::map<std::string, std::string> tree(const fs::path& top) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    std::string rel = fs::relative(e.path(), top).string();
    if (e.is_symlink()) {
      entries[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[rel] = "(folder)";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      entries[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

// Gives a file or folder (no link is in the tree) to the user and group of that number, with
// the permission bits.
bool hand_over(const std::string& path, unsigned id, unsigned mode) {
  const int fd = open_read_only(path);
  if (fd < 0) return false;
  const bool given = give_ownership(fd, {true, id, id, mode});
  close_handle(fd);
  return given;
}

#ifdef _WIN32
// On Windows the installer works in the real drive C. The tests make its installation folder
// and the tester's profile there, and remove them before and after; this file says that what
// stands there is theirs and not an installation in use.
const char* const kDriveMark = "C:/pvsetup_test.mark";
#endif

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pvtest::make_scratch_folder("pvsetup");
#ifdef _WIN32
    drive_ = "C:";
    inst_ = "C:\\pranvel";
    if ((fs::exists(inst_) || fs::exists(drive_ + "/users/tester")) && !fs::exists(kDriveMark)) {
      GTEST_SKIP() << "c:\\pranvel or c:\\users\\tester is there and not this test's";
    }
    std::ofstream(kDriveMark) << "c:\\pranvel and c:\\users\\tester belong to setup_test\n";
    owns_drive_ = true;
    clean_drive();
#else
    drive_ = root_ + "/c";
    inst_ = drive_ + "/pranvel";
#endif
    log_ = root_ + "/standins.log";
    fs::create_directories(drive_ + "/users/tester/Desktop");
    fs::create_directories(root_ + "/home");
    put_release();
  }
  void TearDown() override {
    fs::remove_all(root_);
    if (owns_drive_) {
      clean_drive();
#ifdef _WIN32
      fs::remove(kDriveMark);
#endif
      owns_drive_ = false;
    }
  }
  // The folders that the tests make in the real drive C.
  void clean_drive() {
    fs::remove_all(inst_);
    fs::remove_all(drive_ + "/users/tester");
  }
  // The installation folder as the programs that the installer starts see it.
  std::string here() const {
    return fs::path(inst_).make_preferred().string();
  }

  // Files below the installation folder.
  void put(const std::string& rel, const std::string& text, unsigned mode = 0644) {
    fs::path p = fs::path(inst_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, static_cast<fs::perms>(mode));
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(fs::path(inst_) / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool there(const std::string& rel) const {
    return fs::exists(fs::path(inst_) / rel);
  }
  std::vector<std::string> names(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(inst_) / rel)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string desktop(const std::string& name) const {
    std::ifstream in(drive_ + "/users/tester/Desktop/" + name, std::ios::binary);
    if (!in) return "(none)";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string standins() const {
    std::ifstream in(log_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The release as it arrives: bin with the run-time files, the shortcuts and the two
  // stand-ins; the new program, form and key folders; the new structure files.
  void put_release() {
    for (const char* f : kRunTimeFiles) put(std::string("bin/") + f, structure_text(f, "v2"));
    // The stand-in knows by its name which program it stands for.
    for (const char* standin : {"bin/pvubhver.exe", "bin/pvpar.exe"}) {
      fs::copy_file(PV_SETUP_STANDIN, fs::path(inst_) / standin,
                    fs::copy_options::overwrite_existing);
    }
    put("bin/pranvel.lnk", "pranvel shortcut v2");
    put("bin/pvindex.lnk", "pvindex shortcut v2");
    put("prgbaru/scr000", "program v2");
    put("frmbaru/scr001.frm", "form v2");
    put("keybaru/key.idx", "key v2");
    put_structure("strbaru", "v2");
  }
  void put_structure(const std::string& dir, const std::string& version) {
    for (const char* f : {"posting.str", "scrdef.str", "abc.str", "abck.str"}) {
      put(dir + "/" + f, structure_text(f, version));
    }
  }
  // An installation in use, with the structure files of the release.
  void put_installed() {
    put("prg/scr000", "program v1");
    put("prg/old.prg", "only in v1");
    put("frm/scr001.frm", "form v1");
    put("key/key.idx", "key v1");
    put_structure(".", "v2");
  }

  Outcome run(const std::map<std::string, std::optional<std::string>>& changes = {},
              bool unprivileged = false, const std::vector<std::string>& arguments = {}) {
    std::map<std::string, std::optional<std::string>> env = {
        {"USERPROFILE", "c:\\users\\tester"},
        {"PV_STANDIN_LOG", log_},
    };
#ifndef _WIN32
    env["PATH"] = "/usr/bin:/bin";
    env["HOME"] = root_ + "/home";
    env["PRANVEL_DRIVE_C"] = drive_;
#endif
    for (const auto& [k, v] : changes) env[k] = v;
    // The sanitizers' settings and the rest of this environment are inherited.
    ProgramSetup setup;
    setup.folder = inst_;
    for (const auto& [k, v] : env) {
      if (v) {
        setup.settings.emplace_back(k, *v);
      } else {
        setup.removed.push_back(k);
      }
    }
    std::vector<std::string> args = {program()};
    if (unprivileged) {
      args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program()};
    }
    args.insert(args.end(), arguments.begin(), arguments.end());
    const auto start = std::chrono::steady_clock::now();
    const ProgramEnd end = run_and_capture(args, setup);
    Outcome o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.status = !end.started ? 121 : end.signal != 0 ? -1 : end.status;
    o.out = end.out;
    o.err = end.err;
    return o;
  }

  void expect_release_in_use() const {
    for (const char* f : kRunTimeFiles) EXPECT_EQ(read(f), read(std::string("bin/") + f)) << f;
    EXPECT_EQ(read("prg/scr000"), "program v2");
    EXPECT_FALSE(there("prg/old.prg"));
    EXPECT_EQ(read("frm/scr001.frm"), "form v2");
    EXPECT_EQ(read("key/key.idx"), "key v2");
    for (const char* gone : {"prgbaru", "frmbaru", "keybaru"}) EXPECT_FALSE(there(gone)) << gone;
  }

  std::string root_, drive_, inst_, log_;
  bool owns_drive_ = false;
};

TEST_F(Installer, FirstInstallationPutsEverythingInPlace) {
  Outcome o = run();
  EXPECT_EQ(o.out, pvtest::as_output(copies_from_bin() + structure_copy("strbaru", ".") +
                                     kRunsPvpar + kDone));
  EXPECT_EQ(o.status, 0);
  EXPECT_GE(o.seconds, 2.0);  // the final pause
  expect_release_in_use();
  EXPECT_EQ(desktop("pranvel.lnk"), "pranvel shortcut v2");
  EXPECT_EQ(desktop("pvindex.lnk"), "pvindex shortcut v2");
  for (const char* f : {"posting.str", "scrdef.str", "abc.str", "abck.str"}) {
    EXPECT_EQ(read(f), structure_text(f, "v2")) << f;
  }
  EXPECT_FALSE(there("strlama"));
  EXPECT_EQ(standins(), "pvpar -zzz all in " + here() + "\n");
}

TEST_F(Installer, FirstInstallationRemovesNoFolder) {
  put("prg/mine", "a folder of the user's");
  Outcome o = run();
  EXPECT_EQ(o.out, pvtest::as_output(
                       copies_from_bin() + "Gagal mengganti nama direktori prgbaru menjadi prg\n" +
                       structure_copy("strbaru", ".") + kRunsPvpar + kDone + failed_steps(1)));
  EXPECT_EQ(o.status, 1);
  // The rename never replaces what is there: the new programs keep their release name, and
  // the run does not end as a success.
  EXPECT_EQ(names("prg"), std::vector<std::string>{"mine"});
  EXPECT_EQ(read("prgbaru/scr000"), "program v2");
  EXPECT_EQ(read("frm/scr001.frm"), "form v2");
}

// Which structure changes count: three-letter names and posting.str, by word sum.
TEST_F(Installer, UpdateConvertsOnlyWhenAComparedStructureFileChanged) {
  struct Case {
    const char* what;
    const char* file;     // the installed file that differs from the release's, if any
    const char* content;  // its content then; null: it is missing
    bool changed;
    const char* release_name = nullptr;  // the file's name in the release, when another case
  } cases[] = {
      {"identical", nullptr, nullptr, false},
      {"only scrdef.str", "scrdef.str", "v1: scrdef.str", false},
      {"only a ???k.str", "abck.str", "v1: abck.str", false},
      {"a three-letter table", "abc.str", "v1: abc.str", true},
      {"the dictionary", "posting.str", "v1: posting.str", true},
      {"the dictionary in upper case", "posting.str", "v1: posting.str", true, "POSTING.STR"},
      {"a table in upper case", "abc.str", "v1: abc.str", true, "Abc.Str"},
      {"only in the tail shorter than a word", "abc.str", "v2: abc.sTR", false},
      {"missing in use", "abc.str", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    put_installed();
    if (c.file != nullptr && c.content != nullptr) put(c.file, c.content);
    if (c.file != nullptr && c.content == nullptr) fs::remove(fs::path(inst_) / c.file);
    if (c.release_name != nullptr) {
      fs::rename(fs::path(inst_) / "strbaru" / c.file,
                 fs::path(inst_) / "strbaru" / c.release_name);
    }
    std::string before_scrdef = read("scrdef.str");
    std::string before_abck = read("abck.str");
    std::string before_abc = c.content != nullptr || c.file == nullptr ? read("abc.str") : "";

    Outcome o = run();
    EXPECT_EQ(o.status, 0);
    expect_release_in_use();
    if (!c.changed) {
      EXPECT_EQ(o.out,
                pvtest::as_output(copies_from_bin() + kChecking + kUnchanged + kRunsPvpar + kDone));
      // Unchanged: the release's structure files are not copied into place.
      EXPECT_EQ(read("scrdef.str"), before_scrdef);
      EXPECT_EQ(read("abck.str"), before_abck);
      EXPECT_EQ(read("abc.str"), before_abc);
      EXPECT_FALSE(there("strlama"));
      EXPECT_EQ(standins(), "pvpar -zzz all in " + here() + "\n");
      continue;
    }
    std::string previous;
    if (c.content != nullptr) {
      previous = structure_copy(".", "strlama");
    } else {
      previous =
          "copy from ./posting.str ke strlama\ncopy from ./scrdef.str ke strlama\n"
          "copy from ./abck.str ke strlama\n";
    }
    EXPECT_EQ(o.out, pvtest::as_output(copies_from_bin() + kChecking + kChanged + previous +
                                       structure_copy("strbaru", ".") + kRunsPvpar + kDone));
    for (const char* f : {"posting.str", "scrdef.str", "abc.str", "abck.str"}) {
      EXPECT_EQ(read(f), structure_text(f, "v2")) << f;
    }
    EXPECT_EQ(read(std::string("strlama/") + c.file), c.content != nullptr ? c.content : "");
    // The conversion finds the new structure in place and the previous one in strlama.
    std::string abc_before = c.content == nullptr ? "" : read("strlama/abc.str");
    EXPECT_EQ(standins(), "pvubhver -a\nin place: v2: abc.str\nin strlama: " + abc_before +
                              "\npvpar -zzz all in " + inst_ + "\n");
  }
}

// Where the installer would mix two folders or leave a changed structure unconverted, it stops
// before it touches anything, says why on standard error, and ends with 1: started outside the
// installation folder (its bin folder of another release, say), or asked to update a structure
// without the program that converts it.
TEST_F(Installer, StopsBeforeAnythingWhereItCannotFinish) {
  struct Case {
    const char* what;
    std::string folder;  // where it is started, below the installation folder's parent
    bool without_conversion;
    std::string err;
  };
  const Case cases[] = {
      {"another folder", "elsewhere", false,
       "pvsetup harus dijalankan di direktori instalasi c:\\pranvel (sekarang di "},
      {"its own bin folder", "pranvel/bin", false,
       "pvsetup harus dijalankan di direktori instalasi c:\\pranvel (sekarang di "},
      {"no conversion program", "pranvel", true,
       "Program bin\\pvubhver tidak ada: struktur database berubah dan harus diubah dengan "
       "program itu; tidak ada yang diubah\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    put_installed();
    put_structure(".", "v1");
    if (c.without_conversion) fs::remove(fs::path(inst_) / "bin/pvubhver.exe");
    const std::string outside = fs::path(inst_ + "/../elsewhere").lexically_normal().string();
    fs::create_directories(outside);
    const auto before = tree(inst_);
    const std::string inst = inst_;
    inst_ = fs::path(inst + "/../" + c.folder).lexically_normal().string();
    Outcome o = run();
    inst_ = inst;
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind(pvtest::as_output(c.err), 0), 0u) << o.err;
    EXPECT_EQ(tree(inst_), before);
    EXPECT_EQ(standins(), "");
    fs::remove_all(outside);
  }
}

TEST_F(Installer, FailedConversionPutsThePreviousStructureBack) {
  put_installed();
  put_structure(".", "v1");
  put("strlama/abc.str", "stale");  // left from an earlier update
  put("strlama/notes.txt", "kept");
  const std::string ended = root_ + "/ended";
  Outcome o = run({{"PV_UBHVER_STATUS", "1"}, {"PV_STANDIN_ENDED", ended}});
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_EQ(o.out, pvtest::as_output(
                       copies_from_bin() + kChecking + kChanged + structure_copy(".", "strlama") +
                       structure_copy("strbaru", ".") + structure_copy("strlama", ".") +
                       kConversionFailed + failed_steps(1)));
  // No final pause after the failed conversion.
  std::ifstream ended_at(ended);
  long long conversion_ended = 0;
  ASSERT_TRUE(ended_at >> conversion_ended);
  EXPECT_LT(now - conversion_ended, 2000);
  // 255 on both systems: a Windows batch file takes it for a failure, as it would not -1.
  EXPECT_EQ(o.status, 255);
#ifndef _WIN32
  EXPECT_LT(o.seconds, 2.0);  // no final pause
#endif
  for (const char* f : {"posting.str", "scrdef.str", "abc.str", "abck.str"}) {
    EXPECT_EQ(read(f), structure_text(f, "v1")) << f;
    EXPECT_EQ(read(std::string("strlama/") + f), structure_text(f, "v1")) << f;
  }
  EXPECT_EQ(read("strlama/notes.txt"), "kept");
  // The program, form and key folders already belong to the new release.
  expect_release_in_use();
  EXPECT_EQ(standins(), "pvubhver -a\nin place: v2: abc.str\nin strlama: v1: abc.str\n");
}

TEST_F(Installer, UpperCaseStructureNamesArriveInLowerCase) {
  fs::remove_all(fs::path(inst_) / "strbaru");
  put("strbaru/POSTING.STR", "posting");
  put("strbaru/ScrDef.Str", "scrdef");
  put("strbaru/ABC.STR", "abc");
  put("strbaru/Xyzk.STR", "xyzk");
  Outcome o = run();
  EXPECT_EQ(o.out, pvtest::as_output(copies_from_bin() +
                                     "copy from strbaru/posting.str ke .\n"
                                     "copy from strbaru/scrdef.str ke .\n"
                                     "copy from strbaru/abc.str ke .\n"
                                     "copy from strbaru/xyzk.str ke .\n" +
                                     kRunsPvpar + kDone));
  std::vector<std::string> in_use = names(".");
  std::vector<std::string> structure;
  std::copy_if(in_use.begin(), in_use.end(), std::back_inserter(structure), [](const auto& n) {
    return n.size() > 4 && (n.ends_with(".str") || n.ends_with(".STR") || n.ends_with(".Str"));
  });
  EXPECT_EQ(structure,
            (std::vector<std::string>{"abc.str", "posting.str", "scrdef.str", "xyzk.str"}));
  EXPECT_EQ(read("abc.str"), "abc");
  EXPECT_EQ(read("xyzk.str"), "xyzk");
  EXPECT_EQ(read("posting.str"), "posting");
}

TEST_F(Installer, ParameterProgramRunsOnlyWithoutTheLastForm) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "scr999.frm present" : "scr999.frm missing");
    TearDown();
    SetUp();
    put_installed();
    if (present) put("frmbaru/scr999.frm", "form 999");
    Outcome o = run();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, pvtest::as_output(copies_from_bin() + kChecking + kUnchanged +
                                       (present ? "" : kRunsPvpar) + kDone));
    EXPECT_EQ(standins(), present ? "" : "pvpar -zzz all in " + here() + "\n");
  }
}

TEST_F(Installer, ShortcutsAlreadyOnTheDesktop) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> before;
    bool copies_pranvel, copies_pvindex;
    std::map<std::string, std::string> after;
  } cases[] = {
      {"pranvel.lnk kept, pvindex.lnk replaced",
       {{"pranvel.lnk", "mine"}, {"pvindex.lnk", "old"}},
       false,
       true,
       {{"pranvel.lnk", "mine"}, {"pvindex.lnk", "pvindex shortcut v2"}}},
      {"a name in another case is the same shortcut",
       {{"PRANVEL.LNK", "mine"}},
       false,
       true,
       {{"PRANVEL.LNK", "mine"},
#ifdef _WIN32
        {"pranvel.lnk", "mine"},  // the same file: Windows finds names in any case
#else
        {"pranvel.lnk", "(none)"},
#endif
        {"pvindex.lnk", "pvindex shortcut v2"}}},
      {"pvyindex.lnk keeps pvindex.lnk away",
       {{"pvyindex.lnk", "y"}},
       true,
       false,
       {{"pranvel.lnk", "pranvel shortcut v2"}, {"pvindex.lnk", "(none)"}, {"pvyindex.lnk", "y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    for (const auto& [name, text] : c.before) {
      std::ofstream(drive_ + "/users/tester/Desktop/" + name) << text;
    }
    Outcome o = run();
    EXPECT_EQ(o.out,
              pvtest::as_output(copies_from_bin(kDesktop, c.copies_pranvel, c.copies_pvindex) +
                                structure_copy("strbaru", ".") + kRunsPvpar + kDone));
    for (const auto& [name, text] : c.after) EXPECT_EQ(desktop(name), text) << name;
  }
}

TEST_F(Installer, ReleaseWithoutANewFolderKeepsTheOldOne) {
  put_installed();
  fs::remove_all(fs::path(inst_) / "prgbaru");
  Outcome o = run();
  EXPECT_EQ(o.out, pvtest::as_output(
                       "tidak ada direktori prgbaru\n" + copies_from_bin() +
                       "tidak ada direktori prgbaru, direktori prg yang lama tidak dihapus\n" +
                       kChecking + kUnchanged + kRunsPvpar + kDone));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(read("prg/scr000"), "program v1");
  EXPECT_EQ(read("prg/old.prg"), "only in v1");
  EXPECT_EQ(read("frm/scr001.frm"), "form v2");
  EXPECT_EQ(read("key/key.idx"), "key v2");
}

TEST_F(Installer, WithoutAUserProfileTheShortcutsGoBelowTheInstallation) {
  for (std::optional<std::string> profile :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(profile ? "USERPROFILE empty" : "USERPROFILE unset");
    TearDown();
    SetUp();
    fs::create_directories(fs::path(inst_) / "Desktop");
    Outcome o = run({{"USERPROFILE", profile}});
    EXPECT_EQ(o.out, pvtest::as_output(copies_from_bin("c:\\pranvel\\Desktop") +
                                       structure_copy("strbaru", ".") + kRunsPvpar + kDone));
    EXPECT_EQ(read("Desktop/pranvel.lnk"), "pranvel shortcut v2");
    EXPECT_EQ(read("Desktop/pvindex.lnk"), "pvindex shortcut v2");
  }
}

TEST_F(Installer, FailedCopiesAreReportedAndTheInstallerGoesOn) {
  fs::remove(fs::path(inst_) / "bin/grep.exe");
  fs::remove_all(drive_ + "/users/tester/Desktop");
  Outcome o = run();
  std::string expected = copies_from_bin();
  auto after = [&](const std::string& line, const std::string& report) {
    size_t at = expected.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    expected.insert(at + line.size(), report);
  };
  after("copy from grep.exe ke c:\\pranvel\n",
        "Gagal mengopi dari grep.exe ke c:\\pranvel\\grep.exe, err=2\n");
  after("copy from pranvel.lnk ke c:\\users\\tester\\Desktop\n",
        "Gagal mengopi dari pranvel.lnk ke c:\\users\\tester\\Desktop\\pranvel.lnk, err=3\n");
  after("copy from pvindex.lnk ke c:\\users\\tester\\Desktop\n",
        "Gagal mengopi dari pvindex.lnk ke c:\\users\\tester\\Desktop\\pvindex.lnk, err=3\n");
  EXPECT_EQ(o.out, pvtest::as_output(expected + structure_copy("strbaru", ".") + kRunsPvpar +
                                     kDone + failed_steps(3)));
  EXPECT_EQ(o.status, 1);
  EXPECT_FALSE(there("grep.exe"));
  expect_release_in_use();
}

TEST_F(Installer, ReleaseWithoutBinStaysInTheInstallationFolder) {
  put_installed();
  fs::remove_all(fs::path(inst_) / "bin");
  Outcome o = run();
  std::string expected = "Gagal masuk ke direktori bin\n";
  for (const char* f : kRunTimeFiles) {
    expected += std::string("copy from ") + f + " ke c:\\pranvel\n" + "Gagal mengopi dari " + f +
                " ke c:\\pranvel\\" + f + ", err=2\n";
  }
  for (const char* lnk : {"pranvel.lnk", "pvindex.lnk"}) {
    expected += std::string("copy from ") + lnk + " ke " + kDesktop + "\nGagal mengopi dari " +
                lnk + " ke " + kDesktop + "\\" + lnk + ", err=2\n";
  }
  // The folders are still replaced in the installation folder, not in the one above it.
  EXPECT_EQ(o.out, pvtest::as_output(expected + kChecking + kUnchanged + kRunsPvpar + kDone +
                                     failed_steps(20)));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(read("prg/scr000"), "program v2");
  EXPECT_FALSE(there("prgbaru"));
  EXPECT_EQ(standins(), "");
}

TEST_F(Installer, CopyRefusedByPermissionsIsReportedWithItsCode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no owner and group for this test to hand over";
#endif
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is missing";
  if (!running_as_superuser()) {
    GTEST_SKIP() << "needs root to hand the tree to an unprivileged user";
  }
  // Everything belongs to the unprivileged user but the desktop, which it may not write.
  fs::permissions(root_, static_cast<fs::perms>(0755));
  if (!hand_over(root_, 65534, 0755)) GTEST_SKIP() << "cannot hand over the tree";
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    const unsigned mode = static_cast<unsigned>(e.symlink_status().permissions() & fs::perms::mask);
    if (!hand_over(e.path().string(), 65534, mode)) GTEST_SKIP() << "cannot hand over the tree";
  }
  std::string desk = drive_ + "/users/tester/Desktop";
  if (!hand_over(desk, 0, 0555)) GTEST_SKIP();
  if (!fs::exists(program())) GTEST_SKIP() << "no program";
  Outcome o = run({}, true);
  if (o.status == 121) GTEST_SKIP() << "the unprivileged user cannot run the program here";
  std::string expected = copies_from_bin();
  for (const char* lnk : {"pranvel.lnk", "pvindex.lnk"}) {
    std::string line = std::string("copy from ") + lnk + " ke c:\\users\\tester\\Desktop\n";
    expected.insert(expected.find(line) + line.size(), std::string("Gagal mengopi dari ") + lnk +
                                                           " ke c:\\users\\tester\\Desktop\\" +
                                                           lnk + ", err=5\n");
  }
  EXPECT_EQ(o.out, pvtest::as_output(expected + structure_copy("strbaru", ".") + kRunsPvpar +
                                     kDone + failed_steps(2)));
  EXPECT_EQ(o.status, 1);
  expect_release_in_use();
  EXPECT_EQ(standins(), "pvpar -zzz all in " + here() + "\n");
}

// bin may be a link to a release folder elsewhere: the installer comes back to the
// installation folder, not to the folder above the link's target.
TEST_F(Installer, BinLinkedToAnotherFolderLeavesThatFolderAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows build makes no symbolic links";
#endif
  put_installed();
  // The folder above the target is another installation, with a release waiting in it.
  const fs::path other = drive_ + "/other";
  fs::create_directories(other);
  fs::rename(fs::path(inst_) / "bin", other / "bin");
  fs::create_directory_symlink(other / "bin", fs::path(inst_) / "bin");
  for (const char* dir : {"prg", "frm", "key", "prgbaru", "frmbaru", "keybaru", "strbaru"}) {
    fs::create_directories(other / dir);
    std::ofstream(other / dir / "file") << dir << " of the other installation";
  }
  std::ofstream(other / "posting.str") << "the other installation's dictionary";
  const auto before = tree(other);

  Outcome o = run();
  EXPECT_EQ(o.out,
            pvtest::as_output(copies_from_bin() + kChecking + kUnchanged + kRunsPvpar + kDone));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(tree(other), before);
  expect_release_in_use();
  EXPECT_EQ(standins(), "pvpar -zzz all in " + here() + "\n");
}

// A structure update whose copy of the structure in use into strlama fails stops before the
// new structure files replace the old ones; the folders renamed before stay renamed.
TEST_F(Installer, FailedBackupOfTheStructureStopsTheUpdate) {
  struct Case {
    const char* what;
    const char* in_the_way;  // a file or folder that keeps the backup from being made
    bool folder;
    std::string backup;  // what the backup writes
  } cases[] = {
      {"strlama is a file", "strlama", false, "Gagal membuat direktori strlama\n"},
      {"a folder holds a structure file's name in strlama", "strlama/abc.str", true,
       "copy from ./posting.str ke strlama\ncopy from ./scrdef.str ke strlama\n"
       "copy from ./abc.str ke strlama\n"
       "Gagal mengopi dari .\\abc.str ke strlama\\abc.str, err=5\n"
       "copy from ./abck.str ke strlama\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    put_installed();
    put_structure(".", "v1");
    if (c.folder) {
      fs::create_directories(fs::path(inst_) / c.in_the_way);
    } else {
      put(c.in_the_way, "in the way");
    }
    Outcome o = run();
    EXPECT_EQ(o.out, pvtest::as_output(copies_from_bin() + kChecking + kChanged + c.backup +
                                       kBackupFailed + failed_steps(1)));
    EXPECT_EQ(o.status, 1);
    for (const char* f : {"posting.str", "scrdef.str", "abc.str", "abck.str"}) {
      EXPECT_EQ(read(f), structure_text(f, "v1")) << f;
      EXPECT_EQ(read(std::string("strbaru/") + f), structure_text(f, "v2")) << f;
    }
    EXPECT_EQ(standins(), "");  // neither the conversion nor the parameter program ran
    expect_release_in_use();
  }
}

// A removal or rename that leaves the folders in the wrong state is a failed step; one that
// finds nothing to do is not.
TEST_F(Installer, FailedRemovalsAndRenamesAreCountedAndNamed) {
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& inst);
    std::string reports;  // written after the copies from bin
    int failed;
  } cases[] = {
      {"the program folder in use is a file",
       [](const fs::path& inst) {
         fs::remove_all(inst / "prg");
         std::ofstream(inst / "prg") << "a file";
       },
       "Gagal menghapus direktori prg\nGagal mengganti nama direktori prgbaru menjadi prg\n", 2},
      {"the form folder in use is gone already",
       [](const fs::path& inst) { fs::remove_all(inst / "frm"); }, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    put_installed();
    c.prepare(inst_);
    Outcome o = run();
    EXPECT_EQ(o.out,
              pvtest::as_output(copies_from_bin() + c.reports + kChecking + kUnchanged +
                                kRunsPvpar + kDone + (c.failed > 0 ? failed_steps(c.failed) : "")));
    EXPECT_EQ(o.status, c.failed > 0 ? 1 : 0);
  }
}

// Help and version are answered without touching anything; so is an unknown long option,
// which is a mistake. Other arguments are ignored.
TEST_F(Installer, HelpVersionAndUnknownLongOptions) {
  put_installed();
  // On Windows the installation is not below the test's own folder.
  const auto everything = [&] { return std::make_pair(tree(root_), tree(inst_)); };
  const auto before = everything();
  const std::string version = "pvsetup: Versi: V15.05.28 (pranvel-tools 15.05.28)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string mistake;  // the option named on standard error; empty: none
  } cases[] = {
      {{"--version"}, 0, ""},
      {{"-v"}, 0, ""},
      {{"ignored", "--version", "--bogus"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"/?"}, 0, ""},
      {{"-h", "--bogus", "--help"}, 0, ""},
      {{"--x"}, 2, "option --x tidak dikenal"},
      {{"-x"}, 2, "option -x tidak dikenal"},
      {{"--bogus", "--help"}, 2, "option --bogus tidak dikenal"},
      {{"--HELP"}, 2, "option --HELP tidak dikenal"},
      {{"--version=1"}, 2, "option --version tidak mengambil nilai"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Outcome o = run({}, false, c.args);
    EXPECT_EQ(o.status, c.status);
    if (!c.mistake.empty()) {
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err,
                pvtest::as_output("pvsetup: " + c.mistake +
                                  ". Cara memakai: pvsetup [-h | --help | -v | --version]\n"));
    } else if (c.args.front() != "ignored" && c.args.front() != "--version" &&
               c.args.front() != "-v") {
      EXPECT_EQ(o.err, "");
      EXPECT_TRUE(
          o.out.starts_with(pvtest::as_output("pvsetup V15.05.28\nCara memakai: pvsetup\n")))
          << o.out;
      for (const char* told : {"prgbaru", "strbaru", "USERPROFILE", "PRANVEL_DRIVE_", "255"}) {
        EXPECT_NE(o.out.find(told), std::string::npos) << told;
      }
    } else {
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.out, pvtest::as_output(version));
    }
    EXPECT_EQ(everything(), before);
  }
}

TEST_F(Installer, OrdinaryArgumentsAreIgnored) {
  Outcome o = run({}, false, {"help", "-", "x.PZ"});
  EXPECT_EQ(o.out, pvtest::as_output(copies_from_bin() + structure_copy("strbaru", ".") +
                                     kRunsPvpar + kDone));
  EXPECT_EQ(o.status, 0);
  expect_release_in_use();
}

}  // namespace
