#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/locks.h"
#include "platform/spawn.h"

namespace {

std::string temp_file() {
  char name[] = "/tmp/pvlockXXXXXX";
  int fd = mkstemp(name);
  close(fd);
  return name;
}

TEST(Locks, BelongToTheHandleNotTheProcess) {
  std::string path = temp_file();
  int a = open(path.c_str(), O_RDWR);
  int b = open(path.c_str(), O_RDWR);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(lock_range(a, 2, 200), LockResult::kLocked);
  EXPECT_EQ(lock_range(b, 201, 1), LockResult::kRefused);
  EXPECT_EQ(lock_range(b, 1, 1), LockResult::kLocked);  // outside a's range
  EXPECT_EQ(lock_range(b, 64, 0), LockResult::kRefused);
  close(a);  // closing the handle releases its locks
  EXPECT_EQ(lock_range(b, 64, 0), LockResult::kLocked);
  EXPECT_TRUE(unlock_range(b, 64, 0));
  close(b);
  std::remove(path.c_str());
}

TEST(Locks, AFailureIsToldApartFromARefusal) {
  EXPECT_EQ(lock_range(-1, 0, 1), LockResult::kFailed);
}

TEST(Spawn, ReturnsTheExitStatusAndPassesArgumentsUnchanged) {
  EXPECT_EQ(run_program({"true"}), 0);
  EXPECT_EQ(run_program({"sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(run_program({"/nonexistent/program"}), -1);
  EXPECT_EQ(run_program({}), -1);
  std::string out = temp_file();
  EXPECT_EQ(run_program({"sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "$(x)", ";"}), 0);
  std::ifstream in(out);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "a b|$(x)|;|");
  std::remove(out.c_str());
}

}  // namespace

#include "platform/winpath.h"

namespace {

TEST(WindowsPaths, DriveLettersMapUnderTheirRootFolder) {
  setenv("PRANVEL_DRIVE_C", "/tmp/drive c/", 1);
  unsetenv("PRANVEL_DRIVE_D");
  setenv("HOME", "/home/u", 1);
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"c:\\pvtemp", "/tmp/drive c/pvtemp"},
      {"C:\\pranvel\\prg\\x.exe", "/tmp/drive c/pranvel/prg/x.exe"},
      {"c:\\", "/tmp/drive c/"},
      {"c:pvtemp", "/tmp/drive c/pvtemp"},
      {"d:\\data", "/home/u/.pranvel/drive_d/data"},
      {"frm\\scr999.frm", "frm/scr999.frm"},
      {"/already/linux", "/already/linux"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(to_local_path(c.in), c.out) << c.in;
  unsetenv("PRANVEL_DRIVE_C");
}

}  // namespace
