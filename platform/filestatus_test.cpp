/*
 * Checks that regular_file_time gives a modification time only for a regular file and tells every
 * other kind of entry apart without waiting on it. On POSIX, a temporary folder holds a file with
 * a fixed modification time, links to the file and to a FIFO, a dangling link and a folder, and
 * each is checked with name_exists as well. On Windows, a file, a folder, a missing name and the
 * NUL device are checked.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Every kind of entry is told apart; a FIFO without a writer is told at once, not waited on.
TEST(FileStatus, OnlyARegularFileGivesItsTime) {
  // mkdtemp fills in the XXXXXX of name in place and makes the folder.
  char name[] = "/tmp/pvstatusXXXXXX";
  const std::string root = mkdtemp(name);
  std::ofstream(root + "/file") << "x";
  // UTIME_OMIT leaves the access time as it is; the second entry sets the modification time that
  // is checked below.
  timespec times[2] = {{0, UTIME_OMIT}, {978307200, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root + "/file").c_str(), times, 0), 0);
  ASSERT_EQ(symlink("file", (root + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo", (root + "/tofifo").c_str()), 0);
  // The dangling link exists as a name, but regular_file_time follows it and fails with ENOENT.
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
    // Resetting modified to 0 for each case shows that only a regular file writes it.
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
  // A device opens for reading but is not a regular file.
  EXPECT_EQ(regular_file_time("/dev/null", modified), FileTime::kNotRegular);
  fs::remove_all(root);
}

#else

// Windows has no FIFO and no link to follow here: a file, a folder, a device, nothing.
TEST(FileStatus, OnlyARegularFileGivesItsTime) {
  const fs::path root = pvtest::make_scratch_folder("pvstatus");
  std::ofstream((root / "file").string()) << "x";
  fs::create_directory(root / "folder");
  const std::time_t now = std::time(nullptr);
  std::time_t modified = 0;
  EXPECT_EQ(regular_file_time((root / "file").string(), modified), FileTime::kRegular);
  // The file was just written, so its time must fall within 60 seconds of now.
  EXPECT_LE(std::abs(modified - now), 60);
  modified = 0;
  EXPECT_EQ(regular_file_time((root / "folder").string(), modified), FileTime::kNotRegular);
  errno = 0;
  EXPECT_EQ(regular_file_time((root / "missing").string(), modified), FileTime::kOpenFailed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(modified, 0);
  // Only a non-regular result is required for the device name.
  EXPECT_NE(regular_file_time("NUL", modified), FileTime::kRegular);
  EXPECT_TRUE(name_exists((root / "file").string()));
  EXPECT_TRUE(name_exists((root / "folder").string()));
  EXPECT_FALSE(name_exists((root / "missing").string()));
  fs::remove_all(root);
}

#endif

}  // namespace
