/*
 * Prepares words for a cmd.exe command line: it finds characters that no quoting protects, and
 * quotes a word when it needs it.
 */
#include "platform/commandword.h"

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
