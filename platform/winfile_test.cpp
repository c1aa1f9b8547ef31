/*
 * Tests the win file layer against a scratch folder: pattern matching on its own, then case-blind
 * lookups, copies with their error codes and permission bits, directory searches and Sleep. The
 * WinFile fixture makes the folder and, on Linux, points drive C at it. Its helpers write, read
 * and list the folder by its real path, while the calls under test get Windows-style paths from
 * w(). Expectations that differ by platform sit behind _WIN32.
 */
#include "platform/winfile.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using namespace win;

// A scratch folder that is also drive C on Linux, removed at the end.
class WinFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pvtest::make_scratch_folder("pvwinfile");
#ifndef _WIN32
    setenv("PRANVEL_DRIVE_C", root_.c_str(), 1);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    unsetenv("PRANVEL_DRIVE_C");
#endif
    // Removes the folder with everything the test left in it.
    fs::remove_all(root_);
  }
  // The Windows path of a place in the scratch folder: under drive C on Linux, the real
  // folder on Windows.
  std::string w(const std::string& rel) const {
#ifdef _WIN32
    return root_ + "\\" + rel;
#else
    // The path is mapped through PRANVEL_DRIVE_C, so it names the same place as root_ + "/" + rel.
    return "c:\\" + rel;
#endif
  }
  void put(const std::string& rel, const std::string& text) {
    // Missing parent folders are made first; binary mode writes the text's bytes unchanged.
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    // The whole file as bytes; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> names(const std::string& rel) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ + "/" + rel)) {
      out.push_back(e.path().filename().string());
    }
    // directory_iterator gives no set order; sorting makes the lists comparable, byte order
    // putting capitals first.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string root_;
};

#ifdef _WIN32
// Used only to compare names case-blind when sorting Windows search results.
std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
#endif

