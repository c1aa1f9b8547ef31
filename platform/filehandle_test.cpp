/*
 * Tests the handle calls of platform/files.h, each test in its own temporary folder named after
 * the test, made fresh in SetUp and removed in TearDown. The put and contents helpers write and
 * read whole files in binary mode, so expected bytes, zeros included, compare exactly. One test
 * traces one handle through positioned and position-moving transfers, one checks errno after each
 * failing call, one checks the owner's create mode, and one checks the folder probe.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

class FileHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("pvhandle-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A folder left behind by an earlier run is removed first, so old files cannot change a
    // result.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

// The engine keeps its own note of where a handle stands and skips a seek when a transfer
// starts there: a positioned transfer must leave the position exactly where it was.
TEST_F(FileHandle, PositionedTransfersLeaveThePositionAlone) {
  put("f", "0123456789");
  const int fd = open_read_write(path("f"));
  ASSERT_GE(fd, 0);
  // The position is now 2, and the positioned calls below must leave it there.
  ASSERT_EQ(seek_handle(fd, 2), 2);
  char buf[8] = {};
  EXPECT_EQ(read_some_at(fd, 7, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(write_some_at(fd, 12, "ab", 2), 2);  // past the end: the file grows
  EXPECT_EQ(read_at(fd, 0, buf, 1), 1);
  // This gives "23" only if read_some_at, write_some_at and read_at all left the position at 2; it
  // is now 4.
  EXPECT_EQ(read_some(fd, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "23");
  // These overwrite bytes 4 and 5 at the position, then write_all writes byte 6.
  EXPECT_EQ(write_some(fd, "xy", 2), 2);
  EXPECT_TRUE(write_all(fd, "z", 1));
  // The size is 14, set by the write at offset 12 and not by the writes at the position.
  EXPECT_EQ(handle_size(fd), 14);
  EXPECT_EQ(read_some_at(fd, 14, buf, 1), 0);  // at the end
  EXPECT_TRUE(sync_handle(fd));
  EXPECT_TRUE(close_handle(fd));
  // Bytes 10 and 11 were never written, so the file holds zeros there.
  EXPECT_EQ(contents("f"), std::string("0123xyz789\0\0ab", 14));
}

TEST_F(FileHandle, FailuresLeaveAMeaningfulErrno) {
  put("taken", "keep");
  const int ro = open_read_only(path("taken"));
  ASSERT_GE(ro, 0);
  char buf[1];
  // The labels name the failing case in messages, and errors below lists the expected errno for
  // each call in the same order.
  const std::pair<const char*, std::function<long()>> calls[] = {
      {"open a missing file", [&] { return open_read_write(path("none")); }},
      {"open in a missing folder", [&] { return open_read_only(path("no/f")); }},
      {"create over a file", [&] { return create_new_file(path("taken")); }},
      {"create an owner's file over a file", [&] { return create_owner_file(path("taken")); }},
      {"seek before the start", [&] { return static_cast<long>(seek_handle(ro, -1)); }},
      {"write through a read-only handle", [&] { return write_some(ro, "x", 1); }},
      {"positioned write through it", [&] { return write_some_at(ro, 0, "x", 1); }},
      {"read through no handle", [&] { return read_some(-1, buf, 1); }},
  };
  const int errors[] = {ENOENT, ENOENT, EEXIST, EEXIST, EINVAL, EBADF, EBADF, EBADF};
  for (size_t i = 0; i < std::size(calls); ++i) {
    // Clearing errno first keeps a value left by an earlier call from passing the check.
    errno = 0;
    EXPECT_EQ(calls[i].second(), -1) << calls[i].first;
    EXPECT_EQ(errno, errors[i]) << calls[i].first;
  }
  EXPECT_TRUE(close_handle(ro));
  // Neither create call truncated the existing file.
  EXPECT_EQ(contents("taken"), "keep");
}

TEST_F(FileHandle, AnOwnersFileIsNewAndWriteOnly) {
  const int fd = create_owner_file(path("new"));
  ASSERT_GE(fd, 0);
  char buf[1];
  EXPECT_EQ(write_some(fd, "a", 1), 1);
  // The handle is write-only, so a read through it fails.
  EXPECT_EQ(read_some_at(fd, 0, buf, 1), -1);
  EXPECT_TRUE(close_handle(fd));
  EXPECT_EQ(contents("new"), "a");
#ifndef _WIN32
  // Windows files carry no owner and group bits.
  EXPECT_EQ(fs::status(path("new")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(FileHandle, FolderProbe) {
  fs::create_directory(root_ / "sub");
  put("f", "x");
  EXPECT_TRUE(folder_can_be_listed(path("sub")));
  // The test's root folder can be listed too, while a regular file and a missing name cannot.
  EXPECT_TRUE(folder_can_be_listed(root_.string()));
  EXPECT_FALSE(folder_can_be_listed(path("f")));
  EXPECT_FALSE(folder_can_be_listed(path("none")));
}

}  // namespace
