/*
 * Writes a name as one POSIX shell word. The name is left bare when the shell takes every
 * character literally, and otherwise it is single-quoted with each quote written as '\''.
 */
#include "platform/shellword.h"

#include <cstring>

std::string shell_quoted(const std::string& name) {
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
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 (c != '\0' && std::strchr("._-+,/:@%", c) != nullptr);
    if (!plain) return shell_quoted(name);
  }
  return name;
}
