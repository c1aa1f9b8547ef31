#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/folders.h"
#include "platform/testing.h"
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

// The folders of a path taken as it stands: made with those above them, or the reason why not.
TEST(MakeFolders, MakesTheFoldersAboveAndTellsWhyNot) {
  const fs::path root = pvtest::make_scratch_folder("pvmkfolders");
  std::ofstream(root / "file") << "x";
#ifdef _WIN32
  constexpr int kUnderAFile = ENOENT;
#else
  constexpr int kUnderAFile = ENOTDIR;
#endif
  struct Case {
    const char* path;
    bool made;
    int error;  // errno when not made
  } cases[] = {
      {"a/b/c", true, 0},
      {"a/b/c/", true, 0},  // there already
      {"file", false, EEXIST},
      {"file/below", false, kUnderAFile},
  };
  for (const Case& c : cases) {
    errno = 0;
    const bool made = make_folders((root / c.path).string());
    const int error = errno;
    EXPECT_EQ(made, c.made) << c.path;
    if (!c.made) {
      EXPECT_EQ(error, c.error) << c.path;
    }
  }
  EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
  EXPECT_TRUE(fs::is_regular_file(root / "file"));

  // One new folder: a name that any entry has is refused, a missing folder above is not made.
  EXPECT_TRUE(make_new_folder((root / "n").string()));
  for (const char* taken : {"n", "file", "a"}) {
    errno = 0;
    const bool made = make_new_folder((root / taken).string());
    const int error = errno;
    EXPECT_FALSE(made) << taken;
    EXPECT_EQ(error, EEXIST) << taken;
  }
  EXPECT_FALSE(make_new_folder((root / "missing/below").string()));
  EXPECT_FALSE(fs::exists(root / "missing"));
  fs::remove_all(root);
}

#ifdef _WIN32
// A server and its share are never made: a network path that cannot be reached makes nothing
// (Wine, which keeps shares as folders of its own, would make them).
TEST(MakeFolders, NeverMakesAServerOrAShare) {
  const std::string server = "\\\\pvnohost" + std::to_string(current_process_id());
  for (const std::string& path : {server + "\\share\\cadangan\\run", server + "/share/x",
                                  server + "\\share", server + "\\share\\", server}) {
    errno = 0;
    EXPECT_FALSE(make_folders(path)) << path;
    EXPECT_EQ(errno, ENOENT) << path;
    EXPECT_FALSE(fs::exists(server)) << path;
  }
}
#endif

}  // namespace
