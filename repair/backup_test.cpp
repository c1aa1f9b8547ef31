#include "repair/backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "tests/kit/run_test.h"

namespace {

namespace fs = std::filesystem;

// Wednesday, 7 May 2025, 11:08 UTC.
constexpr std::time_t kWhen = 1746616080;
constexpr const char* kFolderName = "20250507-110800";

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes of every value, more than one read of a copy holds.
std::string random_bytes(std::size_t n) {
  std::mt19937 random(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class BackupTest : public RunTest {
 protected:
  BackupTest() : RunTest("pvbackup") {}
  void SetUp() override {
    set_environment("TZ", "UTC");
    tzset();
    RunTest::SetUp();
    root_ = dir_;
  }

  fs::path root_;  // the scratch folder as a path
};

TEST_F(BackupTest, TheRunsFolderIsNamedByItsStartTime) {
  EXPECT_EQ(backup_folder_name(kWhen), kFolderName);
}

// Each file, or its compressed form when only that is there, lands under its own name in the
// run's folder, made with the folders above it; a file that has neither is left out.
TEST_F(BackupTest, CopiesEachFileOrItsCompressedFormByteForByte) {
  const std::string big = random_bytes((std::size_t{5} << 20) / 2);
  write("a.dat", big);
  write("a.idx.Z", "compressed index");
  write("b.dat", "plain");
  write("b.dat.Z", "older, compressed");
  RunBackup backup("bak/deeper", kWhen);
  EXPECT_EQ(backup.folder(), "");

  TableBackup a = backup.copy({"a.dat", "a.idx", "ta.dat"});
  EXPECT_EQ(a.failure, "");
  EXPECT_EQ(a.copied, (std::vector<std::string>{"a.dat", "a.idx.Z"}));
  const fs::path folder = fs::weakly_canonical(root_ / "bak/deeper" / kFolderName);
  EXPECT_EQ(backup.folder(), folder.string());
  EXPECT_EQ(bytes_of(folder / "a.dat"), big);
  EXPECT_EQ(bytes_of(folder / "a.idx.Z"), "compressed index");

  // A later table of the same run goes into the same folder.
  TableBackup b = backup.copy({"b.dat"});
  EXPECT_EQ(b.failure, "");
  EXPECT_EQ(b.copied, std::vector<std::string>{"b.dat"});
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"a.dat", "a.idx.Z", "b.dat"}));
  EXPECT_EQ(names_in(root_ / "bak/deeper"), std::vector<std::string>{kFolderName});
#ifndef _WIN32
  // A copy of the table's records is its owner's alone.
  EXPECT_EQ(fs::status(folder / "a.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// Runs that start in the same second each have a folder of their own, and a name that is
// taken is never written over.
TEST_F(BackupTest, NothingIsEverWrittenOver) {
  write("a.dat", "first");
  RunBackup first("bak", kWhen);
  ASSERT_EQ(first.copy({"a.dat"}).failure, "");
  write("a.dat", "second");
  RunBackup second("bak", kWhen);
  ASSERT_EQ(second.copy({"a.dat"}).failure, "");
  write("a.dat", "third");
  RunBackup third("bak", kWhen);
  ASSERT_EQ(third.copy({"a.dat"}).failure, "");
  const std::string name = kFolderName;
  EXPECT_EQ(names_in(root_ / "bak"), (std::vector<std::string>{name, name + "-2", name + "-3"}));
  EXPECT_EQ(bytes_of(root_ / "bak" / name / "a.dat"), "first");
  EXPECT_EQ(bytes_of(root_ / "bak" / (name + "-2") / "a.dat"), "second");
  EXPECT_EQ(bytes_of(root_ / "bak" / (name + "-3") / "a.dat"), "third");

  // The same name twice in one run: the second copy fails and the first stays.
  write("a.dat", "fourth");
  const TableBackup again = third.copy({"a.dat"});
  EXPECT_TRUE(again.copied.empty());
  const std::string target = (fs::path(third.folder()) / "a.dat").string();
  EXPECT_EQ(again.failure.rfind("salinan cadangan a.dat ke " + target + " gagal: ", 0), 0u)
      << again.failure;
  EXPECT_EQ(bytes_of(target), "third");
}

// A folder that cannot be made gives the reason at every table, and nothing is copied.
TEST_F(BackupTest, AFolderThatCannotBeMadeCopiesNothing) {
  write("a.dat", "records");
  write("file", "x");
  for (const char* dir : {"file", "file/bak"}) {
    SCOPED_TRACE(dir);
    RunBackup backup(dir, kWhen);
    for (int table = 0; table < 2; ++table) {
      const TableBackup t = backup.copy({"a.dat"});
      EXPECT_TRUE(t.copied.empty());
      const std::string start = "direktori cadangan " + fs::weakly_canonical(root_ / dir).string() +
                                " tidak bisa dibuat: ";
      EXPECT_EQ(t.failure.rfind(start, 0), 0u) << t.failure;
      EXPECT_GT(t.failure.size(), start.size());
    }
    EXPECT_EQ(backup.folder(), "");
  }
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"a.dat", "file"}));
  EXPECT_EQ(bytes_of(root_ / "file"), "x");
}

// A copy that fails on the way leaves no part of itself; the copies before it stay.
TEST_F(BackupTest, AFailedCopyLeavesNoPartOfIt) {
  write("a.dat", "records");
  fs::create_directory("a.idx");  // opens on some systems, but gives no bytes
  RunBackup backup("bak", kWhen);
  const TableBackup t = backup.copy({"a.dat", "a.idx", "b.dat"});
  EXPECT_EQ(t.copied, std::vector<std::string>{"a.dat"});
  const std::string target = (fs::path(backup.folder()) / "a.idx").string();
  EXPECT_EQ(t.failure.rfind("salinan cadangan a.idx ke " + target + " gagal: ", 0), 0u)
      << t.failure;
  EXPECT_EQ(names_in(backup.folder()), std::vector<std::string>{"a.dat"});
}

TEST_F(BackupTest, ACopyWithoutSpaceLeavesNoPartOfIt) {
  write("a.dat", "records");
  write("c.dat", random_bytes(3 << 20));
  RunBackup backup("bak", kWhen);
  ASSERT_EQ(backup.copy({"a.dat"}).failure, "");
  FileSizeLimit limit(1 << 20);
  if (!limit.set()) GTEST_SKIP() << "this system limits no file's size";
  const TableBackup c = backup.copy({"c.dat"});
  EXPECT_TRUE(c.copied.empty());
  EXPECT_EQ(c.failure.rfind("salinan cadangan c.dat ke ", 0), 0u) << c.failure;
  EXPECT_EQ(names_in(backup.folder()), std::vector<std::string>{"a.dat"});
}

}  // namespace
