#include "platform/mkfolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(MakeFolder, IsTrueOnlyWhenAFolderHoldsTheNameAfterwards) {
  char name[] = "/tmp/pvmkfolderXXXXXX";
  const fs::path root = mkdtemp(name);
  fs::create_directory(root / "Old");
  std::ofstream(root / "file") << "x";
  fs::create_directory_symlink(root / "Old", root / "link");
  fs::create_symlink(root / "nowhere", root / "dangling");
  struct Case {
    const char* path;
    bool made;
  } cases[] = {
      {"new", true},  {"new", true},  // there already
      {"old", true},                  // the same folder in another letter case
      {"link", true}, {"file", false}, {"dangling", false}, {"missing/below", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_folder((root / c.path).string()), c.made) << c.path;
  }
  EXPECT_TRUE(fs::is_directory(root / "new"));
  EXPECT_FALSE(fs::exists(root / "old"));
  EXPECT_TRUE(fs::is_regular_file(root / "file"));
  fs::remove_all(root);
}

}  // namespace
