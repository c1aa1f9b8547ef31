#include "platform/filestatus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fileops.h"

namespace {

namespace fs = std::filesystem;

// Every kind of entry is told apart; a FIFO without a writer is told at once, not waited on.
TEST(FileStatus, OnlyARegularFileGivesItsTime) {
  char name[] = "/tmp/pvstatusXXXXXX";
  const std::string root = mkdtemp(name);
  std::ofstream(root + "/file") << "x";
  timespec times[2] = {{0, UTIME_OMIT}, {978307200, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root + "/file").c_str(), times, 0), 0);
  ASSERT_EQ(symlink("file", (root + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo", (root + "/tofifo").c_str()), 0);
  ASSERT_EQ(symlink("missing", (root + "/dangling").c_str()), 0);
  ASSERT_EQ(mkdir((root + "/folder").c_str(), 0755), 0);
  struct Case {
    std::string name;
    FileTime kind;
    bool exists;
  } cases[] = {
      {"file", FileTime::kRegular, true},        {"link", FileTime::kRegular, true},
      {"fifo", FileTime::kNotRegular, true},     {"tofifo", FileTime::kNotRegular, true},
      {"folder", FileTime::kNotRegular, true},   {"dangling", FileTime::kOpenFailed, true},
      {"missing", FileTime::kOpenFailed, false},
  };
  for (const Case& c : cases) {
    std::time_t modified = 0;
    errno = 0;
    EXPECT_EQ(regular_file_time(root + "/" + c.name, modified), c.kind) << c.name;
    EXPECT_EQ(modified, c.kind == FileTime::kRegular ? 978307200 : 0) << c.name;
    if (c.kind == FileTime::kOpenFailed) {
      EXPECT_EQ(errno, ENOENT) << c.name;
    }
    EXPECT_EQ(name_exists(root + "/" + c.name), c.exists) << c.name;
  }
  std::time_t modified = 0;
  EXPECT_EQ(regular_file_time("/dev/null", modified), FileTime::kNotRegular);
  fs::remove_all(root);
}

}  // namespace
