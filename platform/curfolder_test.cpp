#include "platform/curfolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class CurrentFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = fs::current_path();
    char name[] = "/tmp/pvcurfolderXXXXXX";
    root_ = fs::canonical(mkdtemp(name));
    // The installation's bin is a link to a release folder elsewhere.
    fs::create_directories(root_ / "inst");
    fs::create_directories(root_ / "elsewhere/Bin");
    fs::create_directory_symlink("../elsewhere/Bin", root_ / "inst/bin");
  }
  void TearDown() override {
    fs::current_path(start_);
    fs::remove_all(root_);
  }

  fs::path start_, root_;
};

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

}  // namespace
