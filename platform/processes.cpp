/*
 * Reads installer command lines and runs them. A line is split into words, and the first word
 * picks one of three handlers: rename, folder removal or running a program. Helpers lower-case
 * names, give the ".exe" twin of a name and quote names for a POSIX shell.
 */
#include "platform/processes.h"

#include <cstring>

#include "platform/command_sides.h"

namespace {

// A double quote switches quoting and is dropped, and it also starts a word, so "" gives one empty
// word. For example, a "b c" d gives a, b c and d.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// True when the word is only /s and /q pairs, in any case, and tree is set when /s appears. "/S/q"
// gives true and tree, while "/sq" or "/x" gives false, so the word is kept as a name.
bool read_switches(const std::string& word, bool& tree) {
  if (word.size() < 2 || word[0] != '/') return false;
  std::string w = lower(word);
  for (size_t i = 0; i < w.size(); i += 2) {
    if (w[i] != '/' || i + 1 >= w.size() || (w[i + 1] != 's' && w[i + 1] != 'q')) return false;
  }
  if (w.find("/s") != std::string::npos) tree = true;
  return true;
}

}  // namespace

CommandLine parse_command_line(std::string_view line) {
  CommandLine parsed;
  std::vector<std::string> words = split_words(line);
  if (words.empty()) return parsed;
  std::string first = lower(words[0]);
  // Switches may be glued to the command, as in rmdir/s/q, so the part from the first slash goes
  // back in front of the arguments.
  size_t cut = first.find('/');
  std::string command = first.substr(0, cut);
  if (command == "ren" || command == "rename" || command == "rmdir" || command == "rd") {
    std::vector<std::string> args;
    if (cut != std::string::npos) args.push_back(words[0].substr(cut));
    args.insert(args.end(), words.begin() + 1, words.end());
    if (command == "ren" || command == "rename") {
      parsed.kind = CommandKind::kRename;
      parsed.words = args;
    } else {
      parsed.kind = CommandKind::kRemoveFolder;
      for (const std::string& a : args) {
        // Words that are not switches are the folders to remove.
        if (!read_switches(a, parsed.tree)) parsed.words.push_back(a);
      }
    }
    return parsed;
  }
  parsed.kind = CommandKind::kProgram;
  parsed.words = words;
  return parsed;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string other_form(const std::string& name) {
  // "prog.EXE" gives "prog". A name of four characters or fewer is never stripped, so ".exe" gives
  // ".exe.exe".
  if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".exe") {
    return name.substr(0, name.size() - 4);
  }
  return name + ".exe";
}

int run_command(std::string_view line) {
  const CommandLine parsed = parse_command_line(line);
  switch (parsed.kind) {
    case CommandKind::kNothing:
      return 0;
    case CommandKind::kRename:
      return rename_entry(parsed.words);
    case CommandKind::kRemoveFolder:
      return remove_folders(parsed.words, parsed.tree);
    case CommandKind::kProgram:
      break;
  }
  // kProgram falls out of the switch, and the words run as a program and its arguments.
  return run_named(parsed.words);
}

std::string shell_quoted(const std::string& name) {
  // A quote inside ends the quoting, \' adds a literal quote and a new quote reopens it, so it's
  // becomes 'it'\''s'.
  std::string word = "'";
  for (char c : name) {
    if (c == '\'')
      word += "'\\''";
    else
      word += c;
  }
  return word + "'";
}

std::string shell_word(const std::string& name) {
  if (name.empty()) return shell_quoted(name);
  for (char c : name) {
    // strchr also finds the terminating NUL, so without the c != '\0' test a NUL byte would count
    // as plain.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 (c != '\0' && std::strchr("._-+,/:@%", c) != nullptr);
    if (!plain) return shell_quoted(name);
  }
  return name;
}
