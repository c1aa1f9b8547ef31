#include "repair/qt/window.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace window_layout;

QFont window_font(int extra) {
  const WindowFontSettings& s = window_font_settings();
  return QFont(QString::fromLatin1(s.family), s.size + extra);
}

QRect rect_of(const WindowBox& b) {
  return QRect(b.x, b.y, b.width, b.height);
}

// While the application object is made, the toolkit's complaints about the display are kept
// back: where it cannot show a window at all, the program says so in one line of its own.
QtMessageHandler g_toolkit_handler = nullptr;

void starting_toolkit(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) return;
  (void)context;
  (void)text;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string cause =
      (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')
          ? std::string("tidak ada layar (DISPLAY tidak diset)")
          : "layar " + std::string(display != nullptr && *display != '\0' ? display : wayland) +
                " tidak bisa dipakai";
  std::fflush(stdout);
  std::fprintf(stderr,
               "pvindexw: jendela tidak bisa dibuka: %s; tanpa layar, perbaiki tabel dengan "
               "dtapprbl\n",
               cause.c_str());
  std::fflush(stderr);
  std::_Exit(kExitNoDisplay);
}

}  // namespace

bool toolkit_takes_options() {
  return true;
}

Pdtapprbl::Pdtapprbl(int argc, char** argv, QWidget* parent) : QWidget(parent) {
  program_ = program_name_of(argc, argv);

  setGeometry(rect_of(kWindow));
  setFont(window_font(0));

  title_ = new QLabel(QString::fromLatin1(kTitleText), this);
  title_->setGeometry(rect_of(kTitle));
  title_->setFont(window_font(kTitleExtraPoints));
  title_->setFocusPolicy(Qt::NoFocus);
  title_->setAlignment(Qt::AlignLeft);

  name_label_ = new QLabel(QString::fromLatin1(kNameText), this);
  name_label_->move(kNameLabel.x, kNameLabel.y);
  name_label_->setFont(window_font(0));
  name_label_->setFocusPolicy(Qt::NoFocus);
  name_label_->setAlignment(Qt::AlignLeft);
  // The fixed height comes first, so the resize leaves the label 20 high.
  name_label_->setFixedHeight(kNameLabelHeight);
  name_label_->resize(kNameLabel.width, kNameLabel.height);

  name_field_ = new QLineEdit(QString::fromLatin1(kFieldText), this);
  name_field_->setGeometry(rect_of(kNameField));
  name_field_->setFont(window_font(0));
  name_field_->setMaxLength(kFieldMax);
  connect(name_field_, &QLineEdit::returnPressed, this, &Pdtapprbl::slotStart);

  start_ = new QPushButton(QString::fromLatin1(kStartText), this);
  start_->setGeometry(rect_of(kStart));
  start_->setFocus();
  connect(start_, &QPushButton::clicked, this, &Pdtapprbl::slotStart);

  end_ = new QPushButton(QString::fromLatin1(kEndText), this);
  end_->setGeometry(rect_of(kEnd));
  connect(end_, &QPushButton::clicked, this, &Pdtapprbl::slotEnd);

  text_area_ = new QPlainTextEdit(this);
  text_area_->setGeometry(rect_of(kTextArea));
  text_area_->setFont(window_font(0));
  text_area_->setReadOnly(true);

  attach_window(this);
}

Pdtapprbl::~Pdtapprbl() {
  detach_window(this);
}

void Pdtapprbl::progress(const char* text) {
  setWindowTitle(QString::fromLatin1(text));
  QApplication::processEvents();
}

void Pdtapprbl::append_line(const char* text) {
  // The first line goes into the empty document's one block; every later line starts a new
  // block, so an empty text still makes an empty line. A line end inside the text starts a
  // further block, as it stands.
  QTextCursor cursor(text_area_->document());
  cursor.movePosition(QTextCursor::End);
  if (!empty_) cursor.insertBlock();
  cursor.insertText(QString::fromLatin1(text));
  empty_ = false;
  text_area_->show();
  text_area_->verticalScrollBar()->setValue(text_area_->verticalScrollBar()->maximum());
  QApplication::processEvents();
}

int Pdtapprbl::information(const char* text) {
  QMessageBox box(QMessageBox::Information, QString::fromLatin1(kInfoCaption),
                  QString::fromLatin1(text), QMessageBox::Ok, this);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  return 0;  // the only button
}

std::vector<std::string> Pdtapprbl::lines() const {
  std::vector<std::string> out;
  if (empty_) return out;
  for (QTextBlock b = text_area_->document()->begin(); b.isValid(); b = b.next()) {
    out.push_back(b.text().toLatin1().toStdString());
  }
  return out;
}

void Pdtapprbl::slotStart() {
  if (running_) return;
  running_ = true;
  text_area_->clear();
  empty_ = true;

  const std::string field = name_field_->text().toLatin1().toStdString();
  start_->setEnabled(false);
  end_->setEnabled(false);
  run_driver_on_field(program_, field);
  start_->setEnabled(true);
  end_->setEnabled(true);
  running_ = false;
}

void Pdtapprbl::slotEnd() {
  QApplication::exit(0);
}

int run_repair_window(int argc, char** argv) {
  // One application object for the process, released when the loop has ended and the
  // program is about to exit. QApplication keeps a reference to the count.
  static int app_argc = 0;
  std::unique_ptr<QApplication> app;
  if (QApplication::instance() == nullptr) {
    app_argc = argc;
    g_toolkit_handler = qInstallMessageHandler(starting_toolkit);
    app = std::make_unique<QApplication>(app_argc, argv);
    qInstallMessageHandler(g_toolkit_handler);
  }
  {
    Pdtapprbl window(argc, argv);
    window.show();
    QApplication::exec();
  }
  return 0;
}
