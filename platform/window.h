// The windowed program: its entry, its text on the console it was started from, and the
// native window of fixed controls that its Windows side shows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The entry of a windowed program. The platform's own entry (WinMain on Windows, main
// elsewhere) splits the command line into an argument count and vector, by the C run-time's
// rules on Windows, and calls the program's windowed_main with them; its result is the exit
// status. A windowed program links the entry (pv_windowed_entry) and defines windowed_main.

// The program's own main, defined by the program.
int windowed_main(int argc, char** argv);

// Lets the text a windowed program writes instead of opening its window (its help, its
// version, a mistake on its command line) reach the console it was started from. On Windows
// a program of the windows subsystem has no console of its own, and what it writes goes
// nowhere unless it was redirected: standard output and standard error that lead nowhere are
// given the console of the program that started it, when there is one. Elsewhere they lead
// where they always do.
void use_parent_console_for_text();

// A top-level window of native controls at fixed positions and sizes, with no layout: the
// Windows side of a program's window. Only the Windows build has it.

namespace native {

enum class ControlKind {
  kLabel,     // one line of text, left-aligned and centred vertically; takes no focus
  kField,     // one line of input
  kButton,    // a push button; "&" marks the letter that Alt presses it with
  kTextArea,  // read-only lines that wrap at the width, with a vertical scroll bar
};

// Where a control or the window sits: x, y of the top-left corner (of the window's inside, for
// the window itself on the screen), width and height, in pixels.
struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ControlDesign {
  ControlKind kind = ControlKind::kLabel;
  std::string text;
  Geometry geometry;
  int font_points = 0;  // 0: the window's font
  int max_chars = 0;    // a field: the most characters it takes (0: no limit of its own)
};

struct FormDesign {
  std::string class_name;  // the window class, registered once per process
  std::string caption;     // shown while no title is set
  Geometry geometry;       // of the window's inside
  std::string font_family;
  int font_points = 0;
  std::vector<ControlDesign> controls;  // made in this order, which is also the Tab order
};

// What the form reports; each is called on the thread that runs the form's events.
struct FormEvents {
  std::function<void(int control)> clicked;    // a button was pressed
  std::function<void(int control)> return_in;  // Return was pressed in a field
};

class Form {
 public:
  // Makes the window and its controls, hidden. Throws std::runtime_error when the system
  // refuses (no display, for instance).
  Form(const FormDesign& design, FormEvents events);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Shows the window and gives the keyboard focus to the control.
  void show(int focus_control);
  // Runs the window's events until quit() or the window is closed; returns quit's code (0
  // after a close).
  int run();
  // Lets every pending event run (painting, input) and returns; a quit seen here is kept for
  // run().
  void process_events();
  // Ends run() with the code once the current event has been handled.
  void quit(int code);
  // While busy, a close request (title bar, Alt+F4) hides the window at once and waits; the
  // window is closed when busy ends.
  void set_busy(bool busy);
  bool busy() const;
  // Whether the window is shown.
  bool visible() const;

  // The window's title; an empty text shows the design's caption.
  void set_title(const std::string& text);
  std::string title() const;
  // The text of a control.
  std::string text(int control) const;
  void set_text(int control, const std::string& text);
  // A text area: the text appended as a new line (the first line when the area is empty),
  // shown and scrolled to. Line ends inside the text start further lines.
  void append_line(int control, const std::string& text);
  // A text area: its lines, none while it is empty.
  std::vector<std::string> lines(int control) const;
  void clear(int control);
  void set_enabled(int control, bool enabled);
  bool enabled(int control) const;
  // The control that has the keyboard focus; -1 when none of them has it.
  int focus() const;
  // A modal information box over the window with one OK button; returns when it is
  // dismissed, with 0 (the number of that button).
  int information(const std::string& caption, const std::string& text);

  // Input as the keyboard gives it, for tests: characters typed into a control that has the
  // focus, Return pressed in it, a button's click.
  void type(int control, const std::string& chars);
  void press_return(int control);
  void click(int control);
  // Asks the window to close, as its title bar's close button does; for tests.
  void close();
  // Where the window's inside and a control are on the screen; for tests.
  Geometry window_geometry() const;
  Geometry control_geometry(int control) const;
  // The font face and pixel height of a control; for tests.
  std::string font_family(int control) const;
  int font_pixel_height(int control) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Dismisses the next information box that appears (with its OK button), from a timer of the
// thread's own events, after telling seen its caption and text; for tests. Returns at once.
void dismiss_next_information(
    std::function<void(const std::string& caption, const std::string& text)> seen);

}  // namespace native
