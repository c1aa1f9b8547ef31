#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/testing.h"
#include "tests/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// A helper program of these tests, built beside them.
std::string helper_program(const std::string& name) {
  return (fs::path(::testing::internal::GetArgvs()[0]).parent_path() / (name + program_suffix()))
      .string();
}

// Handles for the locks, as the engine opens its files.
#ifdef _WIN32
int open_handle(const std::string& path) {
  return _open(path.c_str(), _O_RDWR | _O_BINARY);
}
void close_handle_of(int fd) {
  _close(fd);
}
#else
int open_handle(const std::string& path) {
  return open(path.c_str(), O_RDWR);
}
void close_handle_of(int fd) {
  close(fd);
}
#endif

void set_variable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

// True on Windows itself; false on Linux and under Wine, which sets WINELOADER for every
// program that it runs.
bool locks_are_mandatory() {
#ifdef _WIN32
  return std::getenv("WINELOADER") == nullptr;
#else
  return false;
#endif
}

class Locks : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pvtest::make_scratch_folder("pvlock");
    path_ = (root_ / "table.dat").string();
    std::ofstream(path_, std::ios::binary) << std::string(300, 'x');
  }
  void TearDown() override { fs::remove_all(root_); }
  // Whether one byte at off reads through a handle of its own.
  bool readable_at(std::streamoff off) const {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(off);
    char c = 0;
    return static_cast<bool>(in.read(&c, 1)) && c == 'x';
  }
  fs::path root_;
  std::string path_;
};

TEST_F(Locks, BelongToTheHandleNotTheProcess) {
  int a = open_handle(path_);
  int b = open_handle(path_);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(lock_range(a, 2, 200), LockResult::kLocked);
  EXPECT_EQ(lock_range(b, 201, 1), LockResult::kRefused);
  EXPECT_EQ(lock_range(b, 1, 1), LockResult::kLocked);  // outside a's range
  EXPECT_EQ(lock_range(b, 64, 0), LockResult::kRefused);
  close_handle_of(a);  // closing the handle releases its locks
  EXPECT_EQ(lock_range(b, 64, 0), LockResult::kLocked);
  EXPECT_TRUE(unlock_range(b, 64, 0));
  EXPECT_EQ(lock_range(b, 1 << 20, 1), LockResult::kLocked);  // beyond the end of the file
  close_handle_of(b);
}

// Windows locks are mandatory: a reader through another handle is refused the locked bytes
// (ERROR_LOCK_VIOLATION) and reads the rest. Linux locks refuse only other locks, and so does
// Wine, which runs the Windows build here: it keeps its locks from reads and writes.
TEST_F(Locks, OnWindowsTheLockedBytesCannotBeReadThroughAnotherHandle) {
  int a = open_handle(path_);
  ASSERT_GE(a, 0);
  ASSERT_EQ(lock_range(a, 0, 200), LockResult::kLocked);
  EXPECT_EQ(readable_at(100), !locks_are_mandatory());
  EXPECT_TRUE(readable_at(250));
  EXPECT_TRUE(unlock_range(a, 0, 200));
  EXPECT_TRUE(readable_at(100));
  close_handle_of(a);
}

// A refusal leaves the error number by which the guard and the rebuild tell a file held by
// another program: on Windows the one that the C run-time's _locking leaves.
TEST_F(Locks, ARefusalLeavesTheErrorNumberOfAHeldFile) {
  int a = open_handle(path_);
  int b = open_handle(path_);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(lock_range(a, 64, 0), LockResult::kLocked);
  errno = 0;
  EXPECT_EQ(lock_range(b, 64, 0), LockResult::kRefused);
#ifdef _WIN32
  EXPECT_EQ(errno, EACCES);
#else
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;
#endif
  close_handle_of(a);
  close_handle_of(b);
}

TEST(LockFailures, AreToldApartFromARefusal) {
  EXPECT_EQ(lock_range(-1, 0, 1), LockResult::kFailed);
  EXPECT_FALSE(unlock_range(-1, 0, 1));
}

