/*
 * These tests drive the Qt repair window through the RepairRunTest fixture, whose steps record
 * each call and can run a hook inside one. A global environment makes the single application
 * object before any window exists. Each test builds a fresh Pdtapprbl and checks its layout and
 * fonts, its two slots, and Start and Return giving the same run. They also cover ignoring starts
 * during a run, clearing between runs, the eighty-character field, Latin-1 text, the information
 * box, Selesai, the windowed entry, -h and -v in the field, and the progress shown in the title.
 */
#include "repair/qt/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/repair_run.h"

// A process that the toolkit has run ends with the font library's caches still allocated, which
// the leak checker would report as the exit status of every test that ends the program.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {

using Lines = std::vector<std::string>;

// One application object for the whole test program.
class QtEnvironment : public ::testing::Environment {
 public:
  // argc and argv are static because the application keeps a reference to the count, so both must
  // outlive it.
  void SetUp() override {
    static int argc = 1;
    static char name[] = "pvindexw";
    static char* argv[] = {name, nullptr};
    // Made in the environment's SetUp, so the application exists before any fixture builds a
    // widget; TearDown deletes it after the last test.
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
// Registering happens at static initialization; the pointer itself is never read.
[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A writable array, because the window takes char** and a string literal cannot bind to char*.
char g_program[] = "pvindexw";
char* g_argv[] = {g_program, nullptr};

class WindowTest : public RepairRunTest<> {
 protected:
  void SetUp() override {
    RepairRunTest::SetUp();
    // Marks the run as windowed, the value that pvindexw_main sets itself, as
    // TheWindowedEntryRunsTheWindowUntilSelesai checks.
    run_context().windowed = 1;
    // The fixture's steps know only these two tables, so any other name, such as "nosuch", is
    // reported as absent.
    steps_.tables = {"cust", "stock"};
    // The window is built after the fixture's setup, so it registers as the sink of this test
    // only.
    window_ = std::make_unique<Pdtapprbl>(1, g_argv);
  }

  void TearDown() override {
    // The window goes first so it detaches itself as sink before the fixture's teardown runs.
    window_.reset();
    RepairRunTest::TearDown();
  }

  // Sets the field and presses Start; returns standard output of the run.
  std::string start_with(const QString& field) {
    window_->name_field()->setText(field);
    testing::internal::CaptureStdout();
    // The click is delivered synchronously, so the whole run ends before the captured output is
    // read.
    QTest::mouseClick(window_->start_button(), Qt::LeftButton);
    return testing::internal::GetCapturedStdout();
  }

  void show_window() {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  std::unique_ptr<Pdtapprbl> window_;
};

TEST_F(WindowTest, ElementsHaveTheirTextsPlacesSizesAndFonts) {
  Pdtapprbl& w = *window_;
  // The layout and fonts below are the fixed values the constructor takes from window_layout; the
  // title stays empty until a progress is shown.
  EXPECT_EQ(w.geometry(), QRect(100, 100, 600, 400));
  EXPECT_TRUE(w.windowTitle().isEmpty());

  struct Element {
    const char* what;
    QWidget* widget;
    QRect geometry;
    QString text;
    int point_size;
  };
  const Element elements[] = {
      {"title", w.title_label(), QRect(130, 10, 400, 40), "Memperbaiki index", 16},
      {"name label", w.name_label(), QRect(50, 50, 200, 20), "Nama File: ", 12},
      {"field", w.name_field(), QRect(150, 50, 150, 30), "all", 12},
      {"start", w.start_button(), QRect(480, 20, 80, 30), "&Start", 12},
      {"selesai", w.end_button(), QRect(480, 60, 80, 30), "&Selesai", 12},
      {"text area", w.text_area(), QRect(50, 100, 400, 280), "", 12},
  };
  for (const Element& e : elements) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(e.widget->parentWidget(), &w);
    EXPECT_EQ(e.widget->geometry(), e.geometry);
    EXPECT_EQ(e.widget->font().family(), "Times New Roman");
    // Every element uses the base size 12 except the title, which is four points larger at 16.
    EXPECT_EQ(e.widget->font().pointSize(), e.point_size);
    EXPECT_EQ(e.widget->font().weight(), QFont::Normal);
    EXPECT_FALSE(e.widget->font().italic());
  }
  EXPECT_EQ(w.font().family(), "Times New Roman");
  EXPECT_EQ(w.font().pointSize(), 12);
  EXPECT_EQ(w.title_label()->text(), "Memperbaiki index");
  EXPECT_EQ(w.name_label()->text(), "Nama File: ");
  EXPECT_EQ(w.name_field()->text(), "all");
  EXPECT_EQ(w.start_button()->text(), "&Start");
  EXPECT_EQ(w.end_button()->text(), "&Selesai");
  EXPECT_TRUE(w.text_area()->toPlainText().isEmpty());

  for (QLabel* label : {w.title_label(), w.name_label()}) {
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(label->alignment(), Qt::AlignLeft);
  }
  // Equal minimum and maximum heights show that setFixedHeight held against the later resize.
  EXPECT_EQ(w.name_label()->minimumHeight(), 20);
  EXPECT_EQ(w.name_label()->maximumHeight(), 20);
  EXPECT_EQ(w.name_field()->maxLength(), 80);
  EXPECT_TRUE(w.text_area()->isReadOnly());
  // Start holds the focus because the constructor gives it focus, even before the window is shown.
  EXPECT_EQ(w.focusWidget(), w.start_button());
}

TEST_F(WindowTest, RegisteredWithTwoSlotsInOrder) {
  const QMetaObject* meta = window_->metaObject();
  EXPECT_STREQ(meta->className(), "Pdtapprbl");
  // Exactly two methods beyond QWidget's, both slots, in declaration order; the class adds no
  // signals and no properties.
  ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 2);
  EXPECT_EQ(meta->method(meta->methodOffset()).methodSignature(), "slotStart()");
  EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodSignature(), "slotEnd()");
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    EXPECT_EQ(meta->method(i).methodType(), QMetaMethod::Slot);
  }
  EXPECT_EQ(meta->propertyCount(), meta->propertyOffset());
}

