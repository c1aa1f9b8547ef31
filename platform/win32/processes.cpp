#include "platform/processes.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/command_sides.h"
#include "platform/win32/startprocess.h"

int run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  return run_process(nullptr, command_line_of(argv), false);
}

std::string local_file_argument(const std::string& name) {
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (drive) return name;
  if (name.starts_with('-') || name.find(':') != std::string::npos) return "./" + name;
  return name;
}

namespace {

// A name that double quotes keep whole in the command interpreter: no quote to end them, no
// % to expand a variable, no wildcard for ren to widen, no control character.
bool quotable(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '%' || c == '*' || c == '?' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

DWORD attributes_of(const std::string& path) {
  return GetFileAttributesA(path.c_str());
}

bool is_folder(const std::string& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Runs one of the command interpreter's own commands with nothing to read and its messages
// thrown away; 0 when it succeeded, else 1.
int run_interpreter(const std::string& command) {
  // The system's own interpreter, never a cmd.exe that lies in the current folder.
  char folder[MAX_PATH];
  const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  const std::string program = std::string(folder, n) + "\\cmd.exe";
  // /d: no AutoRun command of the registry runs first; /v:off: "!" expands nothing.
  return run_process(program.c_str(), "cmd.exe /d /v:off /c " + command, true) == 0 ? 0 : 1;
}

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

}  // namespace

int rename_entry(const std::vector<std::string>& args) {
  if (args.size() != 2) return 1;
  const std::string& from = args[0];
  const std::string& to = args[1];
  if (to == "." || to == ".." || to.find_first_of("\\/:") != std::string::npos) return 1;
  if (!quotable(from) || !quotable(to)) return 1;
  if (attributes_of(from) == INVALID_FILE_ATTRIBUTES) return 1;
  // ren itself refuses a target that exists in any letter case.
  return run_interpreter("ren " + quoted(from) + " " + quoted(to));
}

int remove_folders(const std::vector<std::string>& folders, bool tree) {
  if (folders.empty()) return 1;
  for (const std::string& f : folders) {
    if (!quotable(f)) return 1;
  }
  int status = 0;
  for (const std::string& f : folders) {
    // rmdir's own status cannot be trusted to tell a failure: what is left tells it.
    if (!is_folder(f) || run_interpreter((tree ? "rmdir /s /q " : "rmdir ") + quoted(f)) != 0 ||
        attributes_of(f) != INVALID_FILE_ATTRIBUTES) {
      status = 1;
    }
  }
  return status;
}

int run_named(const std::vector<std::string>& words) {
  const std::string& name = words[0];
  const bool bare = name.find_first_of("\\/:") == std::string::npos;
  std::vector<std::string> argv(words);
  for (const std::string& form : {name, other_form(name)}) {
    const std::string path = bare ? ".\\" + form : form;
    const DWORD attributes = attributes_of(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      argv[0] = path;
      const int status = run_process(nullptr, command_line_of(argv), false);
      return status == -1 ? kCommandNotFound : status;
    }
  }
  if (bare) {
    // The system looks for it as it looks for every program, ".exe" added.
    const int status = run_process(nullptr, command_line_of(words), false);
    if (status != -1) return status;
  }
  return kCommandNotFound;
}

bool program_found(std::string_view path) {
  const std::string name(path);
  for (const std::string& form : {name, other_form(name)}) {
    const DWORD attributes = attributes_of(form);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return true;
    }
  }
  return false;
}

const char* command_interpreter() {
  return "cmd.exe";
}

char unquotable_char(const std::string& word) {
  for (char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '%' || c == '!' || u < 0x20 || u == 0x7f) return c;
  }
  return '\0';
}

std::string command_word(const std::string& word) {
  // Blanks end an argument; & | < > ^ ( ) are cmd.exe's own outside quotes; , ; = separate
  // its words.
  if (!word.empty() && word.find_first_of(" \t&|<>^(),;=") == std::string::npos) return word;
  std::string quoted = "\"" + word;
  for (auto end = word.rbegin(); end != word.rend() && *end == '\\'; ++end) quoted += '\\';
  return quoted + "\"";
}
