#include "platform/command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch folder that is drive C and the current folder, removed at the end.
class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/pvcommandXXXXXX";
    root_ = mkdtemp(name);
    setenv("PRANVEL_DRIVE_C", root_.c_str(), 1);
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    unsetenv("PRANVEL_DRIVE_C");
    fs::remove_all(root_);
  }
  void put(const std::string& rel, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
    chmod((root_ + "/" + rel).c_str(), mode);
  }
  std::string read(const std::string& rel) {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool there(const std::string& rel) { return fs::exists(fs::symlink_status(root_ + "/" + rel)); }
  // A program that writes its arguments, one a line, to args.out and exits with status.
  void put_program(const std::string& rel, int status) {
    put(rel,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + root_ +
            "/args.out\"\nexit " + std::to_string(status) + "\n",
        0755);
  }
  std::string root_;
  fs::path old_cwd_;
};

TEST_F(Command, RenameNeverReplacesAnExistingTarget) {
  put("prgbaru/scr000", "new");
  put("PRG/scr000", "old");
  put("frmbaru/a", "f");
  EXPECT_EQ(run_command("ren prgbaru prg"), 1);  // PRG is prg on a case-blind system
  EXPECT_EQ(read("PRG/scr000"), "old");
  EXPECT_EQ(read("prgbaru/scr000"), "new");
  EXPECT_EQ(run_command("ren FRMBARU frm"), 0);
  EXPECT_EQ(read("frm/a"), "f");
  EXPECT_FALSE(there("frmbaru"));
  EXPECT_EQ(run_command("ren frm FRM"), 0);  // a change of case alone is allowed
  EXPECT_EQ(read("FRM/a"), "f");
  EXPECT_EQ(run_command("ren missing other"), 1);
  EXPECT_EQ(run_command("ren prgbaru sub\\prg"), 1);  // the new name is a bare name
  EXPECT_EQ(run_command("ren prgbaru"), 1);
  put("d/x.str", "x");
  EXPECT_EQ(run_command("ren c:\\d\\X.STR y.str"), 0);
  EXPECT_EQ(read("d/y.str"), "x");
}

TEST_F(Command, RemoveFolderTakesTheTreeButNeverFollowsALink) {
  put("outside/keep", "keep");
  put("prg/sub/deep/file", "x");
  put("prg/top", "y");
  fs::create_directory_symlink(root_ + "/outside", root_ + "/prg/link");
  EXPECT_EQ(run_command("rmdir/s/q PRG"), 0);
  EXPECT_FALSE(there("prg"));
  EXPECT_EQ(read("outside/keep"), "keep");

  put("frm/a", "a");
  EXPECT_EQ(run_command("rmdir frm"), 1);  // without /s only an empty folder goes
  EXPECT_EQ(read("frm/a"), "a");
  EXPECT_EQ(run_command("rd /S /Q c:\\frm"), 0);
  EXPECT_FALSE(there("frm"));

  EXPECT_EQ(run_command("rmdir/s/q missing"), 1);
  put("file", "f");
  EXPECT_EQ(run_command("rmdir/s/q file"), 1);
  EXPECT_EQ(read("file"), "f");
  fs::create_directory_symlink(root_ + "/outside", root_ + "/key");
  EXPECT_EQ(run_command("rmdir/s/q key"), 0);  // the link goes, its folder stays
  EXPECT_FALSE(there("key"));
  EXPECT_EQ(read("outside/keep"), "keep");
}

TEST_F(Command, ProgramsRunWithTheirArgumentsAndGiveTheirStatus) {
  put_program("bin/pvubhver.exe", 0);
  EXPECT_EQ(run_command("bin\\pvubhver -a"), 0);
  EXPECT_EQ(read("args.out"), "-a\n");
  put_program("Tools/PvPar", 7);
  EXPECT_EQ(run_command("c:\\tools\\pvpar.exe -zzz all"), 7);
  EXPECT_EQ(read("args.out"), "-zzz\nall\n");
  // Nothing passes a shell: every word arrives as it was written.
  EXPECT_EQ(run_command("bin\\pvubhver $(touch x) ; rm -rf / | \"two words\" 'q' `y` &"), 0);
  EXPECT_EQ(read("args.out"), "$(touch\nx)\n;\nrm\n-rf\n/\n|\ntwo words\n'q'\n`y`\n&\n");
  EXPECT_FALSE(there("x"));
  put_program("local", 3);
  EXPECT_EQ(run_command("local"), 3);             // a bare name is looked for here first
  EXPECT_EQ(run_command("sh -c \"exit 4\""), 4);  // then in PATH
  put("notrun", "#!/bin/sh\nexit 0\n", 0644);
  EXPECT_EQ(run_command("notrun"), kCommandNotFound);
  EXPECT_EQ(run_command("bin\\missing -a"), kCommandNotFound);
  EXPECT_EQ(run_command("   "), 0);
}

}  // namespace
