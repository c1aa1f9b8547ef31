#include "platform/workdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/openprobe.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder; the test starts and ends in the folder it was started in.
class WorkdirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    back_ = fs::current_path();
    char name[] = "/tmp/pvworkdirXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = fs::canonical(name);
  }
  void TearDown() override {
    fs::current_path(back_);
    fs::remove_all(root_);
  }
  fs::path back_;
  fs::path root_;
};

TEST_F(WorkdirTest, MakeFoldersMakesEveryMissingFolderAndLeavesExistingOnes) {
  fs::create_directories(root_ / "a");
  make_folders((root_ / "a/b/c").string());
  EXPECT_TRUE(fs::is_directory(root_ / "a/b/c"));
  make_folders((root_ / "a/b/c").string());  // all there: nothing changes, nothing fails
  EXPECT_TRUE(fs::is_directory(root_ / "a/b/c"));
}

// A run goes back to the folder it started in even when that folder was renamed meanwhile.
TEST_F(WorkdirTest, ASavedFolderIsFoundAgainAfterItWasRenamed) {
  fs::create_directories(root_ / "start/data");
  ASSERT_EQ(change_folder((root_ / "start").string()), 0);
  SavedFolder saved;
  ASSERT_EQ(change_folder("data"), 0);
  EXPECT_EQ(fs::current_path(), root_ / "start/data");
  fs::rename(root_ / "start", root_ / "moved");
  EXPECT_EQ(saved.restore(), 0);
  EXPECT_EQ(fs::current_path(), root_ / "moved");
}

TEST_F(WorkdirTest, ChangingToAMissingFolderFailsAndStaysPut) {
  ASSERT_EQ(change_folder(root_.string()), 0);
  errno = 0;
  EXPECT_EQ(change_folder("missing"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(WorkdirTest, OnlyAFileThatOpensForReadingAndWritingPassesTheProbe) {
  const fs::path file = root_ / "t.dat";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(can_open_read_write(file.string()));
  EXPECT_FALSE(can_open_read_write((root_ / "missing.dat").string()));
  EXPECT_FALSE(can_open_read_write(root_.string())) << "a folder is no data file";
}

}  // namespace
