/*
 * Describes the POSIX shell: commands run through sh, no character counts as unquotable, and words
 * are quoted by shell_word.
 */
#include "platform/commandword.h"

#include "platform/shellword.h"

const char* command_interpreter() {
  return "sh";
}

char unquotable_char(const std::string&) {
  return '\0';
}

std::string command_word(const std::string& word) {
  return shell_word(word);
}
