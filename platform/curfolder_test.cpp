#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/folders.h"
#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

class CurrentFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = fs::current_path();
    // The real path: the current folder is compared with it.
    root_ = fs::canonical(pvtest::make_scratch_folder("pvcurfolder"));
    fs::create_directories(root_ / "inst");
    fs::create_directories(root_ / "elsewhere/Bin");
#ifndef _WIN32
    // The installation's bin is a link to a release folder elsewhere.
    fs::create_directory_symlink("../elsewhere/Bin", root_ / "inst/bin");
#endif
  }
  void TearDown() override {
    fs::current_path(start_);
    fs::remove_all(root_);
  }

  fs::path start_, root_;
};

#ifndef _WIN32
TEST_F(CurrentFolder, ComesBackToTheFolderLeftNotToTheParentOfALink) {
  fs::current_path(root_ / "inst");
  SavedFolder inst;
  ASSERT_TRUE(inst.held());
  ASSERT_TRUE(change_folder("./bin"));
  EXPECT_EQ(fs::current_path(), root_ / "elsewhere/Bin");
  ASSERT_TRUE(change_folder("./.."));
  EXPECT_EQ(fs::current_path(), root_ / "elsewhere");  // the way back by name goes astray
  ASSERT_TRUE(inst.restore());
  EXPECT_EQ(fs::current_path(), root_ / "inst");
}

TEST_F(CurrentFolder, TheHoldFollowsTheFolderThroughARename) {
  fs::current_path(root_ / "inst");
  SavedFolder inst;
  ASSERT_TRUE(change_folder("BIN"));  // letter case does not matter
  fs::rename(root_ / "inst", root_ / "renamed");
  ASSERT_TRUE(inst.restore());
  EXPECT_EQ(fs::current_path(), root_ / "renamed");
}

TEST_F(CurrentFolder, AFolderThatIsNotThereIsNotEntered) {
  fs::current_path(root_ / "inst");
  EXPECT_FALSE(change_folder("./missing"));
  fs::remove(root_ / "elsewhere/Bin");
  EXPECT_FALSE(change_folder("./bin"));  // a link that leads nowhere
  EXPECT_EQ(fs::current_path(), root_ / "inst");
}

#else

// Windows holds the folder by its full path: a current folder cannot be renamed there.
TEST_F(CurrentFolder, ComesBackToTheFullPathLeft) {
  fs::current_path(root_ / "inst");
  SavedFolder inst;
  ASSERT_TRUE(inst.held());
  ASSERT_TRUE(change_folder((root_ / "ELSEWHERE\\bin").string()));  // case does not matter
  EXPECT_TRUE(fs::equivalent(fs::current_path(), root_ / "elsewhere/Bin"));
  ASSERT_TRUE(change_folder(".\\.."));
  ASSERT_TRUE(inst.restore());
  EXPECT_TRUE(fs::equivalent(fs::current_path(), root_ / "inst"));
  EXPECT_FALSE(change_folder(".\\missing"));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), root_ / "inst"));
}

#endif

}  // namespace
