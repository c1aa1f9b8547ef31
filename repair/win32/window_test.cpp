// The repair window on native Windows controls, with the driver on recording steps. Runs
// under Wine's display-less graphics driver as on a desktop: the controls, their messages and
// the keyboard focus are the system's own.
#include "repair/win32/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/repair_run.h"

namespace {

using Lines = std::vector<std::string>;
using E = Pdtapprbl::Element;

// A writable array because argv is char**. Its text is the name that the caption and the runs'
// first line show.
char g_program[] = "pvindexw";
char* g_argv[] = {g_program, nullptr};

class NativeWindowTest : public RepairRunTest<> {
 protected:
  void SetUp() override {
    RepairRunTest::SetUp();
    run_context().windowed = 1;
    steps_.tables = {"cust", "stock"};
    // Made anew for each test. Its constructor attaches it as the message sink, so the driver's
    // lines reach this window.
    window_ = std::make_unique<Pdtapprbl>(1, g_argv);
    window_->show();
  }

  void TearDown() override {
    // The window is destroyed first, so it detaches itself from the sink before the base fixture
    // undoes the run's surroundings.
    window_.reset();
    RepairRunTest::TearDown();
  }

  native::Form& form() { return window_->form(); }

  // Sets the field and clicks Start; returns standard output of the run.
  std::string start_with(const std::string& field) {
    form().set_text(E::kNameField, field);
    testing::internal::CaptureStdout();
    form().click(E::kStart);
    return testing::internal::GetCapturedStdout();
  }

