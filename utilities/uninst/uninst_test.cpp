#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "utilities/test_program.h"

namespace {

const std::string kNotice =
    "Untuk uninstall program Pranvel dan juga menghapus data pranvel\n"
    "Delete folder c:\\pranvel\n\n"
    "Tekan enter untuk melanjutkan...";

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
