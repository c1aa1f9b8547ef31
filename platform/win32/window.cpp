/*
 * Builds a top-level Win32 window and its child controls from a FormDesign, and keeps every
 * per-form value in a State that the window's user data points to, so window_proc and the
 * subclassed field_proc can reach it. Every message that run, process_events and the test input
 * methods pass on goes through State::dispatch, which gives the dialog manager the first look. run
 * and process_events share quit_posted, quit_seen and quit_code, so a WM_QUIT taken by
 * process_events is returned by the next run. busy and close_waiting put off destroying the window
 * until set_busy(false). dismiss_next_information answers the next message box from a thread
 * timer.
 */
#include "platform/window.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace native {

namespace {

// Control identifiers start above the dialog manager's own (IDOK, IDCANCEL, ...), which it
// sends for Return and Escape; those are not a control's.
constexpr int kFirstId = 100;

// A text area takes text up to the edit control's largest limit, not its default 30,000.
constexpr WPARAM kAreaLimit = 0x7FFFFFFE;

// The executable's module handle, used to register the class and to create each window.
HINSTANCE instance() {
  return GetModuleHandleA(nullptr);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK field_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// A point size in pixels of the screen, as the system's own fonts are given.
int pixel_height(int points) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // Negative, so the font matches the character height rather than the cell height; for example, 9
  // points at 96 dpi gives -MulDiv(9, 96, 72) = -12.
  return -MulDiv(points, dpi, 72);
}

HFONT make_font(const std::string& family, int points) {
  // Width 0 lets the system choose the width from the height; the caller owns the font, and Form
  // keeps it in State::fonts until its destructor.
  return CreateFontA(pixel_height(points), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, family.c_str());
}

// The edit control shows a line end only as CR LF: a lone LF (or CR) of the text becomes one.
std::string with_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // For "a\nb\r\nc\r" the result is "a\r\nb\r\nc\r\n": the CR LF pair is copied once, and each
    // lone end is widened.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n";
      ++i;
    } else if (c == '\n' || c == '\r') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string window_text(HWND hwnd) {
  const int length = GetWindowTextLengthA(hwnd);
  // Room for the terminator. The reported length can exceed the real one, so the string is cut to
  // what GetWindowTextA returns, or to empty when it returns 0.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace

// The Form owns this behind a unique_ptr, so its address stays fixed while the window's user data
// holds it.
struct Form::State {
  FormDesign design;
  FormEvents events;
  HWND window = nullptr;
  // Indexed like design.controls, so a control's number in events and calls is its place in the
  // design.
  std::vector<HWND> controls;
  std::vector<HFONT> fonts;  // owned; the window's font first
  // Every field is an EDIT control, so one saved procedure serves each of them.
  WNDPROC field_default = nullptr;
  std::vector<bool> area_empty;  // per control: a text area with no line yet
  bool busy = false;
  bool close_waiting = false;
  // Set when a quit is posted, so that a later WM_DESTROY or a second quit posts nothing more; run
  // and process_events clear it once the quit has been taken.
  bool quit_posted = false;
  bool quit_seen = false;  // a quit that process_events took from the queue
  int quit_code = 0;
  HWND focus_lost = nullptr;  // the control that had the focus when it was disabled

  // Gives -1 for any window that is not one of the controls, including the form itself and
  // nullptr.
  int index_of(HWND hwnd) const {
    for (size_t i = 0; i < controls.size(); ++i) {
      if (controls[i] == hwnd) return static_cast<int>(i);
    }
    return -1;
  }

  // Turns a bad index from the caller into std::out_of_range instead of an out-of-bounds read.
  HWND control(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= controls.size()) {
      throw std::out_of_range("no such control");
    }
    return controls[static_cast<size_t>(index)];
  }

  void post_quit(int code) {
    if (quit_posted) return;
    quit_posted = true;
    PostQuitMessage(code);
  }

  // One message through the dialog manager (Tab, Alt with a button's letter), else to its
  // window.
  void dispatch(MSG& msg) {
    // A nonzero result means the dialog manager handled the message, so it is neither translated
    // nor dispatched again.
    if (window != nullptr && IsDialogMessageA(window, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
};

namespace {

Form::State* state_of(HWND hwnd) {
  return reinterpret_cast<Form::State*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // lpCreateParams is the State that the constructor passed. Messages that arrive before this one
  // find no state and go to DefWindowProcA.
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Form::State* s = state_of(hwnd);
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_COMMAND: {
      // A disabled button reports no click, however the click reached it.
      const int index = s->index_of(reinterpret_cast<HWND>(lp));
      // IDOK and IDCANCEL from the dialog manager carry no control handle in lp, so index_of gives
      // -1 and they are dropped.
      if (index >= 0 && HIWORD(wp) == BN_CLICKED && IsWindowEnabled(reinterpret_cast<HWND>(lp)) &&
          s->design.controls[static_cast<size_t>(index)].kind == ControlKind::kButton &&
          s->events.clicked) {
        s->events.clicked(index);
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      // A read-only text area keeps the white of an input area, not the grey of a label.
      const int index = s->index_of(reinterpret_cast<HWND>(lp));
      if (index >= 0 &&
          s->design.controls[static_cast<size_t>(index)].kind == ControlKind::kTextArea) {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // A system colour brush, which the caller must not delete.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    }
    case WM_CLOSE:
      if (s->busy) {
        // The work goes on to its end; the window goes at once, as the user asked.
        s->close_waiting = true;
        ShowWindow(hwnd, SW_HIDE);
        return 0;
      }
      // Leads to WM_DESTROY, which posts quit 0, so run() returns 0 after a close.
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      s->post_quit(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// A field reports Return itself: the dialog manager would otherwise turn it into IDOK.
LRESULT CALLBACK field_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Fields are children of the form, so the parent's user data holds the State.
  Form::State* s = state_of(GetParent(hwnd));
  if (s == nullptr) return DefWindowProcA(hwnd, msg, wp, lp);
  if (msg == WM_GETDLGCODE && lp != 0) {
    const auto* key = reinterpret_cast<const MSG*>(lp);
    if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
      // DLGC_WANTALLKEYS makes IsDialogMessageA hand Return to the field rather than treat it as
      // the default button.
      return CallWindowProcA(s->field_default, hwnd, msg, wp, lp) | DLGC_WANTALLKEYS;
    }
  }
  if (msg == WM_KEYDOWN && wp == VK_RETURN) {
    const int index = s->index_of(hwnd);
    // Keydown alone raises return_in; the WM_CHAR that follows is swallowed below.
    if (s->events.return_in) s->events.return_in(index);
    return 0;
  }
  if (msg == WM_CHAR && (wp == '\r' || wp == '\n')) return 0;  // no beep, no character
  return CallWindowProcA(s->field_default, hwnd, msg, wp, lp);
}

void register_class(const std::string& name) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  // A class that is already registered is reused as it is, so a second Form with the same class
  // name registers nothing.
  if (GetClassInfoExA(instance(), name.c_str(), &existing)) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance();
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  // By Win32 convention, a system colour index plus one stands for that colour's brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name.c_str();
  if (!RegisterClassExA(&wc)) throw std::runtime_error("RegisterClassEx failed");
}

struct ControlStyle {
  const char* window_class;
  DWORD style;
  DWORD ex_style;
};

ControlStyle style_of(ControlKind kind) {
  switch (kind) {
    case ControlKind::kLabel:
      // SS_NOPREFIX shows "&" in a label as it is, unlike in a button.
      return {"STATIC", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0};
    case ControlKind::kField:
      return {"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::kButton:
      return {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0};
    case ControlKind::kTextArea:
      // A read-only edit control asks its parent for colours with WM_CTLCOLORSTATIC, which
      // window_proc answers.
      return {"EDIT", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
              WS_EX_CLIENTEDGE};
  }
  // Reached only for a value outside the enumerators.
  return {"STATIC", 0, 0};
}

}  // namespace

Form::Form(const FormDesign& design, FormEvents events) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.design = design;
  s.events = std::move(events);
  register_class(design.class_name);

  // The design places the window's inside; the frame goes around it.
  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT frame{design.geometry.x, design.geometry.y, design.geometry.x + design.geometry.width,
             design.geometry.y + design.geometry.height};
  // The rectangle grows by the borders and the caption, so the window's inside keeps the design's
  // size; for example, an inside of 400 by 300 gives a larger frame with a client area of exactly
  // 400 by 300.
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  s.window = CreateWindowExA(0, design.class_name.c_str(), design.caption.c_str(), style,
                             frame.left, frame.top, frame.right - frame.left,
                             frame.bottom - frame.top, nullptr, nullptr, instance(), &s);
  if (s.window == nullptr) throw std::runtime_error("CreateWindowEx failed");

  s.fonts.push_back(make_font(design.font_family, design.font_points));
  SendMessageA(s.window, WM_SETFONT, reinterpret_cast<WPARAM>(s.fonts[0]), FALSE);
  // Control identifiers follow design order: the first control is 100 and the third is 102.
  int id = kFirstId;
  for (const ControlDesign& c : design.controls) {
    const ControlStyle cs = style_of(c.kind);
    HWND control = CreateWindowExA(
        cs.ex_style, cs.window_class, c.text.c_str(), WS_CHILD | WS_VISIBLE | cs.style,
        c.geometry.x, c.geometry.y, c.geometry.width, c.geometry.height, s.window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance(), nullptr);
    if (control == nullptr) throw std::runtime_error("CreateWindowEx of a control failed");
    HFONT font = s.fonts[0];
    // A control asking for the window's own size shares fonts[0] instead of getting a copy.
    if (c.font_points != 0 && c.font_points != design.font_points) {
      font = make_font(design.font_family, c.font_points);
      s.fonts.push_back(font);
    }
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (c.kind == ControlKind::kField) {
      if (c.max_chars > 0) SendMessageA(control, EM_SETLIMITTEXT, c.max_chars, 0);
      // Subclassing returns the EDIT procedure, which field_proc forwards everything it does not
      // handle to.
      s.field_default = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(field_proc)));
    }
    if (c.kind == ControlKind::kTextArea) SendMessageA(control, EM_SETLIMITTEXT, kAreaLimit, 0);
    s.controls.push_back(control);
    // Only text areas use this flag, but each control gets one so the indices line up.
    s.area_empty.push_back(c.text.empty());
  }
}

Form::~Form() {
  State& s = *state_;
  if (s.window != nullptr && IsWindow(s.window)) {
    // Its end is no request to quit: the quit that ended run() has been posted already.
    s.quit_posted = true;
    DestroyWindow(s.window);
  }
  // The fonts are deleted only after the window and its controls have been destroyed, so no
  // control still uses them.
  for (HFONT font : s.fonts) DeleteObject(font);
}

void Form::show(int focus_control) {
  ShowWindow(state_->window, SW_SHOWNORMAL);
  UpdateWindow(state_->window);
  // A bad index throws here, after the window has already been shown.
  SetFocus(state_->control(focus_control));
}

int Form::run() {
  State& s = *state_;
  // A quit that process_events took from the queue ends this run at once, without reading the
  // queue.
  if (s.quit_seen) {
    s.quit_seen = false;
    return s.quit_code;
  }
  MSG msg;
  BOOL got;
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) s.dispatch(msg);
  s.quit_posted = false;
  // GetMessageA returns -1 on failure, which ends the loop and returns 0; a return of 0 means
  // WM_QUIT, whose wParam is the code.
  return got == 0 ? static_cast<int>(msg.wParam) : 0;
}

void Form::process_events() {
  State& s = *state_;
  MSG msg;
  // Stops at WM_QUIT without dispatching it, and leaves any later messages queued for run.
  while (!s.quit_seen && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      s.quit_seen = true;
      s.quit_code = static_cast<int>(msg.wParam);
      s.quit_posted = false;
      break;
    }
    s.dispatch(msg);
  }
}

void Form::quit(int code) {
  state_->post_quit(code);
}

void Form::set_busy(bool busy) {
  State& s = *state_;
  s.busy = busy;
  if (!busy && s.close_waiting) {
    s.close_waiting = false;
    // The resulting WM_DESTROY posts quit 0, ending run.
    DestroyWindow(s.window);
  }
}

bool Form::busy() const {
  return state_->busy;
}

bool Form::visible() const {
  return IsWindowVisible(state_->window) != 0;
}

void Form::set_title(const std::string& text) {
  SetWindowTextA(state_->window, text.empty() ? state_->design.caption.c_str() : text.c_str());
}

std::string Form::title() const {
  return window_text(state_->window);
}

std::string Form::text(int control) const {
  return window_text(state_->control(control));
}

void Form::set_text(int control, const std::string& text) {
  SetWindowTextA(state_->control(control), with_crlf(text).c_str());
  // The flag follows the text as given, so set_text(i, "") makes lines() return nothing.
  state_->area_empty[static_cast<size_t>(control)] = text.empty();
}

void Form::append_line(int control, const std::string& text) {
  State& s = *state_;
  HWND area = s.control(control);
  // Starting from an empty area, appending "a" and then "b\nc" leaves "a\r\nb\r\nc", which lines()
  // splits into a, b and c.
  const std::string line =
      (s.area_empty[static_cast<size_t>(control)] ? "" : "\r\n") + with_crlf(text);
  s.area_empty[static_cast<size_t>(control)] = false;
  const int end = GetWindowTextLengthA(area);
  // Putting the caret at the end and replacing the empty selection adds the line without rewriting
  // the rest of the text.
  SendMessageA(area, EM_SETSEL, end, end);
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
  SendMessageA(area, EM_SCROLLCARET, 0, 0);
  ShowWindow(area, SW_SHOW);
}

std::vector<std::string> Form::lines(int control) const {
  std::vector<std::string> out;
  // An empty area gives no lines, while append_line("") on an empty area gives one empty line,
  // because the flag is then false.
  if (state_->area_empty[static_cast<size_t>(control)]) return out;
  const std::string all = text(control);
  size_t start = 0;
  for (;;) {
    const size_t end = all.find("\r\n", start);
    // Text ending in CR LF yields a last empty line.
    out.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return out;
}

void Form::clear(int control) {
  set_text(control, "");
}

void Form::set_enabled(int control, bool enabled) {
  State& s = *state_;
  HWND hwnd = s.control(control);
  // A disabled control loses the focus; it gets it back when it is enabled again and no other
  // control took it meanwhile.
  if (!enabled && GetFocus() == hwnd) s.focus_lost = hwnd;
  EnableWindow(hwnd, enabled ? TRUE : FALSE);
  if (enabled && s.focus_lost == hwnd) {
    s.focus_lost = nullptr;
    // Focus is given back only when it is nowhere or on the form itself, so a control chosen in
    // the meantime keeps it.
    if (GetFocus() == nullptr || GetFocus() == s.window) SetFocus(hwnd);
  }
}

bool Form::enabled(int control) const {
  return IsWindowEnabled(state_->control(control)) != 0;
}

int Form::focus() const {
  // Gives -1 when the focus is on the form, in another window, or nowhere.
  return state_->index_of(GetFocus());
}

int Form::information(const std::string& caption, const std::string& text) {
  MessageBoxA(state_->window, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
  // The box's own result is ignored.
  return 0;
}

void Form::type(int control, const std::string& chars) {
  HWND hwnd = state_->control(control);
  SetFocus(hwnd);
  for (const char c : chars) {
    // Sent directly rather than through dispatch, so the dialog manager never sees these
    // characters; a field's field_proc still drops '\r'.
    SendMessageA(hwnd, WM_CHAR, static_cast<unsigned char>(c), 1);
  }
}

void Form::press_return(int control) {
  HWND hwnd = state_->control(control);
  SetFocus(hwnd);
  // Fields in order: window, message, wParam, lParam, time and point. Passing it through dispatch
  // makes IsDialogMessageA ask WM_GETDLGCODE, as a real key press would.
  MSG msg{hwnd, WM_KEYDOWN, VK_RETURN, 1, 0, {0, 0}};
  state_->dispatch(msg);
  msg.message = WM_CHAR;
  msg.wParam = '\r';
  state_->dispatch(msg);
}

void Form::click(int control) {
  // The button notifies its parent with BN_CLICKED, so the clicked event runs inside this call;
  // window_proc drops it when the button is disabled.
  SendMessageA(state_->control(control), BM_CLICK, 0, 0);
}

void Form::close() {
  // Posted, not sent, so it takes effect in the next run or process_events.
  PostMessageA(state_->window, WM_CLOSE, 0, 0);
}

Geometry Form::window_geometry() const {
  RECT r;
  GetClientRect(state_->window, &r);
  POINT origin{0, 0};
  // The client origin is mapped to screen coordinates; the size comes from the client rectangle.
  ClientToScreen(state_->window, &origin);
  return {origin.x, origin.y, r.right - r.left, r.bottom - r.top};
}

Geometry Form::control_geometry(int control) const {
  RECT r;
  HWND hwnd = state_->control(control);
  GetWindowRect(hwnd, &r);
  POINT origin{r.left, r.top};
  // The control's screen corner is mapped into the form's client coordinates.
  ScreenToClient(state_->window, &origin);
  return {origin.x, origin.y, r.right - r.left, r.bottom - r.top};
}

std::string Form::font_family(int control) const {
  auto font = reinterpret_cast<HFONT>(SendMessageA(state_->control(control), WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  if (font == nullptr || GetObjectA(font, sizeof lf, &lf) == 0) return "";
  return lf.lfFaceName;
}

int Form::font_pixel_height(int control) const {
  auto font = reinterpret_cast<HFONT>(SendMessageA(state_->control(control), WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  if (font == nullptr || GetObjectA(font, sizeof lf, &lf) == 0) return 0;
  // The fonts made here have negative heights, so this reports, for example, 12 for -12.
  return lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
}

namespace {

// The message text of a message box is the control of this identifier.
constexpr int kBoxTextId = 0xFFFF;

std::function<void(const std::string&, const std::string&)>& box_seen() {
  // One pending callback for the thread, cleared once used so that later boxes are not reported.
  static std::function<void(const std::string&, const std::string&)> seen;
  return seen;
}

BOOL CALLBACK dismiss_box(HWND hwnd, LPARAM found) {
  char name[16] = {};
  GetClassNameA(hwnd, name, sizeof name);
  // Message boxes have the dialog class "#32770"; hidden dialogs and every other top-level window
  // of the thread are skipped.
  if (std::string(name) != "#32770" || !IsWindowVisible(hwnd)) return TRUE;
  if (box_seen()) {
    HWND text = GetDlgItem(hwnd, kBoxTextId);
    box_seen()(window_text(hwnd), text != nullptr ? window_text(text) : std::string());
    box_seen() = nullptr;
  }
  // Acts as pressing OK; posting lets the box's modal loop handle it.
  PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
  *reinterpret_cast<bool*>(found) = true;
  // FALSE stops the enumeration after the first box.
  return FALSE;
}

// Runs inside the box's own modal loop: the timer is the thread's.
void CALLBACK dismiss_timer(HWND, UINT, UINT_PTR timer, DWORD) {
  bool found = false;
  EnumThreadWindows(GetCurrentThreadId(), dismiss_box, reinterpret_cast<LPARAM>(&found));
  // Until a box appears, the timer keeps firing every 50 ms.
  if (found) KillTimer(nullptr, timer);
}

}  // namespace

void dismiss_next_information(
    std::function<void(const std::string& caption, const std::string& text)> seen) {
  box_seen() = std::move(seen);
  // With no window, SetTimer returns a new timer id, and its callback runs from whichever message
  // loop dispatches WM_TIMER, including the box's own.
  SetTimer(nullptr, 0, 50, dismiss_timer);
}

}  // namespace native

void use_parent_console_for_text() {
  const auto leads_nowhere = [](DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE;
  };
  const bool out = leads_nowhere(STD_OUTPUT_HANDLE);
  const bool err = leads_nowhere(STD_ERROR_HANDLE);
  // Nothing changes when both streams already lead somewhere or there is no parent console; only
  // the streams that lead nowhere are reopened, so a redirected stream keeps its target.
  if ((!out && !err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (out) std::freopen("CONOUT$", "w", stdout);
  if (err) std::freopen("CONOUT$", "w", stderr);
}