TEST(Spawn, PassesArgumentsUnchangedAndReturnsTheExitStatus) {
  const fs::path root = pvtest::make_scratch_folder("pvspawn");
  const std::string out = (root / "args.out").string();
  set_variable("PV_ECHO_ARGUMENTS", out.c_str());
  const std::vector<std::string> args = {"a b",       "$(x)",   ";",       "q\"uote",
                                         "\"",        "back\\", "two\\\\", "mid\\\"dle",
                                         "tab\there", "%PATH%", "&|<>^",   "!x!"};
  std::vector<std::string> argv = {helper_program("argument_echo")};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(run_program(argv), 0);
  set_variable("PV_ECHO_ARGUMENTS", "");
  std::ifstream in(out, std::ios::binary);
  std::string expected;
  for (const std::string& a : args) expected += a + "\n";
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
  in.close();
  fs::remove_all(root);

#ifdef _WIN32
  EXPECT_EQ(run_program({"cmd.exe", "/c", "exit 3"}), 3);
  EXPECT_EQ(run_program({"c:\\nonexistent\\program.exe"}), -1);
#else
  EXPECT_EQ(run_program({"true"}), 0);
  EXPECT_EQ(run_program({"sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(run_program({"/nonexistent/program"}), -1);
#endif
  EXPECT_EQ(run_program({}), -1);
}

// The words of a command line for the system's interpreter: quoted where the interpreter or the
// program's C run-time would read something else, left alone where nothing would.
TEST(CommandWords, AreQuotedForTheSystemsInterpreter) {
  struct Case {
    const char* word;
    const char* posix;
    const char* windows;
  } cases[] = {
      {"pelgn", "pelgn", "pelgn"},
      {"-ddata/toko", "-ddata/toko", "-ddata/toko"},
      {"-dData Toko", "'-dData Toko'", "\"-dData Toko\""},
      {"-dC:\\Data Toko\\", "'-dC:\\Data Toko\\'", "\"-dC:\\Data Toko\\\\\""},
      {"-dC:\\data\\", "'-dC:\\data\\'", "-dC:\\data\\"},
      {"-d\\\\server\\share", "'-d\\\\server\\share'", "-d\\\\server\\share"},
      {"-dToko&Gudang", "'-dToko&Gudang'", "\"-dToko&Gudang\""},
      {"-da^b", "'-da^b'", "\"-da^b\""},
      {"", "''", "\"\""},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(command_word(c.word), c.windows) << c.word;
#else
    EXPECT_EQ(command_word(c.word), c.posix) << c.word;
#endif
    EXPECT_EQ(unquotable_char(c.word), '\0') << c.word;
  }
  // What cmd.exe changes between quotes too; a POSIX shell keeps every character in quotes.
  struct Unquotable {
    const char* word;
    char windows;
  } unquotable[] = {
      {"-dToko 100%", '%'}, {"-d%PATH%", '%'},   {"-dA!B!", '!'},
      {"q\"uote", '"'},     {"tab\there", '\t'}, {"line\nend", '\n'},
  };
  for (const Unquotable& u : unquotable) {
#ifdef _WIN32
    EXPECT_EQ(unquotable_char(u.word), u.windows) << u.word;
#else
    EXPECT_EQ(unquotable_char(u.word), '\0') << u.word;
#endif
  }
  EXPECT_STREQ(command_interpreter(), program_suffix().empty() ? "sh" : "cmd.exe");
}

// The system's own interpreter (std::system: sh -c on Linux, cmd.exe /c on Windows) runs a line
// of such words, and the program reads back exactly those words, nothing else run.
TEST(CommandWords, TheInterpreterGivesTheProgramExactlyTheWords) {
  const fs::path root = pvtest::make_scratch_folder("pvcmdword");
  const std::string out = (root / "args.out").string();
  const std::string ran = (root / "ran").string();
  std::vector<std::string> words = {
      "a b",
      "-dData Toko Satu",
      "-dToko & Gudang (2)",
      "a|b",
      "a<b>c",
      "x^y",
      "a,b;c=d",
      "back\\",
      "two\\\\",
      "-dC:\\Data Toko\\",
      "-d\\\\server\\share",
      "it's",
      "$(touch " + ran + ")",
      "`x`",
      "&echo x>" + ran,
      "",
      "*",
      "sc\xC3\xA9",
  };
  for (const char* w : {"%PATH%", "!x!", "q\"uote", "100%"}) {
    if (unquotable_char(w) == '\0') words.push_back(w);
  }
  std::string line = command_word(fs::absolute(helper_program("argument_echo")).string());
  for (const std::string& w : words) line += " " + command_word(w);
  set_variable("PV_ECHO_ARGUMENTS", out.c_str());
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  set_variable("PV_ECHO_ARGUMENTS", "");
  std::ifstream in(out, std::ios::binary);
  std::string expected;
  for (const std::string& w : words) expected += w + "\n";
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected) << line;
  in.close();
  EXPECT_FALSE(fs::exists(ran));
  fs::remove_all(root);
}

// A program asked to end ends as its user would close it: by SIGTERM on POSIX; a Windows
// console program has no window to close and is ended with exit code 1.
TEST(Program, AskedToEndItEndsAsClosedByItsUser) {
  Program waiting;
  ASSERT_TRUE(waiting.start({helper_program("waiting_program")}));
  EXPECT_FALSE(waiting.wait(0));
  waiting.ask_to_end();
  ASSERT_TRUE(waiting.wait(20000));
#ifdef _WIN32
  EXPECT_EQ(waiting.end().status, 1);
  EXPECT_EQ(waiting.end().signal, 0);
#else
  EXPECT_EQ(waiting.end().signal, SIGTERM);
#endif
}

// Linux keeps drive letters under a root folder of their own; on Windows a path is the real
// one and stays as it is.
TEST(WindowsPaths, DriveLettersMapUnderTheirRootFolderOnLinuxOnly) {
  set_variable("PRANVEL_DRIVE_C", "/tmp/drive c/");
  set_variable("PRANVEL_DRIVE_D", "");
  set_variable("HOME", "/home/u");
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
#ifdef _WIN32
      {"c:\\pvtemp", "c:\\pvtemp"},
      {"C:\\pranvel\\prg\\x.exe", "C:\\pranvel\\prg\\x.exe"},
      {"c:\\", "c:\\"},
      {"frm\\scr999.frm", "frm\\scr999.frm"},
#else
      {"c:\\pvtemp", "/tmp/drive c/pvtemp"},
      {"C:\\pranvel\\prg\\x.exe", "/tmp/drive c/pranvel/prg/x.exe"},
      {"c:\\", "/tmp/drive c/"},
      {"c:pvtemp", "/tmp/drive c/pvtemp"},
      {"d:\\data", "/home/u/.pranvel/drive_d/data"},
      {"frm\\scr999.frm", "frm/scr999.frm"},
      {"/already/linux", "/already/linux"},
#endif
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(to_local_path(c.in), c.out) << c.in;
  set_variable("PRANVEL_DRIVE_C", "");
}

TEST(BigBlocks, AreZeroAlignedToTheirUnitAndRefuseOtherSizes) {
  const size_t unit = big_block_unit();
  ASSERT_GT(unit, 0u);
  const size_t bytes = 3 * unit;
  uint8_t* block = big_block_allocate(bytes);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % unit, 0u);
  // Every page reads zero, and the last byte is the block's own.
  for (size_t at = 0; at < bytes; at += 4096) EXPECT_EQ(block[at], 0) << at;
  block[bytes - 1] = 0x5A;
  EXPECT_EQ(block[bytes - 1], 0x5A);
  big_block_free(block, bytes);
  big_block_free(nullptr, bytes);
  EXPECT_EQ(big_block_allocate(0), nullptr);
  EXPECT_EQ(big_block_allocate(unit + 1), nullptr);
}

}  // namespace
