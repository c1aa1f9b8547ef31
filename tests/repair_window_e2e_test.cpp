// The repair window and the driver in one process on the real layers, as pvindexw runs them:
// two runs in one process, and a second repair started beside it.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QtTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing.h"
#include "repair/driver.h"
#include "repair/guard.h"
#include "repair/qt/window.h"
#include "repair/real_steps.h"
#include "tests/e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The application object, made by the first test that needs it and released at the end.
class QtEnvironment : public ::testing::Environment {
 public:
  static QApplication& app() {
    if (app_ == nullptr) {
      static int argc = 1;
      static char name[] = "pvindexw";
      static char* argv[] = {name, nullptr};
      if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        set_environment("QT_QPA_PLATFORM", "offscreen");
      app_ = new QApplication(argc, argv);
    }
    return *app_;
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  static inline QApplication* app_ = nullptr;
};
[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The window lines of a run of the tables, dates masked.
Lines window_lines(const std::vector<Table>& tables) {
  Lines lines{"pvindexw: versi: V15.05.28", "<date>"};
  for (const Table& t : tables) {
    lines.push_back("");
    lines.push_back("Sedang me-rebuild " + t.name + " ...");
    for (const std::string& i : t.indexes) lines.push_back("Membuat index " + i);
  }
  lines.insert(lines.end(), {"<date>", "", "Hasil pvindex juga disimpan di file pvindex.out", ""});
  return lines;
}

// What the windowed program writes to standard output: the rebuild's own lines and reports.
std::string printed(const std::vector<Table>& tables) {
  std::string s;
  for (const Table& t : tables) {
    for (const std::string& i : t.indexes) s += "\nMembuat index " + i;
    s += t.after;
  }
  return s;
}

class WindowRunTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    QtEnvironment::app();
    set_environment("TEMP", dir_);
    // The process starts afresh: no guard taken, no settings left by another test.
    reset_guard_for_tests();
    reset_driver_settings();
    run_context().windowed = 1;
    set_repair_steps(&real_steps());
  }
  void TearDown() override {
    set_repair_steps(nullptr);
    reset_guard_for_tests();
    reset_driver_settings();
    ScratchTest::TearDown();
  }

  // Types the text into the field and presses Start; returns standard output.
  std::string start_with(Pdtapprbl& w, const std::string& text) {
    w.name_field()->setText(QString::fromLatin1(text.c_str()));
    testing::internal::CaptureStdout();
    QTest::mouseClick(w.start_button(), Qt::LeftButton);
    return testing::internal::GetCapturedStdout();
  }

  static Lines masked_lines(const Pdtapprbl& w) {
    Lines lines;
    for (const std::string& l : w.lines()) lines.push_back(masked(l));
    return lines;
  }

  // The built pvindexw started in the scratch folder with the environment given.
  ProgramSetup pvindexw_setup(const Env& e) const {
    ProgramSetup setup;
    setup.program = pvtest::program_file("pvindexw");
    setup.folder = dir_;
    setup.settings = e;
    return setup;
  }
};

// The first run names one table only; the second repairs all of them. Between the two, a
// second repair is refused while this process holds the guard, and the second run keeps the
// control files that the first left open.
TEST_F(WindowRunTest, TwoRunsInOneProcessTheFirstNamingOneTable) {
  demo();
  char name[] = "pvindexw";
  char* argv[] = {name, nullptr};
  Pdtapprbl w(1, argv);
  w.show();

  const Table pelgn = demo_table("pelgn");
  EXPECT_EQ(start_with(w, "pelgn"), printed({pelgn}));
  EXPECT_EQ(masked_lines(w), window_lines({pelgn}));
  std::string l = log();
  EXPECT_EQ(l, run_log(log_parts({pelgn})));
  judge(dir_, l, {"pelgn"});
  EXPECT_GE(control_file_handle(ControlFile::kSts), 0);

  // Another repair beside it ends at once, before any line, and leaves the log alone.
  const Ran other = run(dir_, "dtapprbl", {"all"}, env());
  EXPECT_EQ(other.status, kExitOtherRepair);
  EXPECT_EQ(other.out, "\ndtapprbl/dtubhver sedang dijalankan di terminal lain\n");
  EXPECT_EQ(log(), l);

  EXPECT_EQ(start_with(w, "all"), printed(kDemo));
  EXPECT_EQ(masked_lines(w), window_lines(kDemo));
  l = log();
  EXPECT_EQ(l, run_log(log_parts(kDemo)));
  judge(dir_, l, demo_names());
  EXPECT_TRUE(w.start_button()->isEnabled());
  EXPECT_TRUE(w.end_button()->isEnabled());
}