TEST(Patterns, QuestionMarkIsOneCharacterStarAnyRunCaseIgnored) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"???.str", "abc.str", true},
      {"???.str", "ABC.STR", true},
      {"???.str", "ab.str", false},
      {"???.str", "abcd.str", false},
      {"???k.str", "abck.str", true},
      {"???k.str", "ABCK.Str", true},
      {"???k.str", "abc.str", false},
      {"*.str", "posting.str", true},
      {"*.str", "posting.str.bak", false},
      {"*.str", ".str", true},
      {"*k.*", "abck.str", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*.*", "noextension", true},
      {"*", "", true},
      {"?", "", false},
  };
  // Each failure prints its pattern and name, so the failing case can be told apart.
  for (const Case& c : cases) {
    EXPECT_EQ(match_pattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST_F(WinFile, LookupsFindANameThatDiffersOnlyInCase) {
  put("Pranvel/StrBaru/ABC.Str", "x");
  put("Pranvel/posting.str", "exact");
#ifndef _WIN32
  // Two names differing only in case, to show that the exact one is opened.
  put("Pranvel/POSTING.STR", "other");  // Linux holds both names; Windows cannot
#endif
  EXPECT_TRUE(exists_nocase(w("pranvel\\strbaru\\abc.str").c_str()));
  EXPECT_TRUE(exists_nocase(w("PRANVEL\\STRBARU\\ABC.STR").c_str()));
  EXPECT_TRUE(directory_exists_nocase(w("PRANVEL\\strbaru").c_str()));
  // A file of that name is not a directory.
  EXPECT_FALSE(directory_exists_nocase(w("pranvel\\strbaru\\abc.str").c_str()));
  EXPECT_FALSE(exists_nocase(w("pranvel\\strbaru\\abd.str").c_str()));
#ifdef _WIN32
  // The file system finds every case itself: the path stays as it is.
  EXPECT_EQ(local_path_nocase(w("pranvel\\strbaru\\abc.str")), w("pranvel\\strbaru\\abc.str"));
  EXPECT_EQ(resolve_path_nocase(root_ + "/pranvel"), root_ + "/pranvel");
#else
  EXPECT_EQ(local_path_nocase(w("pranvel\\strbaru\\abc.str")), root_ + "/Pranvel/StrBaru/ABC.Str");
  // A component matching nothing keeps its given case, and so does every component after it.
  EXPECT_EQ(local_path_nocase(w("pranvel\\nothere\\abc.str")), root_ + "/Pranvel/nothere/abc.str");
#endif
  // An exact name wins over one that differs only in case.
  ReadOnlyFile exact(w("pranvel\\posting.str").c_str());
  // Asserted, since reading a file that did not open would prove nothing.
  ASSERT_TRUE(exact.is_open());
  // Eight zeroed bytes: the five read leave a terminating zero, so std::string(buf) stops at
  // "exact".
  char buf[8] = {};
  EXPECT_EQ(exact.read(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf), "exact");
  // The temporary closes its file at the end of the statement.
  EXPECT_FALSE(ReadOnlyFile(w("pranvel\\missing.str").c_str()).is_open());
}

TEST_F(WinFile, CopyReplacesTheTargetAndKeepsThePermissionBits) {
  put("src/Prog.EXE", "new program");
#ifndef _WIN32
  // Unusual bits, so that a copy falling back to defaults would show.
  chmod((root_ + "/src/Prog.EXE").c_str(), 0751);
#endif
  // The old content is longer, so a copy that overwrote without truncating would leave its tail
  // behind.
  put("dst/prog.exe", "old program, longer than the new one");
  // The target is named in capitals, yet must replace the existing lower-case file.
  ASSERT_EQ(CopyFileA(w("src\\prog.exe").c_str(), w("dst\\PROG.EXE").c_str(), kFalse), kTrue);
  // The existing target keeps its name; nothing of its old content survives.
  EXPECT_EQ(names("dst"), std::vector<std::string>{"prog.exe"});
  EXPECT_EQ(read("dst/prog.exe"), "new program");
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(stat((root_ + "/dst/prog.exe").c_str(), &st), 0);
  // Masking with 07777 compares every permission bit, special ones included.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
#endif
  // A target that does not exist yet is made under the given name.
  ASSERT_EQ(CopyFileA(w("src\\prog.exe").c_str(), w("dst\\fresh").c_str(), kFalse), kTrue);
  EXPECT_EQ(read("dst/fresh"), "new program");
}

TEST_F(WinFile, CopyFailuresGiveTheirErrorCodeAndLeaveNothingBehind) {
  put("src/a.txt", "a");
  put("dst/a.txt", "kept");
  fs::create_directories(root_ + "/src/folder");
  struct Case {
    std::string from;
    std::string to;
    BOOL fail_if_exists;
    DWORD code;
  } cases[] = {
      {w("src\\missing.txt"), w("dst\\x.txt"), kFalse, ERROR_FILE_NOT_FOUND},
      {w("nowhere\\a.txt"), w("dst\\x.txt"), kFalse, ERROR_PATH_NOT_FOUND},
      {w("src\\a.txt"), w("nowhere\\a.txt"), kFalse, ERROR_PATH_NOT_FOUND},
      {w("src\\a.txt"), w("DST\\A.TXT"), kTrue, ERROR_FILE_EXISTS},
      {w("src\\folder"), w("dst\\x.txt"), kFalse, ERROR_ACCESS_DENIED},
      {w("src\\a.txt"), w("src\\folder"), kFalse, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    // Reset before each case, so that an earlier case's code cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(CopyFileA(c.from.c_str(), c.to.c_str(), c.fail_if_exists), kFalse)
        << c.from << " " << c.to;
    EXPECT_EQ(GetLastError(), c.code) << c.from << " " << c.to;
  }
  // After every failure the existing target and the folder's listing are unchanged.
  EXPECT_EQ(read("dst/a.txt"), "kept");
  EXPECT_EQ(names("dst"), std::vector<std::string>{"a.txt"});
}

// A read-only target is refused with access denied and kept, on Linux even for root.
TEST_F(WinFile, CopyRefusesAReadOnlyTarget) {
  put("src/a.txt", "new");
  put("dst/a.txt", "kept");
  const fs::path target = root_ + "/dst/a.txt";
  // Clears every write bit, making the target read-only.
  fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  SetLastError(0);
  EXPECT_EQ(CopyFileA(w("src\\a.txt").c_str(), w("dst\\A.TXT").c_str(), kFalse), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(read("dst/a.txt"), "kept");
  EXPECT_EQ(names("dst"), std::vector<std::string>{"a.txt"});
}

#ifndef _WIN32
// The target's folder refuses new entries through its permission bits alone.
TEST_F(WinFile, CopyRefusedByPermissionsGivesAccessDenied) {
  put("src/a.txt", "a");
  fs::create_directories(root_ + "/locked");
  chmod((root_ + "/locked").c_str(), 0555);
  // Opened to every user, so that a child running as another user can reach src and locked.
  chmod(root_.c_str(), 0755);
  // A user other than root is refused directly.
  if (geteuid() != 0) {
    EXPECT_EQ(CopyFileA(w("src\\a.txt").c_str(), w("locked\\a.txt").c_str(), kFalse), kFalse);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    return;
  }
  // Root writes anywhere: the copy runs in a child that has become an unprivileged user.
  pid_t pid = fork();
  if (pid == 0) {
    // setgroups must come before setuid, which takes away the right to call it; exit code 99 marks
    // a failure to drop privileges.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    BOOL ok = CopyFileA(w("src\\a.txt").c_str(), w("locked\\a.txt").c_str(), kFalse);
    // The error code itself is the exit status; 98 marks a copy that wrongly succeeded.
    _exit(ok ? 98 : static_cast<int>(GetLastError()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot become an unprivileged user";
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ERROR_ACCESS_DENIED));
  // The refused copy leaves no file behind.
  EXPECT_FALSE(fs::exists(root_ + "/locked/a.txt"));
}
#endif

TEST_F(WinFile, SearchMatchesWithoutCaseInNameOrder) {
  put("s/posting.str", "");
  put("s/XYZ.STR", "");
  put("s/abc.str", "");
  put("s/abck.str", "");
  put("s/Mno.Str", "");
  put("s/ab.str", "");
  put("s/notes.txt", "");
  // A folder whose name matches the patterns, showing that searches find folders too.
  fs::create_directories(root_ + "/s/dir.str");
  auto search = [](const char* pattern) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern, &data);
    // No match gives an empty list.
    if (h == INVALID_HANDLE_VALUE) return found;
    do found.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    // The loop ends on kFalse, which must mean the search ran out of entries and not some other
    // failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(FindClose(h), kTrue);
#ifdef _WIN32
    // Windows gives the file system's order; the names are compared in name order.
    std::sort(found.begin(), found.end(),
              [](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); });
#endif
    return found;
  };
  // Three characters before ".str": abc, dir, Mno and XYZ match, ab and abck do not; case-blind
  // order puts Mno before XYZ.
  EXPECT_EQ(search(w("S\\???.str").c_str()),
            (std::vector<std::string>{"abc.str", "dir.str", "Mno.Str", "XYZ.STR"}));
  EXPECT_EQ(search(w("s\\???K.STR").c_str()), std::vector<std::string>{"abck.str"});
  // A forward slash works as the separator too.
  EXPECT_EQ(search(w("s/*.str").c_str()),
            (std::vector<std::string>{"ab.str", "abc.str", "abck.str", "dir.str", "Mno.Str",
                                      "posting.str", "XYZ.STR"}));
  WIN32_FIND_DATAA data;
  // A pattern without wildcards finds the folder itself, marked as a directory.
  HANDLE dir = FindFirstFileA(w("s\\dir.str").c_str(), &data);
  ASSERT_NE(dir, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(dir);
  // An existing folder with no match gives file-not-found; a missing folder gives path-not-found.
  EXPECT_EQ(FindFirstFileA(w("s\\*.dat").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA(w("missing\\*.str").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindNextFileA(INVALID_HANDLE_VALUE, &data), kFalse);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(SleepCall, WaitsAtLeastTheGivenTime) {
  auto start = std::chrono::steady_clock::now();
  Sleep(120);
  // Only a lower bound is checked, since the waiting thread may wake late; steady_clock is not
  // moved by changes to the wall clock.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
}

}  // namespace
