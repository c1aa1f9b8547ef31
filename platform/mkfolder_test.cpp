#include "platform/mkfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(MakeFolder, IsTrueOnlyWhenAFolderHoldsTheNameAfterwards) {
  const fs::path root = pvtest::make_scratch_folder("pvmkfolder");
  fs::create_directory(root / "Old");
  std::ofstream(root / "file") << "x";
#ifndef _WIN32
  fs::create_directory_symlink(root / "Old", root / "link");
  fs::create_symlink(root / "nowhere", root / "dangling");
#endif
  struct Case {
    const char* path;
    bool made;
  } cases[] = {
      {"new", true},   {"new", true},  // there already
      {"old", true},                   // the same folder in another letter case
#ifndef _WIN32
      {"link", true},  {"dangling", false},
#endif
      {"file", false}, {"missing/below", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_folder((root / c.path).string()), c.made) << c.path;
  }
  EXPECT_TRUE(fs::is_directory(root / "new"));
  // The folder keeps the case it was made in.
  EXPECT_EQ(
      std::count_if(fs::directory_iterator(root), fs::directory_iterator(),
                    [](const fs::directory_entry& e) { return e.path().filename() == "old"; }),
      0);
  EXPECT_TRUE(fs::is_regular_file(root / "file"));
  fs::remove_all(root);
}

}  // namespace