// Return in the field and a click on Start are both connected to slotStart, so both runs must
// match line for line and call for call.
TEST_F(WindowTest, ReturnStartsARunExactlyAsStartDoes) {
  show_window();
  const Lines expected{"pvindexw: versi: V15.05.28",
                       kDate,
                       "",
                       "Sedang me-rebuild cust ...",
                       "Membuat index cust.idx 1",
                       kDate,
                       "",
                       "Hasil pvindex juga disimpan di file pvindex.out",
                       ""};
  // Standard output carries only what the rebuild prints beside its line in the window.
  EXPECT_EQ(start_with("cust"), "\nMembuat index cust.idx 1");
  EXPECT_EQ(window_->lines(), expected);
  Lines by_start = steps_.calls;

  steps_.calls.clear();
  testing::internal::CaptureStdout();
  QTest::keyClick(window_->name_field(), Qt::Key_Return);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nMembuat index cust.idx 1");
  EXPECT_EQ(window_->lines(), expected);
  // The same run, less the guard, which only the first run of the process calls.
  by_start.erase(by_start.begin());
  EXPECT_EQ(steps_.calls, by_start);
  // The field keeps its text.
  EXPECT_EQ(window_->name_field()->text(), "cust");
}

// The hook runs inside the REBUILD step while slotStart is still on the stack. Clicks on the
// disabled buttons are dropped, and Return or a direct slotStart call returns at once because
// running_ is set, so each step is called once.
TEST_F(WindowTest, ButtonsAreDisabledAndStartsIgnoredDuringARun) {
  show_window();
  QSignalSpy end_clicks(window_->end_button(), &QPushButton::clicked);
  bool checked = false;
  steps_.on_call = [&](const std::string& call) {
    if (call != "REBUILD(cust,0)") return;
    checked = true;
    EXPECT_TRUE(window_->running());
    EXPECT_FALSE(window_->start_button()->isEnabled());
    EXPECT_FALSE(window_->end_button()->isEnabled());
    QTest::keyClick(window_->name_field(), Qt::Key_Return);
    QTest::mouseClick(window_->start_button(), Qt::LeftButton);
    QTest::mouseClick(window_->end_button(), Qt::LeftButton);
    window_->slotStart();
  };
  start_with("cust");
  EXPECT_TRUE(checked);
  EXPECT_EQ(count_calls("pst_restore(0)"), 1);
  EXPECT_EQ(count_calls("REBUILD(cust,0)"), 1);
  // A disabled button emits no clicked signal, so Selesai could not end the loop mid-run.
  EXPECT_EQ(end_clicks.count(), 0);
  EXPECT_FALSE(window_->running());
  EXPECT_TRUE(window_->start_button()->isEnabled());
  EXPECT_TRUE(window_->end_button()->isEnabled());
  // And they work again.
  steps_.on_call = nullptr;
  start_with("stock");
  EXPECT_EQ(count_calls("REBUILD(stock,0)"), 1);
}

