#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/folders.h"
#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Linux refuses what Windows reads as a share of another machine; Windows takes every path to
// the system as written.
TEST(FolderPaths, NetworkPathsAreRefusedOnLinuxOnly) {
  struct Case {
    const char* path;
    bool network;  // refused on Linux
  } cases[] = {
      {"\\\\server\\share\\cadangan", true},
      {"//server/share/x", true},
      {"\\/server/share", true},
      {"/\\server", true},
      {"\\\\", true},
      {"//", true},
      {"/srv/cadangan", false},
      {"///srv", false},  // the root folder, as POSIX reads three slashes
      {"/", false},
      {"data", false},
      {"data\\\\x", false},
      {"c:\\data", false},
      {"", false},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(path_refusal(c.path), "") << c.path;
#else
    EXPECT_EQ(path_refusal(c.path).empty(), !c.network) << c.path;
#endif
  }
#ifndef _WIN32
  EXPECT_EQ(path_refusal("//server/share"),
            "share jaringan tidak bisa dipakai langsung di Linux; pakai folder tempat share itu "
            "di-mount");
#endif
}

// A full path stays on the drive or share it names: "." and ".." are worked out, nothing else
// moves.
TEST(FolderPaths, TheFullPathStaysWhereThePathLeads) {
  const fs::path start = fs::current_path();
  const fs::path root = fs::canonical(pvtest::make_scratch_folder("pvfullpath"));
  fs::create_directories(root / "real");
  fs::current_path(root);
  struct Case {
    std::string path;
    std::string full;
  } cases[] = {
      {"x", (root / "x").string()},
      {"real/../x/./y", (root / "x" / "y").string()},
#ifdef _WIN32
      {"\\\\server\\share\\cadangan", "\\\\server\\share\\cadangan"},
      {"//server/share/x", "\\\\server\\share\\x"},
      {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
      {"C:\\a\\..\\b", "C:\\b"},
      {"D:\\cadangan", "D:\\cadangan"},
#else
      {"/a/../b", "/b"},
      {"link/x", (root / "real" / "x").string()},  // a link followed
#endif
  };
#ifndef _WIN32
  fs::create_directory_symlink("real", root / "link");
#endif
  for (const Case& c : cases) {
    std::string full;
    EXPECT_TRUE(full_path(c.path, &full)) << c.path;
    EXPECT_EQ(full, c.full) << c.path;
  }
  fs::current_path(start);
  fs::remove_all(root);
}

}  // namespace