// pvindexw itself starts with its window and touches nothing until Start: no lock file and
// no log appear while it waits.
TEST_F(WindowRunTest, ThePvindexwProgramWaitsForStart) {
  demo();
  Env e = env();
  e.emplace_back("QT_QPA_PLATFORM", "offscreen");
  Program pvindexw;
  ASSERT_TRUE(pvindexw.start({"pvindexw"}, pvindexw_setup(e)));
  QTest::qWait(1500);
  EXPECT_FALSE(pvindexw.wait(0)) << "pvindexw ended by itself";
  EXPECT_FALSE(fs::exists(dir_ + "/.LOCK"));
  EXPECT_FALSE(fs::exists(dir_ + "/pvindex.out"));
  pvindexw.ask_to_end();
  pvindexw.wait();
}

// An X server of the test's own (Xvfb, on a free display that it picks itself), so that the
// real pvindexw shows its window on the toolkit's X11 side and takes mouse clicks (xdotool).
class VirtualDisplay {
 public:
  VirtualDisplay() {
    // The server writes its display number on standard output once it accepts clients.
    if (!server_.start(
            {"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"})) {
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string out;
    while ((out = server_.output_so_far()).find('\n') == std::string::npos && !server_.wait(0) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (out.find('\n') != std::string::npos) name_ = ":" + out.substr(0, out.find('\n'));
  }
  ~VirtualDisplay() {
    server_.ask_to_end();
    server_.wait();
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  Program server_;
  std::string name_;
};

// The exit status of the program, or -1 when it has not ended within the seconds given.
int wait_for_exit(Program& program, int seconds) {
  if (!program.wait(seconds * 1000)) return -1;
  const ProgramEnd& end = program.end();
  return end.signal == 0 ? end.status : -1000 - end.signal;
}

// pvindexw as its users run it, on an X display: Start repairs every table of the field's
// "all", and Selesai then ends the program with exit status 0, also when it is built with
// the leak checker, which reports any leak of the program's own at that exit.
TEST_F(WindowRunTest, SelesaiEndsThePvindexwProgramWithStatusZero) {
  demo();
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty())
      << "Xvfb did not start (scripts/install-deps.sh installs it)";
  const Env x = {{"DISPLAY", display.name()}};
  Env e = env();
  e.insert(e.end(), {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}});

  Program pvindexw;
  ASSERT_TRUE(pvindexw.start({"pvindexw"}, pvindexw_setup(e)));
  const Ran found = run_path(dir_, "xdotool", "xdotool",
                             {"search", "--sync", "--onlyvisible", "--class", "pvindexw"}, x, 30);
  ASSERT_EQ(found.status, 0) << "no pvindexw window (xdotool: scripts/install-deps.sh)";
  const std::string window = found.out.substr(0, found.out.find('\n'));
  // Positions within the window: the middle of Start (480, 20, 80 x 30) and of Selesai
  // (480, 60, 80 x 30).
  const auto click = [&](const char* x_pos, const char* y_pos) {
    run_path(dir_, "xdotool", "xdotool",
             {"mousemove", "--window", window, x_pos, y_pos, "click", "1"}, x, 10);
  };
  click("520", "35");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (log().find("\nSelesai: ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Selesai acts once the run has enabled it again; a click before that does nothing.
  int status = -1;
  for (int i = 0; i < 60 && status == -1; ++i) {
    click("520", "75");
    status = wait_for_exit(pvindexw, 1);
  }
  if (status == -1) pvindexw.kill();
  EXPECT_EQ(status, 0);
  const std::string l = log();
  EXPECT_EQ(l, run_log(log_parts(kDemo)));
  judge(dir_, l, demo_names());
}

}  // namespace
}  // namespace e2e