TEST_F(WindowTest, ASecondRunClearsTheFirstRunsLines) {
  show_window();
  start_with("all");
  // A run over all tables leaves 12 lines; the second run's 6 lines prove that the first run's
  // lines were cleared.
  ASSERT_EQ(window_->lines().size(), 12u);
  EXPECT_EQ(window_->lines()[3], "Sedang me-rebuild cust ...");
  EXPECT_EQ(start_with("nosuch"), "\n\rFile nosuch tidak ada, diabaikan\n");
  EXPECT_EQ(window_->lines(), (Lines{"pvindexw: versi: V15.05.28", kDate, kDate, "",
                                     "Hasil pvindex juga disimpan di file pvindex.out", ""}));
}

TEST_F(WindowTest, FieldTakesEightyCharacters) {
  show_window();
  QLineEdit* field = window_->name_field();
  field->clear();
  // Typing 81 characters keeps 80, because the field's maximum length is 80.
  QTest::keyClicks(field, QString(81, QChar('x')));
  EXPECT_EQ(field->text(), QString(80, QChar('x')));
  // All eighty reach the driver.
  start_with(field->text());
  EXPECT_EQ(count_calls("DT_FINDFIL(" + std::string(80, 'x') + ")"), 1);
}

TEST_F(WindowTest, FieldTextReachesTheDriverUnchanged) {
  show_window();
  // Percent signs pass to the driver and to the output unchanged, so the field's text is never
  // used as a format.
  EXPECT_EQ(start_with("a%sb%d 100%"), "\n\rFile a%sb%d 100% tidak ada, diabaikan\n");
  EXPECT_EQ(count_calls("DT_FINDFIL(a%sb%d 100%)"), 1);
  // Texts enter and leave the toolkit as Latin-1.
  start_with(QString::fromLatin1("caf\xe9"));
  EXPECT_EQ(count_calls("DT_FINDFIL(caf\xe9)"), 1);
}

TEST_F(WindowTest, ShowLineAppendsLinesAsTheyStand) {
  // No show_window here: append_line works on a window that is not shown. An empty text still
  // makes a line, and "a\nb" becomes two lines.
  show_line("");
  show_line("100% %s");
  show_line("a\nb");
  show_line("Gagal \xe9");
  EXPECT_EQ(window_->lines(), (Lines{"", "100% %s", "a", "b", "Gagal \xe9"}));
  EXPECT_EQ(window_->text_area()->toPlainText(),
            QString::fromLatin1("\n100% %s\na\nb\nGagal \xe9"));
  // Standard output and error_message leave the window unchanged.
  testing::internal::CaptureStdout();
  // status_message writes only to standard output, and error_message adds nothing to the window.
  status_message("ke layar");
  error_message("posting.str tidak ada");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ke layar");
  EXPECT_EQ(window_->lines().size(), 5u);
}

TEST_F(WindowTest, ShowInfoIsTheModalInformationBox) {
  show_window();
  QString title;
  QString text;
  QWidget* parent = nullptr;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool modal = false;
  // exec() on the modal box blocks, so a timer polling every 10 ms finds the box inside its own
  // event loop, records it and clicks Ok; show_info returns only after that.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    poll.stop();
    title = box->windowTitle();
    text = box->text();
    parent = box->parentWidget();
    icon = box->icon();
    modal = box->isModal();
    box->button(QMessageBox::Ok)->click();
  });
  poll.start();
  EXPECT_EQ(show_info("Program run sedang jalan, harap dimatikan dulu\n"), 0);
  EXPECT_EQ(title, "INFORMASI");
  EXPECT_EQ(text, "Program run sedang jalan, harap dimatikan dulu\n");
  EXPECT_EQ(parent, window_.get());
  EXPECT_EQ(icon, QMessageBox::Information);
  EXPECT_TRUE(modal);
}

