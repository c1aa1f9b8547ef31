#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder that is drive C (on Linux) and the current folder, removed at the end.
class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pvtest::make_scratch_folder("pvcommand");
#ifndef _WIN32
    setenv("PRANVEL_DRIVE_C", root_.c_str(), 1);
#endif
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
#ifndef _WIN32
    unsetenv("PRANVEL_DRIVE_C");
#endif
    fs::remove_all(root_);
  }
  void put(const std::string& rel, const std::string& text,
           fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read) {
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
    fs::permissions(root_ + "/" + rel, mode);
  }
  std::string read(const std::string& rel) {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool there(const std::string& rel) {
    return fs::exists(fs::symlink_status(root_ + "/" + rel));
  }
  // A program that writes its arguments, one a line, to args.out and exits with status.
  void put_program(const std::string& rel, int status) {
    put(rel,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + root_ +
            "/args.out\"\nexit " + std::to_string(status) + "\n",
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
            fs::perms::others_read | fs::perms::others_exec);
  }
  std::string root_;
  fs::path old_cwd_;
};

// ren and rmdir, the same lines on both systems: paths relative to drive C's root.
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
#ifdef _WIN32
  const std::string drive_c = root_;
#else
  const std::string drive_c = "c:";
#endif
  EXPECT_EQ(run_command("ren " + drive_c + "\\d\\X.STR y.str"), 0);
  EXPECT_EQ(read("d/y.str"), "x");
}

TEST_F(Command, RemoveFolderTakesTheWholeTreeOnlyWithS) {
  put("prg/sub/deep/file", "x");
  put("prg/top", "y");
  EXPECT_EQ(run_command("rmdir/s/q PRG"), 0);
  EXPECT_FALSE(there("prg"));
  put("frm/a", "a");
  EXPECT_EQ(run_command("rmdir frm"), 1);  // without /s only an empty folder goes
  EXPECT_EQ(read("frm/a"), "a");
  EXPECT_EQ(run_command("rd /S /Q frm"), 0);
  EXPECT_FALSE(there("frm"));
  fs::create_directories(root_ + "/empty");
  EXPECT_EQ(run_command("rmdir empty"), 0);
  EXPECT_FALSE(there("empty"));
  EXPECT_EQ(run_command("rmdir/s/q missing"), 1);
  put("file", "f");
  EXPECT_EQ(run_command("rmdir/s/q file"), 1);
  EXPECT_EQ(read("file"), "f");
}

// Names keep every character the interpreter would read as syntax. Windows refuses before
// anything runs the names that its interpreter cannot hold in quotes; Linux passes no
// interpreter and takes them all.
TEST_F(Command, NamesCannotAlterTheCommand) {
  put("a&b (1).txt", "amp");
  EXPECT_EQ(run_command("ren \"a&b (1).txt\" \"c&d^(x).txt\""), 0);
  EXPECT_EQ(read("c&d^(x).txt"), "amp");
  EXPECT_FALSE(there("a&b (1).txt"));
  put("100%.txt", "pct");
  put("bang!x!.txt", "bang");
  fs::create_directories(root_ + "/keep%PATH%");
#ifdef _WIN32
  const int refused = 1;
#else
  const int refused = 0;
#endif
  EXPECT_EQ(run_command("ren 100%.txt other.txt"), refused);
  EXPECT_EQ(there("100%.txt"), refused == 1);
  EXPECT_EQ(run_command("ren c&d^(x).txt 50%.txt"), refused);
  EXPECT_EQ(run_command("rmdir/s/q keep%PATH%"), refused);
  EXPECT_EQ(there("keep%PATH%"), refused == 1);
  // "!" is no syntax for the interpreter as it is started.
  EXPECT_EQ(run_command("ren bang!x!.txt b!PATH!.txt"), 0);
  EXPECT_EQ(read("b!PATH!.txt"), "bang");
}

#ifndef _WIN32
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
  put("notrun", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(run_command("notrun"), kCommandNotFound);
  EXPECT_EQ(run_command("bin\\missing -a"), kCommandNotFound);
  EXPECT_EQ(run_command("   "), 0);
}

#else

TEST_F(Command, ProgramsRunWithTheirArgumentsAndGiveTheirStatus) {
  const char* interpreter = std::getenv("ComSpec");
  ASSERT_NE(interpreter, nullptr);
  fs::create_directories(root_ + "/bin");
  fs::copy_file(interpreter, root_ + "/bin/tool.exe");
  fs::copy_file(interpreter, root_ + "/local.exe");
  EXPECT_EQ(run_command("bin\\tool /c exit 7"), 7);  // ".exe" optional
  EXPECT_EQ(run_command(root_ + "\\bin\\TOOL.EXE /c exit 5"), 5);
  EXPECT_EQ(run_command("local /c exit 3"), 3);    // a bare name is looked for here first
  EXPECT_EQ(run_command("cmd /c \"exit 4\""), 4);  // then where the system looks
  EXPECT_EQ(run_command("bin\\missing -a"), kCommandNotFound);
  EXPECT_EQ(run_command("nosuchprogram"), kCommandNotFound);
  EXPECT_EQ(run_command("   "), 0);
}

#endif

}  // namespace
