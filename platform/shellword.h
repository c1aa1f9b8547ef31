// Writing a name as one word of a POSIX shell command line.
#pragma once

#include <string>

// The name in single quotes, each quote of it written as '\'' so that it stays part of the
// name: the shell reads it back as exactly this one word, whatever characters it holds.
std::string shell_quoted(const std::string& name);

// The name as it stands when the shell reads every character of it literally (letters,
// digits and . _ - + , / : @ % only, not empty), else shell_quoted(name).
std::string shell_word(const std::string& name);