TEST_F(WindowTest, SelesaiEndsTheEventLoop) {
  show_window();
  // The zero timer fires once exec's loop is running; Selesai then ends the loop with code 0.
  QTimer::singleShot(0, [&] { QTest::mouseClick(window_->end_button(), Qt::LeftButton); });
  EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(WindowTest, TheWindowedEntryRunsTheWindowUntilSelesai) {
  // The fixture's window is dropped so pvindexw_main builds its own, and windowed is reset to 0 to
  // prove that the entry sets it.
  window_.reset();
  run_context().windowed = 0;
  Pdtapprbl* shown = nullptr;
  int16_t windowed = 0;
  // This runs inside the event loop of pvindexw_main; it finds the visible Pdtapprbl among the
  // top-level widgets, checks that it is the sink, then ends the loop.
  QTimer::singleShot(0, [&] {
    windowed = run_context().windowed;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* p = qobject_cast<Pdtapprbl*>(w); p != nullptr && p->isVisible()) shown = p;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(window_sink(), shown);
    shown->end_button()->click();
  });
  EXPECT_EQ(pvindexw_main(1, g_argv), 0);
  EXPECT_EQ(windowed, 1);
  EXPECT_NE(shown, nullptr);
  // Once pvindexw_main returns, its window is destroyed and has detached itself as sink.
  EXPECT_EQ(window_sink(), nullptr);
}

using WindowDeathTest = WindowTest;

TEST_F(WindowDeathTest, HelpOrVersionInTheFieldEndsTheProgram) {
  // In the threadsafe style each death test re-runs the test binary, which suits a process that
  // the toolkit has started threads in.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The handler is cleared so that ending the program from the field ends the child process whose
  // status EXPECT_EXIT checks.
  set_end_process_handler(nullptr);
  // -h typed in the field ends the program with status 1 and -v with status 0.
  EXPECT_EXIT(
      {
        window_->name_field()->setText("-h");
        window_->start_button()->click();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        window_->name_field()->setText("-v");
        window_->start_button()->click();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// While an index loads, the window shows how far in its title and repaints, its text area and
// layout untouched, and start requests still do nothing; afterwards it has no title again.
TEST_F(WindowTest, TheTitleShowsTheProgressOfAnIndexLoad) {
  // The hook runs inside the cust rebuild, so show_progress acts as it would during a real index
  // load.
  show_window();
  std::vector<std::string> titles;
  steps_.on_call = [&](const std::string& call) {
    if (call != "REBUILD(cust,0)") return;
    const std::vector<std::string> lines = window_->lines();
    const QRect area = window_->text_area()->geometry();
    // Progress of 0, 1000, 2000, 3000 and 4000 of 4000 records; at 0 the title stays empty, as the
    // first expected entry shows.
    for (uint64_t done = 0; done <= 4; ++done) {
      show_progress("Membuat index cust1", done * 1000, 4000);
      QTest::qWait(300);
      titles.push_back(window_->windowTitle().toStdString());
      // Start is disabled during the run, so these clicks do not start another run; the single
      // REBUILD call below confirms it.
      QTest::mouseClick(window_->start_button(), Qt::LeftButton);
    }
    // end_progress empties the title again, which is the last expected entry.
    end_progress();
    titles.push_back(window_->windowTitle().toStdString());
    EXPECT_EQ(window_->lines(), lines);
    EXPECT_EQ(window_->text_area()->geometry(), area);
  };
  start_with("cust");
  steps_.on_call = nullptr;
  EXPECT_EQ(titles, (std::vector<std::string>{"", "Membuat index cust1: 1000 dari 4000 rekord",
                                              "Membuat index cust1: 2000 dari 4000 rekord",
                                              "Membuat index cust1: 3000 dari 4000 rekord",
                                              "Membuat index cust1: 4000 dari 4000 rekord", ""}));
  EXPECT_EQ(count_calls("REBUILD(cust,0)"), 1);
  EXPECT_EQ(window_->windowTitle(), "");
}

}  // namespace
