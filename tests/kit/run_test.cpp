#include "tests/kit/run_test.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "tests/scratch_folder.h"

namespace {

// The key the pause handler answers with: a handler is a plain function.
int g_pause_key = '\n';

int counting_pause() {
  ++RunTest::pauses();
  return g_pause_key;
}

}  // namespace

RunTest::RunTest(std::string prefix, int pause_key)
    : prefix_(std::move(prefix)), pause_key_(pause_key) {}

int& RunTest::pauses() {
  static int count = 0;
  return count;
}

void RunTest::SetUp() {
  reset_run_context();
  old_end_ = set_end_process_handler(throw_process_end);
  pauses() = 0;
  g_pause_key = pause_key_;
  old_pause_ = set_pause_handler(counting_pause);
  dir_ = pvtest::make_scratch_folder(prefix_);
  old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_);
}

void RunTest::TearDown() {
  set_end_process_handler(old_end_);
  set_pause_handler(old_pause_);
  reset_run_context();
  // The folder is left before it is removed: Windows cannot remove a current folder.
  std::filesystem::current_path(old_cwd_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}
