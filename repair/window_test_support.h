// What the tests of the two window sides share: the driver on recording steps, a fixed
// clock, a scratch working folder, and an end of the process that throws instead.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/testing.h"
#include "repair/driver.h"
#include "repair/fake_steps.h"
#include "runtime/runtime.h"
#include "tests/scratch_folder.h"

namespace window_test {

struct ProcessEnded {
  int status;
};

inline void throwing_end(int status) {
  throw ProcessEnded{status};
}

inline std::time_t fixed_clock() {
  return 1746616080;  // Wed May  7 11:08 UTC
}

// The date text of fixed_clock's time as ctime writes it: the Windows C run-time writes the
// day of the month with two digits.
#ifdef _WIN32
inline const char* const kDate = "Wed May 07 11:08";
#else
inline const char* const kDate = "Wed May  7 11:08";
#endif

// A windowed run's surroundings; the window itself is the side's.
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_context();
    reset_driver_settings();
    run_context().windowed = 1;
    set_repair_steps(&steps_);
    old_end_ = set_end_process_handler(throwing_end);
    set_driver_clock(fixed_clock);
    set_environment("TZ", "UTC");
    tzset();
    dir_ = pvtest::make_scratch_folder("pvwindow");
    old_cwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
    set_environment("TEMP", dir_);
    steps_.tables = {"cust", "stock"};
  }

  // The side's TearDown removes its window first.
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
    set_end_process_handler(old_end_);
    set_repair_steps(nullptr);
    set_driver_clock(nullptr);
    reset_run_context();
  }

  int count_calls(const std::string& call) const {
    return static_cast<int>(std::count(steps_.calls.begin(), steps_.calls.end(), call));
  }

  FakeSteps steps_;
  std::string dir_;
  std::string old_cwd_;
  EndProcessHandler old_end_ = nullptr;
};

}  // namespace window_test
