#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/line_ends.h"
#include "utilities/test_program.h"

namespace {

const std::string kNotice = pvtest::as_output(
    "Untuk uninstall program Pranvel dan juga menghapus data pranvel\n"
    "Delete folder c:\\pranvel\n\n"
    "Tekan enter untuk melanjutkan...");

struct InputRun {
  pvtest::Result result;
  bool waited = false;  // it was still running after the given time and got its Enter
};

// Runs pvuninst with standard input a pipe that stays open, so that a program that waits
// for Enter is seen waiting: after the given number of hundredths of a second it gets one.
InputRun run_with_open_input(const std::vector<std::string>& args, int patience = 1000) {
  std::vector<std::string> argv = {pvtest::program("pvuninst")};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramSetup setup;
  setup.input_kind = ProgramInput::kOpenPipe;
  Program program;
  EXPECT_TRUE(program.start(argv, setup));
  InputRun run;
  if (!program.wait(patience * 10)) {
    run.waited = true;
    EXPECT_TRUE(program.write_input("\n"));
    program.wait();
  }
  const ProgramEnd& end = program.end();
  run.result.status = end.signal == 0 ? end.status : -1;
  run.result.out = end.out;
  run.result.err = end.err;
  return run;
}

// Help and version answer at once and do not wait for Enter; an unknown option is refused
// wherever it stands; other arguments are not used.
TEST(Uninst, HelpVersionAndUnknownOptions) {
  const std::string refused =
      " tidak dikenal. Cara memakai: pvuninst [-h | --help | -v | --version]\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"--version"}, "pvuninst: Versi: V15.05.28 (pranvel-tools 15.05.28)\n", "", 0},
      {{"word", "-v"}, "pvuninst: Versi: V15.05.28 (pranvel-tools 15.05.28)\n", "", 0},
      {{"--help"}, "", "", 0},
      {{"-h"}, "", "", 0},
      {{"/?"}, "", "", 0},
      {{"--nope"}, "", "pvuninst: option --nope" + refused, 2},
      {{"-x", "--version"}, "", "pvuninst: option -x" + refused, 2},
      {{"word", "--nope", "--help"}, "", "pvuninst: option --nope" + refused, 2},
  };
  for (const Case& c : cases) {
    InputRun run = run_with_open_input(c.args);
    const pvtest::Result& r = run.result;
    std::string label = c.args.back();
    EXPECT_FALSE(run.waited) << label;
    if (c.args.size() == 1 && (c.args[0] == "--help" || c.args[0] == "-h" || c.args[0] == "/?")) {
      EXPECT_EQ(r.out.rfind("pvuninst: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("Status keluar"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, pvtest::as_output(c.out)) << label;
    }
    EXPECT_EQ(r.err, pvtest::as_output(c.err)) << label;
    EXPECT_EQ(r.status, c.status) << label;
  }
  InputRun plain = run_with_open_input({"word"}, 30);
  EXPECT_TRUE(plain.waited);
  EXPECT_EQ(plain.result.out, kNotice);
  EXPECT_EQ(plain.result.status, 0);
}

TEST(Uninst, EndsAtOnceWhenStandardInputIsAtItsEnd) {
  pvtest::ScratchDir dir;
  pvtest::Result r = pvtest::run_in(dir.path(), {pvtest::program("pvuninst")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kNotice);
  EXPECT_EQ(r.err, "");
}

// Standard output is a file here, not a terminal, so only an explicit flush shows the prompt
// while the program still waits for its key.
TEST(Uninst, ShowsThePromptBeforeWaitingForEnter) {
  ProgramSetup setup;
  setup.input_kind = ProgramInput::kOpenPipe;
  Program program;
  ASSERT_TRUE(program.start({pvtest::program("pvuninst")}, setup));

  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((shown = program.output_so_far()).size() < kNotice.size() &&
         std::chrono::steady_clock::now() < deadline && !program.wait(0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(shown, kNotice);
  EXPECT_TRUE(program.running()) << "the program did not wait for Enter";

  ASSERT_TRUE(program.write_input("\nmore\n"));
  program.close_input();
  ASSERT_TRUE(program.wait());
  EXPECT_EQ(program.end().signal, 0);
  EXPECT_EQ(program.end().status, 0);
  EXPECT_EQ(program.end().out, kNotice) << "nothing more after the Enter";
}

}  // namespace