  std::unique_ptr<Pdtapprbl> window_;
};

TEST_F(NativeWindowTest, ElementsHaveTheirTextsPlacesSizesAndFonts) {
  const native::Geometry inside = form().window_geometry();
  EXPECT_EQ(inside.x, 100);
  EXPECT_EQ(inside.y, 100);
  EXPECT_EQ(inside.width, 600);
  EXPECT_EQ(inside.height, 400);
  // No title of its own: the program's name shows.
  EXPECT_EQ(form().title(), "pvindexw");

  struct Element {
    E element;
    native::Geometry geometry;
    std::string text;
    int pixels;  // 12 points are 16 pixels on a screen of 96 dots per inch, 16 points 21
  };
  const Element elements[] = {
      {E::kTitle, {130, 10, 400, 40}, "Memperbaiki index", 21},
      {E::kNameLabel, {50, 50, 200, 20}, "Nama File: ", 16},
      {E::kNameField, {150, 50, 150, 30}, "all", 16},
      {E::kStart, {480, 20, 80, 30}, "&Start", 16},
      {E::kEnd, {480, 60, 80, 30}, "&Selesai", 16},
      {E::kTextArea, {50, 100, 400, 280}, "", 16},
  };
  for (const Element& e : elements) {
    SCOPED_TRACE(e.text);
    const native::Geometry g = form().control_geometry(e.element);
    EXPECT_EQ(g.x, e.geometry.x);
    EXPECT_EQ(g.y, e.geometry.y);
    EXPECT_EQ(g.width, e.geometry.width);
    EXPECT_EQ(g.height, e.geometry.height);
    EXPECT_EQ(form().text(e.element), e.text);
    EXPECT_EQ(form().font_family(e.element), "Times New Roman");
    EXPECT_EQ(form().font_pixel_height(e.element), e.pixels);
  }
  EXPECT_EQ(form().focus(), E::kStart);
  EXPECT_TRUE(window_->lines().empty());
}

TEST_F(NativeWindowTest, ReturnInTheFieldStartsARunExactlyAsStartDoes) {
  const Lines expected{"pvindexw: versi: V15.05.28",
                       kDate,
                       "",
                       "Sedang me-rebuild cust ...",
                       "Membuat index cust.idx 1",
                       kDate,
                       "",
                       "Hasil pvindex juga disimpan di file pvindex.out",
                       ""};
  EXPECT_EQ(start_with("cust"), "\nMembuat index cust.idx 1");
  EXPECT_EQ(window_->lines(), expected);
  Lines by_start = steps_.calls;

  steps_.calls.clear();
  testing::internal::CaptureStdout();
  form().press_return(E::kNameField);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nMembuat index cust.idx 1");
  EXPECT_EQ(window_->lines(), expected);
  // The same run, less the guard, which only the first run of the process calls.
  by_start.erase(by_start.begin());
  EXPECT_EQ(steps_.calls, by_start);
  // The run leaves the field's text as it was.
  EXPECT_EQ(form().text(E::kNameField), "cust");
  // Return elsewhere starts nothing.
  steps_.calls.clear();
  form().press_return(E::kTextArea);
  EXPECT_TRUE(steps_.calls.empty());
}

TEST_F(NativeWindowTest, ButtonsAreDisabledAndStartsIgnoredDuringARun) {
  bool checked = false;
  // Called from inside the run, at the table's rebuild. Every nested way of starting or ending
  // must do nothing, which is why pst_restore and REBUILD are each counted once.
  steps_.on_call = [&](const std::string& call) {
    if (call != "REBUILD(cust,0)") return;
    checked = true;
    EXPECT_TRUE(window_->running());
    EXPECT_FALSE(form().enabled(E::kStart));
    EXPECT_FALSE(form().enabled(E::kEnd));
    form().press_return(E::kNameField);
    form().click(E::kStart);
    form().click(E::kEnd);
    window_->slotStart();
    form().process_events();
  };
  start_with("cust");
  EXPECT_TRUE(checked);
  EXPECT_EQ(count_calls("pst_restore(0)"), 1);
  EXPECT_EQ(count_calls("REBUILD(cust,0)"), 1);
  EXPECT_FALSE(window_->running());
  EXPECT_TRUE(form().enabled(E::kStart));
  EXPECT_TRUE(form().enabled(E::kEnd));
  // Selesai did nothing during the run: a quit would end the loop at once.
  form().quit(7);
  EXPECT_EQ(window_->exec(), 7);
  // And they work again.
  steps_.on_call = nullptr;
  start_with("stock");
  EXPECT_EQ(count_calls("REBUILD(stock,0)"), 1);
}

TEST_F(NativeWindowTest, ASecondRunClearsTheFirstRunsLines) {
  start_with("all");
  ASSERT_EQ(window_->lines().size(), 12u);
  EXPECT_EQ(window_->lines()[3], "Sedang me-rebuild cust ...");
  // The second run writes only six lines, which shows that the first run's twelve lines were
  // cleared.
  EXPECT_EQ(start_with("nosuch"), "\n\rFile nosuch tidak ada, diabaikan\n");
  EXPECT_EQ(window_->lines(), (Lines{"pvindexw: versi: V15.05.28", kDate, kDate, "",
                                     "Hasil pvindex juga disimpan di file pvindex.out", ""}));
}

TEST_F(NativeWindowTest, FieldTakesEightyTypedCharactersAndPassesThemUnchanged) {
  form().set_text(E::kNameField, "");
  // One character more than kFieldMax is typed. The field keeps 80, and those 80 reach DT_FINDFIL
  // unchanged.
  form().type(E::kNameField, std::string(81, 'x'));
  EXPECT_EQ(form().text(E::kNameField), std::string(80, 'x'));
  start_with(form().text(E::kNameField));
  EXPECT_EQ(count_calls("DT_FINDFIL(" + std::string(80, 'x') + ")"), 1);

  // Percent signs and a byte above 0x7F pass through unchanged, both in the lookup and in the
  // message.
  EXPECT_EQ(start_with("a%sb%d 100%"), "\n\rFile a%sb%d 100% tidak ada, diabaikan\n");
  EXPECT_EQ(count_calls("DT_FINDFIL(a%sb%d 100%)"), 1);
  start_with("caf\xe9");
  EXPECT_EQ(count_calls("DT_FINDFIL(caf\xe9)"), 1);
}

TEST_F(NativeWindowTest, ShowLineAppendsLinesAsTheyStand) {
  show_line("");
  show_line("100% %s");
  // A newline inside the text splits it into two lines of the text area.
  show_line("a\nb");
  show_line("Gagal \xe9");
  EXPECT_EQ(window_->lines(), (Lines{"", "100% %s", "a", "b", "Gagal \xe9"}));
  testing::internal::CaptureStdout();
  status_message("ke layar");
  error_message("posting.str tidak ada");
  // status_message goes to standard output only. error_message reaches neither standard output nor
  // the text area, so five lines remain.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ke layar");
  EXPECT_EQ(window_->lines().size(), 5u);
}

TEST_F(NativeWindowTest, ShowInfoIsTheModalInformationBox) {
  std::string caption;
  std::string text;
  // Takes the next information box instead of leaving it modal, so the test does not block, and
  // records its caption and text.
  native::dismiss_next_information([&](const std::string& c, const std::string& t) {
    caption = c;
    text = t;
  });
  EXPECT_EQ(show_info("Program run sedang jalan, harap dimatikan dulu\n"), 0);
  EXPECT_EQ(caption, "INFORMASI");
  EXPECT_EQ(text, "Program run sedang jalan, harap dimatikan dulu\n");
}

TEST_F(NativeWindowTest, SelesaiEndsTheEventsWithZero) {
  // The quit is asked before the events run, so exec returns 0 at once.
  form().click(E::kEnd);
  EXPECT_EQ(window_->exec(), 0);
}

// A close during a run hides the window at once; the run goes on to its end, then the window
// goes and its events end with 0.
TEST_F(NativeWindowTest, CloseDuringARunHidesTheWindowAndEndsItAfterTheRun) {
  bool hidden_during_run = false;
  steps_.on_call = [&](const std::string& call) {
    if (call == "REBUILD(cust,0)") {
      EXPECT_TRUE(form().visible());
      // The close comes while the form is busy. Pumping events applies the hide now, in the middle
      // of the run.
      form().close();
      form().process_events();
      hidden_during_run = !form().visible();
    }
  };
  start_with("cust");
  EXPECT_TRUE(hidden_during_run);
  // The run went on to its end, its log with it.
  EXPECT_EQ(count_calls("OPNSET(cust)"), 1);
  // The catalog is released as the last call, which shows the run reached its end after the close.
  EXPECT_EQ(steps_.calls.back(), "pst_release");
  std::ifstream log(dir_ + "/pvindex.out");
  const std::string written((std::istreambuf_iterator<char>(log)),
                            std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("\nSelesai: "), std::string::npos) << written;
  EXPECT_FALSE(form().visible());
  // The close waiting from the run ends the events at once, with 0.
  EXPECT_EQ(window_->exec(), 0);
}

TEST_F(NativeWindowTest, TheTitleShowsTheProgressOfAnIndexLoad) {
  std::vector<std::string> titles;
  steps_.on_call = [&](const std::string& call) {
    if (call != "REBUILD(cust,0)") return;
    const Lines lines = window_->lines();
    // Progress goes from 0 to 4000 records in steps of 1000. At 0 the title still shows the
    // program's name. Clicking Start between steps must not start a second run.
    for (uint64_t done = 0; done <= 4; ++done) {
      show_progress("Membuat index cust1", done * 1000, 4000);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      titles.push_back(form().title());
      form().click(E::kStart);
    }
    end_progress();
    // end_progress gives back the untitled window, so the name shows again and the text area gets
    // no lines.
    titles.push_back(form().title());
    EXPECT_EQ(window_->lines(), lines);
  };
  start_with("cust");
  EXPECT_EQ(titles,
            (std::vector<std::string>{"pvindexw", "Membuat index cust1: 1000 dari 4000 rekord",
                                      "Membuat index cust1: 2000 dari 4000 rekord",
                                      "Membuat index cust1: 3000 dari 4000 rekord",
                                      "Membuat index cust1: 4000 dari 4000 rekord", "pvindexw"}));
  EXPECT_EQ(count_calls("REBUILD(cust,0)"), 1);
}

}  // namespace
