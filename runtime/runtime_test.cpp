#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/kit/process_end.h"
#include "tests/kit/recording_window.h"

namespace {

class SinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_context();
    set_window_sink(&window_);
  }
  void TearDown() override {
    set_window_sink(nullptr);
    reset_run_context();
  }
  RecordingWindow window_;
};

TEST_F(SinkTest, WindowFormsReachTheWindowAndLeaveStandardOutputAlone) {
  run_context().windowed = 1;
  testing::internal::CaptureStdout();
  show_line("100% selesai");
  show_line("");
  show_info("Program run sedang jalan, harap dimatikan dulu\n");
  error_message("posting.str tidak ada");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(window_.lines, (std::vector<std::string>{"100% selesai", ""}));
  EXPECT_EQ(window_.boxes,
            (std::vector<std::string>{"Program run sedang jalan, harap dimatikan dulu\n"}));
}

TEST_F(SinkTest, StatusMessageWritesTheTextAsItStands) {
  for (int16_t windowed : {0, 1}) {
    run_context().windowed = windowed;
    testing::internal::CaptureStdout();
    status_message("gagal %d%%\r");
    status_message(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gagal %d%%\r");
  }
  EXPECT_TRUE(window_.lines.empty());
}

// A console line is printed by its caller (the rebuild prints its progress line after
// showing it), so the sink itself must not print it a second time.
TEST_F(SinkTest, ConsoleFormsPrintEachTextOnce) {
  testing::internal::CaptureStdout();
  show_line("Membuat index a%b");
  std::printf("\n%s", "Membuat index a%b");
  show_info("INFO\n");
  error_message("salah\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nMembuat index a%bINFO\nsalah\n");
  EXPECT_TRUE(window_.lines.empty());
  EXPECT_TRUE(window_.boxes.empty());
}

TEST_F(SinkTest, PrintAndLogReachesBothRoutes) {
  FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  run_context().log = log;
  testing::internal::CaptureStdout();
  print_and_log("Membuat index %s\n", "a%s");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Membuat index a%s\n");
  std::rewind(log);
  char buf[64] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, log), nullptr);
  EXPECT_STREQ(buf, "Membuat index a%s\n");
  std::fclose(log);
}

// What the console forms leave on standard output's last line, where a terminal's progress
// note goes after it.
TEST_F(SinkTest, TheOpenLineIsWhatFollowsTheLastLineFeed) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(console_open_line(), "");
  console_line("Membuat index a.idx 1");
  EXPECT_EQ(console_open_line(), "Membuat index a.idx 1");
  console_write("\nSedang ");
  console_printf("%s ...", "me-rebuild a");
  EXPECT_EQ(console_open_line(), "Sedang me-rebuild a ...");
  console_report("Gagal\r");
  EXPECT_EQ(console_open_line(), "Gagal\r");
  print_and_log("%s\n", "selesai");
  EXPECT_EQ(console_open_line(), "");
  console_line("b");
  console_write("c");  // the line that b opened ends before c
  EXPECT_EQ(console_open_line(), "c");
  reset_run_context();
  EXPECT_EQ(console_open_line(), "");
  testing::internal::GetCapturedStdout();
}

// For a reader line by line every text that leaves its line open is ended at once, and the
// stream is the terminal's but where a text goes on on a line left open.
TEST_F(SinkTest, LinesEndedAtOnceGiveTheSameLinesWithoutWaiting) {
  struct Case {
    std::vector<std::string> writes;
    std::string stream, at_once;
  } cases[] = {
      {{"\nSedang me-rebuild a ...", "\nMembuat index k", "\n"},
       "\nSedang me-rebuild a ...\nMembuat index k\n",
       "\nSedang me-rebuild a ...\nMembuat index k\n"},
      {{"\nA", "\n\nB\n", "\nC"}, "\nA\n\nB\n\nC", "\nA\n\nB\n\nC\n"},
      {{"\nGagal ", "12"}, "\nGagal 12", "\nGagal \n12\n"},
      {{"", "\n", "x\n"}, "\nx\n", "\nx\n"},
  };
  for (const Case& c : cases) {
    for (const bool at_once : {false, true}) {
      SCOPED_TRACE(c.stream + (at_once ? " at once" : ""));
      reset_run_context();
      set_lines_ended_at_once(at_once);
      testing::internal::CaptureStdout();
      for (const std::string& w : c.writes) console_write(std::string_view(w));
      EXPECT_EQ(testing::internal::GetCapturedStdout(), at_once ? c.at_once : c.stream);
    }
  }
  // console_line leaves its line to the next text; at once the line is whole at once.
  reset_run_context();
  set_lines_ended_at_once(true);
  testing::internal::CaptureStdout();
  console_line("Membuat index k");
  EXPECT_EQ(console_open_line(), "Membuat index k");
  console_write("x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nMembuat index k\nx\n");
}

TEST_F(SinkTest, FormatMessageUsesTheSharedBuffer) {
  const char* text = format_message("%s: versi: %s", "dtapprbl", "1.0");
  EXPECT_EQ(text, run_context().msgbuf);
  EXPECT_STREQ(text, "dtapprbl: versi: 1.0");
}

TEST(EndProcess, AReplacedHandlerSeesTheStatus) {
  auto old = set_end_process_handler(throw_process_end);
  try {
    end_process(13);
    FAIL() << "end_process returned";
  } catch (const ProcessEnd& e) {
    EXPECT_EQ(e.status, 13);
  }
  set_end_process_handler(old);
}

TEST(Pause, TheWindowedProgramNeverWaits) {
  reset_run_context();
  run_context().windowed = 1;
  EXPECT_EQ(pause_for_key(), EOF);
  auto old = set_pause_handler([] { return int{'x'}; });
  EXPECT_EQ(pause_for_key(), 'x');
  set_pause_handler(old);
  reset_run_context();
}

}  // namespace

namespace {

std::vector<std::string> g_shown;
void record_progress(const char* text) {
  g_shown.emplace_back(text);
}

// The display shows progress only once the work has gone on for a moment, at most a few times
// a second, and is taken away at the end, or before a report takes its place.
TEST(Progress, ShownAFewTimesASecondAndTakenAwayAtTheEnd) {
  reset_run_context();
  g_shown.clear();
  set_progress_display(record_progress);
  // A short piece of work shows nothing at all.
  for (uint64_t i = 0; i < 100; ++i) show_progress("Membuat index a", i, 100);
  end_progress();
  EXPECT_TRUE(g_shown.empty());

  const auto start = std::chrono::steady_clock::now();
  uint64_t done = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1100)) {
    show_progress("Membuat index b", ++done, 0);
  }
  EXPECT_GE(g_shown.size(), 3u);
  EXPECT_LE(g_shown.size(), 4u);
  EXPECT_EQ(g_shown.front().rfind("Membuat index b: ", 0), 0u) << g_shown.front();
  EXPECT_EQ(g_shown.front().find("dari"), std::string::npos);
  testing::internal::CaptureStdout();
  console_write("\nlaporan");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nlaporan");
  EXPECT_EQ(g_shown.back(), "") << "taken away before the report";
  const size_t shown = g_shown.size();
  end_progress();
  EXPECT_EQ(g_shown.size(), shown) << "nothing more to take away";
  set_progress_display(nullptr);
}

}  // namespace
