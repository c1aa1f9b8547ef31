// The fixture of the tests that run code on the run context: a fresh context, the process end
// thrown as ProcessEnd, every pause counted and answered with a key of the test's choice, and a
// new scratch folder as the current directory; all of it undone after the test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime.h"
#include "tests/kit/process_end.h"

class RunTest : public ::testing::Test {
 public:
  // How often the run paused for a key; tests may set it back to 0.
  static int& pauses();

 protected:
  // prefix names the scratch folder; pause_key is what each pause returns.
  explicit RunTest(std::string prefix = "pvtest", int pause_key = '\n');

  void SetUp() override;
  void TearDown() override;

  std::string dir_;  // the scratch folder, the current directory while the test runs

 private:
  std::string prefix_;
  int pause_key_;
  std::string old_cwd_;
  EndProcessHandler old_end_ = nullptr;
  PauseHandler old_pause_ = nullptr;
};
