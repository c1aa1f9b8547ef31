#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/testing.h"
#include "tests/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
bool same_but_case(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto lowered = [](std::vector<std::string> v) {
    for (std::string& s : v) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return v;
  };
  return lowered(a) == lowered(b);
}
#endif

class RenameNoReplace : public ::testing::Test {
 protected:
  void SetUp() override { root_ = pvtest::make_scratch_folder("pvrename"); }
  void TearDown() override { fs::remove_all(root_); }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  void put(const std::string& name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  // Each entry of the folder as name=contents, in name order.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_)) {
      std::ifstream in(e.path(), std::ios::binary);
      out.push_back(e.path().filename().string() + "=" +
                    std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string root_;
};

TEST_F(RenameNoReplace, NeverReplacesTheTargetInAnyLetterCase) {
  struct Case {
    std::vector<std::string> before;
    std::string from, to;
    int error;  // 0 when the rename is done
    std::vector<std::string> after;
  } cases[] = {
      {{"a.pz"}, "a.pz", "a.pez", 0, {"a.pez=a.pz"}},
      {{"a.pz", "a.pez"}, "a.pz", "a.pez", EEXIST, {"a.pez=a.pez", "a.pz=a.pz"}},
      {{"a.pz", "A.PEZ"}, "a.pz", "a.pez", EEXIST, {"A.PEZ=A.PEZ", "a.pz=a.pz"}},
      // Another case of its own name.
      {{"a.pz"}, "a.pz", "A.PZ", 0, {"A.PZ=a.pz"}},
      {{"b.pz"}, "a.pz", "a.pez", ENOENT, {"b.pz=b.pz"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    fs::create_directory(root_);
    for (const std::string& name : c.before) put(name, name);
    errno = 0;
    EXPECT_EQ(rename_no_replace_nocase(path(c.from), path(c.to)), c.error == 0)
        << c.from << " " << c.to;
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error) << c.from << " " << c.to;
    }
#ifdef _WIN32
    // Wine leaves a name as it is when a rename changes its letter case alone.
    if (std::getenv("WINELOADER") != nullptr && c.error == 0) {
      EXPECT_TRUE(same_but_case(entries(), c.after)) << c.from << " " << c.to;
      continue;
    }
#endif
    EXPECT_EQ(entries(), c.after) << c.from << " " << c.to;
  }
}

// A removal whose space is given back later: the name is gone when it returns, as after
// remove_name, and nothing stays open once the release is finished.
TEST_F(RenameNoReplace, ARemovalReleasedLaterTakesTheNameAtOnce) {
  put("old.dat", std::string(1 << 20, 'x'));
  const int handles = open_handle_count();
  ASSERT_TRUE(remove_name_release_later(path("old.dat")));
  EXPECT_FALSE(name_exists(path("old.dat")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(entries().empty());
  finish_releases();
  EXPECT_EQ(open_handle_count(), handles);

  errno = 0;
  EXPECT_FALSE(remove_name_release_later(path("old.dat")));
  EXPECT_EQ(errno, ENOENT);
  finish_releases();
  EXPECT_EQ(open_handle_count(), handles);
}

}  // namespace
