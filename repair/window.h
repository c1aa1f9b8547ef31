// The repair window, whichever toolkit shows it: what the Qt side (repair/qt/) and the native
// Windows side (repair/win32/) share. The driver and the message sink know neither; the
// window reaches them as the message sink's WindowSink.
#pragma once

#include <string>

#include "runtime/runtime.h"

// The window's font, a program setting: a family name of up to 31 characters and a point
// size. The title uses the size plus 4.
struct WindowFontSettings {
  char family[32] = "Times New Roman";
  int size = 12;
};
WindowFontSettings& window_font_settings();

// The window and its elements: x, y of the top-left corner (the window's on the screen, the
// others' within the window), width and height, in pixels; no layout manager moves them.
struct WindowBox {
  int x;
  int y;
  int width;
  int height;
};

namespace window_layout {
constexpr WindowBox kWindow{100, 100, 600, 400};
constexpr WindowBox kTitle{130, 10, 400, 40};
// The name label is resized to 200 x 30 after its height was fixed at 20: it stays 20 high.
constexpr WindowBox kNameLabel{50, 50, 200, 30};
constexpr int kNameLabelHeight = 20;
constexpr WindowBox kNameField{150, 50, 150, 30};
constexpr WindowBox kStart{480, 20, 80, 30};
constexpr WindowBox kEnd{480, 60, 80, 30};
constexpr WindowBox kTextArea{50, 100, 400, 280};

constexpr const char* kTitleText = "Memperbaiki index";
constexpr const char* kNameText = "Nama File: ";
constexpr const char* kFieldText = "all";
constexpr const char* kStartText = "&Start";
constexpr const char* kEndText = "&Selesai";
constexpr const char* kInfoCaption = "INFORMASI";
// The title's point size over the window font's.
constexpr int kTitleExtraPoints = 4;
// The field holds at most this many characters; the argument buffer has room for them and
// the terminating zero.
constexpr int kFieldMax = 80;
}  // namespace window_layout

// Makes the window the message sink's window and its title the progress display.
void attach_window(WindowSink* window);
// Undoes attach_window, when that window is still the sink's.
void detach_window(WindowSink* window);

// One start request: the driver runs on the field's text (its first kFieldMax characters)
// as argument 1, with the program's name as argument 0. Its result is not used.
void run_driver_on_field(const std::string& program, const std::string& field);

// The program's name for the driver: argv[0], or "pvindexw" when there is none.
std::string program_name_of(int argc, char** argv);

// Runs the window of the build's toolkit: the application (made once per process), the
// window, its events until Selesai or its closing. Returns 0.
int run_repair_window(int argc, char** argv);

// The exit status of the windowed program where no window can be shown (no display).
inline constexpr int kExitNoDisplay = 69;

// Whether the build's toolkit takes options of its own on the command line (Qt's -platform);
// the native Windows window takes none.
bool toolkit_takes_options();

// The windowed program's entry: sets the windowed flag before anything else, then runs the
// window. Returns 0.
int pvindexw_main(int argc, char** argv);
