/*
 * Builds the repair window on native Windows controls from the shared layout, sends its clicks and
 * Return presses to slotStart and slotEnd, and runs the driver when a start is asked. The
 * constructor turns window_layout and the font settings into a form design, registers the window
 * as the message sink, and the destructor undoes that. slotStart runs the driver synchronously on
 * this thread. While it runs, running_ and the disabled buttons keep nested starts and Selesai
 * from acting. The sink methods write to the text area or the title, then pump pending events so
 * the output shows during the run.
 */
#include "repair/win32/window.h"

#include <string>

#include "platform/files.h"
#include "platform/processes.h"

using namespace window_layout;

namespace {

native::Geometry geometry_of(const WindowBox& b) {
  return {b.x, b.y, b.width, b.height};
}

// The controls are listed in Element order, which the event handlers rely on when they compare a
// control number with kStart, kEnd or kNameField. Only the title label gets a point size of its
// own: font.size + kTitleExtraPoints, which is 12 + 4 = 16 with the default font. Only the field
// gets a character limit, kFieldMax.
native::FormDesign window_design(const std::string& program) {
  const WindowFontSettings& font = window_font_settings();
  using native::ControlKind;
  native::FormDesign design;
  design.class_name = "Pdtapprbl";
  // No title of its own: the system shows the program's name, as the toolkit does.
  design.caption = program;
  design.geometry = geometry_of(kWindow);
  design.font_family = font.family;
  design.font_points = font.size;
  native::Geometry name_label = geometry_of(kNameLabel);
  // The label keeps the fixed height of 20, not the 30 of kNameLabel, so it ends up 200 x 20, as
  // the test expects.
  name_label.height = kNameLabelHeight;
  design.controls = {
      {ControlKind::kLabel, kTitleText, geometry_of(kTitle), font.size + kTitleExtraPoints, 0},
      {ControlKind::kLabel, kNameText, name_label, 0, 0},
      {ControlKind::kField, kFieldText, geometry_of(kNameField), 0, kFieldMax},
      {ControlKind::kButton, kStartText, geometry_of(kStart), 0, 0},
      {ControlKind::kButton, kEndText, geometry_of(kEnd), 0, 0},
      {ControlKind::kTextArea, "", geometry_of(kTextArea), 0, 0},
  };
  return design;
}

// The program's name without its folder and its ".exe".
std::string caption_of(const std::string& program) {
  // For example, "pvindexw.EXE" becomes "pvindexw", because the suffix is compared in lower case.
  // A name that is exactly ".exe" has only four characters and stays unchanged.
  std::string name = base_name(program);
  if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".exe")
    name.resize(name.size() - 4);
  return name;
}

}  // namespace

// program_ is declared before form_, so it is already set when caption_of(program_) builds the
// caption. The first handler takes activations of Start and Selesai. The second takes Return in a
// control, and only the name field starts a run, so Return there does what Start does.
Pdtapprbl::Pdtapprbl(int argc, char** argv)
    : program_(program_name_of(argc, argv)),
      form_(window_design(caption_of(program_)), native::FormEvents{[this](int control) {
                                                                      if (control == kStart)
                                                                        slotStart();
                                                                      if (control == kEnd)
                                                                        slotEnd();
                                                                    },
                                                                    [this](int control) {
                                                                      if (control == kNameField)
                                                                        slotStart();
                                                                    }}) {
  // Attached only after form_ is built, so lines and progress that reach the sink find a complete
  // window.
  attach_window(this);
}

Pdtapprbl::~Pdtapprbl() {
  detach_window(this);
}

void Pdtapprbl::show() {
  form_.show(kStart);
}

int Pdtapprbl::exec() {
  return form_.run();
}

void Pdtapprbl::append_line(const char* text) {
  form_.append_line(kTextArea, text);
  // The driver runs on this thread, so without this pump the lines would show only after the run
  // ends.
  form_.process_events();
}

int Pdtapprbl::information(const char* text) {
  return form_.information(kInfoCaption, text);
}

void Pdtapprbl::progress(const char* text) {
  // An empty text leaves the window without a title again, so the system shows the program's name
  // once more.
  form_.set_title(text);
  form_.process_events();
}

std::vector<std::string> Pdtapprbl::lines() const {
  return form_.lines(kTextArea);
}

void Pdtapprbl::slotStart() {
  // append_line and progress pump events during the run, which can dispatch a click or Return back
  // into slotStart. This early return turns those nested starts into nothing.
  if (running_) return;
  running_ = true;
  // Cleared first, so a second run's lines replace the first run's instead of following them.
  form_.clear(kTextArea);
  const std::string field = form_.text(kNameField);
  form_.set_enabled(kStart, false);
  form_.set_enabled(kEnd, false);
  // A close of the window during the run hides it at once and ends it after the run, as the
  // toolkit's does.
  form_.set_busy(true);
  run_driver_on_field(program_, field);
  form_.set_enabled(kStart, true);
  form_.set_enabled(kEnd, true);
  running_ = false;
  // Busy is lifted last, after the buttons and running_ are back. A close that arrived during the
  // run ends the window only from here on.
  form_.set_busy(false);
}

void Pdtapprbl::slotEnd() {
  // form_.run() then returns 0, which exec passes on.
  form_.quit(0);
}

bool toolkit_takes_options() {
  return false;
}

int run_repair_window(int argc, char** argv) {
  Pdtapprbl window(argc, argv);
  window.show();
  window.exec();
  // exec's code is dropped, so the result is 0 whether the window ended by Selesai or by closing.
  return 0;
}
