// The fixture of the tests that run the repair driver, in its console form or behind a window:
// the run fixture with the driver's settings reset, the given steps set, a fixed clock in UTC
// and TEMP in the scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>

#include "platform/testing.h"
#include "repair/driver.h"
#include "runtime/runtime.h"
#include "tests/kit/fake_steps.h"
#include "tests/kit/run_test.h"

// Wednesday, 7 May 2025, 11:08 UTC.
inline std::time_t fixed_clock() {
  return 1746616080;
}

// The date text of fixed_clock's time as ctime writes it: the Windows C run-time writes the
// day of the month with two digits.
#ifdef _WIN32
inline const char* const kDate = "Wed May 07 11:08";
#else
inline const char* const kDate = "Wed May  7 11:08";
#endif

template <class Steps = FakeSteps>
class RepairRunTest : public RunTest {
 protected:
  explicit RepairRunTest(std::string prefix = "pvrepair") : RunTest(std::move(prefix)) {}

  void SetUp() override {
    RunTest::SetUp();
    reset_driver_settings();
    set_repair_steps(&steps_);
    set_driver_clock(fixed_clock);
    set_environment("TZ", "UTC");
    tzset();
    set_environment("TEMP", dir_);
  }

  // A side's TearDown removes its window first.
  void TearDown() override {
    set_repair_steps(nullptr);
    set_window_sink(nullptr);
    set_driver_clock(nullptr);
    reset_driver_settings();
    RunTest::TearDown();
  }

  // How often the steps were called with exactly this call.
  int count_calls(const std::string& call) const {
    return static_cast<int>(std::count(steps_.calls.begin(), steps_.calls.end(), call));
  }

  Steps steps_;
};
