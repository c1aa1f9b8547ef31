// formdriver: a test helper that works the Windows programs as a user does, from outside
// their process, and reads what they show. No program of the tool set links it.
//
//   formdriver shortcut FILE.lnk        prints the shortcut's target and its working folder,
//                                       one a line, as the system's shell reads them
//   formdriver press CLASS TEXT [S]     presses the button TEXT of the visible window of
//                                       class CLASS, waiting up to S seconds (default 60)
//   formdriver box CAPTION [S]          waits up to S seconds for the message box CAPTION,
//                                       prints its text and presses its OK
//   formdriver gone CLASS [S]           waits up to S seconds until no visible window of
//                                       class CLASS is left
//
// Exit status 0 when it did what it was asked, 1 when the window or button never came, 2 for
// wrong arguments.
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kPollMs = 50;

std::string text_of(HWND hwnd) {
  char text[4096] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

std::string class_of(HWND hwnd) {
  char name[256] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

struct Search {
  std::string klass;    // a top-level window's class, or empty
  std::string caption;  // or its caption
  HWND found = nullptr;
};

BOOL CALLBACK find_top(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  if (!IsWindowVisible(hwnd)) return TRUE;
  if ((!s->klass.empty() && class_of(hwnd) == s->klass) ||
      (!s->caption.empty() && text_of(hwnd) == s->caption)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// The visible top-level window of the class or caption, waited for up to ms milliseconds.
HWND wait_for(const std::string& klass, const std::string& caption, int ms) {
  for (int waited = 0;; waited += kPollMs) {
    Search s{klass, caption};
    EnumWindows(find_top, reinterpret_cast<LPARAM>(&s));
    if (s.found != nullptr || waited >= ms) return s.found;
    Sleep(kPollMs);
  }
}

struct Child {
  std::string klass;
  std::string text;  // empty: any text but none
  HWND found = nullptr;
};

BOOL CALLBACK find_child(HWND hwnd, LPARAM lp) {
  auto* c = reinterpret_cast<Child*>(lp);
  if (_stricmp(class_of(hwnd).c_str(), c->klass.c_str()) != 0) return TRUE;
  const std::string text = text_of(hwnd);
  if (c->text.empty() ? text.empty() : text != c->text) return TRUE;
  c->found = hwnd;
  return FALSE;
}

HWND child(HWND parent, const std::string& klass, const std::string& text) {
  Child c{klass, text};
  EnumChildWindows(parent, find_child, reinterpret_cast<LPARAM>(&c));
  return c.found;
}

struct Texts {
  std::string joined;
};

BOOL CALLBACK collect_static(HWND hwnd, LPARAM lp) {
  auto* t = reinterpret_cast<Texts*>(lp);
  if (_stricmp(class_of(hwnd).c_str(), "Static") == 0) {
    const std::string text = text_of(hwnd);
    if (!text.empty()) t->joined += text + "\n";
  }
  return TRUE;
}

int seconds_arg(int argc, char** argv, int at) {
  return (argc > at ? std::atoi(argv[at]) : 60) * 1000;
}

int shortcut(const char* path) {
  if (FAILED(CoInitialize(nullptr))) return 1;
  IShellLinkA* link = nullptr;
  int status = 1;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(wide, STGM_READ))) {
      char target[MAX_PATH] = {};
      char folder[MAX_PATH] = {};
      if (SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
          SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH))) {
        std::printf("%s\n%s\n", target, folder);
        status = 0;
      }
    }
    if (file != nullptr) file->Release();
    link->Release();
  }
  CoUninitialize();
  return status;
}

int press(const std::string& klass, const std::string& text, int ms) {
  const HWND window = wait_for(klass, "", ms);
  if (window == nullptr) {
    std::fprintf(stderr, "formdriver: no window of class %s\n", klass.c_str());
    return 1;
  }
  const HWND button = child(window, "Button", text);
  if (button == nullptr) {
    std::fprintf(stderr, "formdriver: no button %s\n", text.c_str());
    return 1;
  }
  // Posted, not sent: the press may start a run that holds the program's thread.
  PostMessageA(button, BM_CLICK, 0, 0);
  return 0;
}

int box(const std::string& caption, int ms) {
  const HWND window = wait_for("", caption, ms);
  if (window == nullptr) {
    std::fprintf(stderr, "formdriver: no box %s\n", caption.c_str());
    return 1;
  }
  Texts t;
  EnumChildWindows(window, collect_static, reinterpret_cast<LPARAM>(&t));
  std::fputs(t.joined.c_str(), stdout);
  std::fflush(stdout);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  return 0;
}

int gone(const std::string& klass, int ms) {
  for (int waited = 0;; waited += kPollMs) {
    if (wait_for(klass, "", 0) == nullptr) return 0;
    if (waited >= ms) return 1;
    Sleep(kPollMs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "shortcut" && argc == 3) return shortcut(argv[2]);
  if (verb == "press" && argc >= 4) return press(argv[2], argv[3], seconds_arg(argc, argv, 4));
  if (verb == "box" && argc >= 3) return box(argv[2], seconds_arg(argc, argv, 3));
  if (verb == "gone" && argc >= 3) return gone(argv[2], seconds_arg(argc, argv, 3));
  std::fprintf(
      stderr,
      "formdriver: shortcut FILE | press CLASS TEXT [S] | box CAPTION [S] | gone CLASS [S]\n");
  return 2;
}
