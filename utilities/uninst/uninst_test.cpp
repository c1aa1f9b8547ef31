#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "utilities/test_program.h"

namespace {

const std::string kNotice =
    "Untuk uninstall program Pranvel dan juga menghapus data pranvel\n"
    "Delete folder c:\\pranvel\n\n"
    "Tekan enter untuk melanjutkan...";

struct InputRun {
  pvtest::Result result;
  bool waited = false;  // it was still running after the given time and got its Enter
};

// Runs pvuninst with standard input a pipe that stays open, so that a program that waits
// for Enter is seen waiting: after the given number of hundredths of a second it gets one.
InputRun run_with_open_input(const std::vector<std::string>& args, int patience = 1000) {
  int input[2];
  EXPECT_EQ(pipe(input), 0);
  int out = pvtest::detail::memory_file(""), err = pvtest::detail::memory_file("");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  std::vector<std::string> argv = {pvtest::program("pvuninst")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> ptrs;
  for (std::string& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  InputRun run;
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < patience && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++i) usleep(10000);
  if (ended == 0) {
    run.waited = true;
    EXPECT_EQ(write(input[1], "\n", 1), 1);
    waitpid(pid, &status, 0);
  }
  close(input[1]);
  run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.result.out = pvtest::detail::drain(out);
  run.result.err = pvtest::detail::drain(err);
  return run;
}

// --help and --version answer at once and do not wait for Enter; an unknown long option is
// refused wherever it stands; other arguments are not used.
TEST(Uninst, HelpVersionAndUnknownOptions) {
  const std::string refused = " tidak dikenal. Cara memakai: pvuninst\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"--version"}, "pvuninst: Versi: V15.05.28\n", "", 0},
      {{"-x", "--version"}, "pvuninst: Versi: V15.05.28\n", "", 0},
      {{"--help"}, "", "", 0},
      {{"--nope"}, "", "pvuninst: option --nope" + refused, 2},
      {{"word", "--", "--help"}, "", "pvuninst: option --" + refused, 2},
  };
  for (const Case& c : cases) {
    InputRun run = run_with_open_input(c.args);
    const pvtest::Result& r = run.result;
    std::string label = c.args.back();
    EXPECT_FALSE(run.waited) << label;
    if (c.args == std::vector<std::string>{"--help"}) {
      EXPECT_EQ(r.out.rfind("pvuninst: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("Status keluar"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out) << label;
    }
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_EQ(r.status, c.status) << label;
  }
  InputRun plain = run_with_open_input({"-h", "word"}, 30);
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

// Standard output is a pipe here, so only an explicit flush shows the prompt while the
// program still waits for its key.
TEST(Uninst, ShowsThePromptBeforeWaitingForEnter) {
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  std::string path = pvtest::program("pvuninst");
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);

  std::string shown;
  pollfd p{from_child[0], POLLIN, 0};
  while (shown.size() < kNotice.size() && poll(&p, 1, 20000) > 0) {
    char buf[256];
    ssize_t n = read(from_child[0], buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(shown, kNotice);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program did not wait for Enter";

  ASSERT_EQ(write(to_child[1], "\nmore\n", 6), 6);
  close(to_child[1]);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  char rest[16];
  EXPECT_EQ(read(from_child[0], rest, sizeof rest), 0);
  close(from_child[0]);
}

}  // namespace
