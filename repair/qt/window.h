// The repair window on Qt: a field for the tables to repair, Start and Selesai, and the text
// area in which a run reports its progress.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "repair/window.h"
#include "runtime/runtime.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class Pdtapprbl : public QWidget, public WindowSink {
  Q_OBJECT

 public:
  // argv[0] is kept as the program name that every run receives. The window registers
  // itself as the message sink's window for as long as it exists.
  Pdtapprbl(int argc, char** argv, QWidget* parent = nullptr);
  ~Pdtapprbl() override;

  // WindowSink: a line appended to the text area, then pending events run.
  void append_line(const char* text) override;
  // WindowSink: the modal information box captioned "INFORMASI"; returns the button (0).
  int information(const char* text) override;
  // WindowSink: the progress in the window's title, then pending events run (repainting);
  // an empty text leaves the window without a title again.
  void progress(const char* text) override;

  QLabel* title_label() const { return title_; }
  QLabel* name_label() const { return name_label_; }
  QLineEdit* name_field() const { return name_field_; }
  QPushButton* start_button() const { return start_; }
  QPushButton* end_button() const { return end_; }
  QPlainTextEdit* text_area() const { return text_area_; }
  // The lines of the text area, the first line counted only once something was appended.
  std::vector<std::string> lines() const;
  bool running() const { return running_; }

 public slots:
  // Runs the driver on the field's text; ignored while a run is in progress.
  void slotStart();
  // Ends the application's event loop with code 0.
  void slotEnd();

 private:
  QLabel* title_ = nullptr;
  QLabel* name_label_ = nullptr;
  QLineEdit* name_field_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* end_ = nullptr;
  QPlainTextEdit* text_area_ = nullptr;
  std::string program_;  // argv[0] of the process
  bool running_ = false;
  bool empty_ = true;  // nothing appended since the text area was cleared
};
