// A command line of the installer taken apart into the command and its words, as both sides
// of the command interpreter read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a line asks for.
enum class CommandKind {
  kNothing,       // an empty line
  kRename,        // ren or rename
  kRemoveFolder,  // rmdir or rd
  kProgram,       // any other first word: a program to run
};

// One line taken apart. Double quotes group a word with blanks and are removed.
struct CommandLine {
  CommandKind kind = CommandKind::kNothing;
  // ren: its arguments; rmdir: the folders (switches left out); a program: its name and
  // its arguments.
  std::vector<std::string> words;
  // rmdir: /s was given, the whole tree goes.
  bool tree = false;
};

// Takes a line apart. The interpreter's own commands end at a switch: "rmdir/s/q" is rmdir
// with /s/q, and words of the form /s, /q or /s/q (either case) are rmdir's switches.
CommandLine parse_command_line(std::string_view line);

// A program name with ".exe" (either case) taken off, or with ".exe" added when it has none.
std::string other_form(const std::string& name);

// The steps of run_command that each side of the interpreter gives.

// ren FROM TO: renames FROM to the bare name TO in FROM's folder, never replacing an entry;
// 0, or 1 when it failed.
int rename_entry(const std::vector<std::string>& args);

// rmdir of the folders (each with everything below it when tree is set); 0, or 1 when one of
// them failed.
int remove_folders(const std::vector<std::string>& folders, bool tree);

// Runs the program words[0] with the other words as arguments; its exit status, or
// kCommandNotFound.
int run_named(const std::vector<std::string>& words);
