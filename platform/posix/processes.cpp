/*
 * Runs other programs and handles folder entries for commands, finding names as a case-blind
 * system would through win::local_path_nocase. run_program spawns and waits; run_named and
 * program_found look for an executable by the name and by its other form, and run_named falls back
 * to a PATH search for bare names. rename_entry and remove_folders return 0 or 1, as a command's
 * status.
 */
#include "platform/processes.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/command_sides.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/winfile.h"

extern char** environ;

int run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH when the name has no slash; the strings in argv outlive the call,
  // so the pointers into them stay valid.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program ended by signal 15 gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string local_file_argument(const std::string& name) {
  // A leading dash would be read as an option: "-x" becomes "./-x", and "a:b" becomes "./a:b".
  if (name.starts_with('-') || name.find(':') != std::string::npos) return "./" + name;
  return name;
}

int rename_entry(const std::vector<std::string>& args) {
  if (args.size() != 2) return 1;
  const std::string& to = args[1];
  // The new name must be a bare name, in the same folder as the source.
  if (to.empty() || to == "." || to == ".." || to.find_first_of("\\/:") != std::string::npos) {
    return 1;
  }
  std::string from = win::local_path_nocase(args[0]);
  while (from.size() > 1 && from.back() == '/') from.pop_back();
  struct stat st;
  // lstat, so that a link is renamed itself rather than what it points to.
  if (lstat(from.c_str(), &st) != 0) return 1;
  std::string target = folder_of(from) + to;
  // An entry that differs from the target only in case is the target on a case-blind
  // system; only the source itself may be renamed to another case of its own name.
  std::string existing = win::local_path_nocase(target);
  struct stat there;
  // Renaming "Foo" to "foo" resolves to "Foo" itself and goes on; any other entry found by that
  // name refuses the rename.
  if (lstat(existing.c_str(), &there) == 0 && existing != from) return 1;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean the flag is not supported, so the plain rename below is tried.
  if (errno != EINVAL && errno != ENOSYS) return 1;
  // A file system without the no-replace rename: the check above must do.
  return rename(from.c_str(), target.c_str()) == 0 ? 0 : 1;
}

// The nftw callback takes no user data, so failures reach remove_folders through this flag; one
// per thread keeps walks on different threads apart.
thread_local bool tree_failed = false;

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  if (remove(path) != 0) tree_failed = true;
  return 0;  // go on with the rest, as a removal of a tree does
}

}  // namespace

int remove_folders(const std::vector<std::string>& folders, bool tree) {
  // An empty list fails; each failing folder sets status to 1, but the rest are still tried.
  if (folders.empty()) return 1;
  int status = 0;
  for (const std::string& f : folders) {
    std::string path = win::local_path_nocase(f);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      status = 1;
    } else if (S_ISLNK(st.st_mode)) {
      // A link to a folder goes itself; what it points to stays.
      struct stat target;
      // stat follows the link: a dangling link or one to a non-folder fails and is left in place.
      if (stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode) ||
          unlink(path.c_str()) != 0) {
        status = 1;
      }
    } else if (!S_ISDIR(st.st_mode)) {
      status = 1;
    } else if (!tree) {
      if (rmdir(path.c_str()) != 0) status = 1;
    } else {
      tree_failed = false;
      // FTW_DEPTH removes the contents before each folder, FTW_PHYS removes links without entering
      // what they point to, and at most 16 descriptors stay open during the walk.
      if (nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0 || tree_failed) {
        status = 1;
      }
    }
  }
  return status;
}

namespace {

bool is_program(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

int run_named(const std::vector<std::string>& words) {
  // words must not be empty.
  const std::string& name = words[0];
  bool bare = name.find_first_of("\\/:") == std::string::npos;
  std::vector<std::string> argv(words);
  for (const std::string& form : {name, other_form(name)}) {
    // A bare name is looked for in the current folder first, as "./name".
    std::string path = win::local_path_nocase(bare ? "./" + form : form);
    if (is_program(path)) {
      argv[0] = path;
      return run_program(argv);
    }
  }
  if (bare) {
    for (const std::string& form : {name, other_form(name)}) {
      argv[0] = form;
      int status = run_program(argv);
      // -1 means the program could not be started, so the next form is tried.
      if (status != -1) return status;
    }
  }
  return kCommandNotFound;
}

bool program_found(std::string_view path) {
  const std::string name(path);
  for (const std::string& form : {name, other_form(name)}) {
    if (is_program(win::local_path_nocase(form))) return true;
  }
  return false;
}

const char* command_interpreter() {
  return "sh";
}

char unquotable_char(const std::string&) {
  return '\0';
}

std::string command_word(const std::string& word) {
  return shell_word(word);
}
