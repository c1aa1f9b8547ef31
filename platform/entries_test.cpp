/*
 * Tests entry_exists and rename_no_replace in a fresh temporary folder per test: a dangling link
 * counts as an entry, a rename moves the content, and a file or link of the target name stays
 * untouched with errno EEXIST.
 */
#include "platform/entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class EntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's with a unique suffix in place, so the buffer must be writable.
    char name[] = "/tmp/pventriesXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path root_;
};

TEST_F(EntriesTest, ALinkToNothingIsAnEntry) {
  EXPECT_FALSE(entry_exists(path("none")));
  // The link points at a name that does not exist, so only a check that does not follow links sees
  // it.
  fs::create_symlink(path("none"), path("link"));
  EXPECT_TRUE(entry_exists(path("link")));
}

TEST_F(EntriesTest, RenameMovesTheFileUnderItsNewName) {
  put("rel01.PZ", "package");
  EXPECT_EQ(rename_no_replace(path("rel01.PZ"), path("rel01.pez")), 0);
  EXPECT_FALSE(entry_exists(path("rel01.PZ")));
  EXPECT_EQ(read("rel01.pez"), "package");
}

// Neither a file nor a link of the new name is replaced, and the file keeps its old name.
TEST_F(EntriesTest, AnExistingEntryOfTheNewNameIsNeverReplaced) {
  put("rel01.PZ", "package");
  put("rel01.pez", "older");
  // A dangling link as the target checks that existence ignores what the link leads to.
  fs::create_symlink(path("none"), path("rel02.pez"));
  for (const char* target : {"rel01.pez", "rel02.pez"}) {
    SCOPED_TRACE(target);
    // Cleared first so the EEXIST seen comes from this call.
    errno = 0;
    EXPECT_EQ(rename_no_replace(path("rel01.PZ"), path(target)), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read("rel01.PZ"), "package");
  }
  EXPECT_EQ(read("rel01.pez"), "older");
  EXPECT_TRUE(fs::is_symlink(path("rel02.pez")));
}

}  // namespace
