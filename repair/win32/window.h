// The repair window on native Windows controls: a field for the tables to repair, Start and
// Selesai, and the text area in which a run reports its progress.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"
#include "repair/window.h"
#include "runtime/runtime.h"

class Pdtapprbl : public WindowSink {
 public:
  // The window's elements, in the order they are made (also the Tab order).
  enum Element { kTitle, kNameLabel, kNameField, kStart, kEnd, kTextArea };

  // argv[0] is kept as the program name that every run receives. The window registers
  // itself as the message sink's window for as long as it exists. Throws
  // std::runtime_error when the system cannot make the window.
  Pdtapprbl(int argc, char** argv);
  ~Pdtapprbl() override;

  // Shows the window with the focus on Start.
  void show();
  // Runs the window's events until Selesai or the window's closing; returns 0.
  int exec();

  // WindowSink: a line appended to the text area, then pending events run.
  void append_line(const char* text) override;
  // WindowSink: the modal information box captioned "INFORMASI"; returns the button (0).
  int information(const char* text) override;
  // WindowSink: the progress in the window's title, then pending events run; an empty text
  // leaves the window without a title again.
  void progress(const char* text) override;

  // Runs the driver on the field's text; ignored while a run is in progress.
  void slotStart();
  // Ends the window's events with code 0.
  void slotEnd();

  native::Form& form() { return form_; }
  // The lines of the text area, none before something was appended.
  std::vector<std::string> lines() const;
  bool running() const { return running_; }

 private:
  std::string program_;  // argv[0] of the process
  bool running_ = false;
  native::Form form_;
};
