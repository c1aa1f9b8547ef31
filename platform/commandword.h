// A word of a command line that the system's command interpreter reads: a POSIX shell on Linux;
// on Windows cmd.exe, which hands the line on to the program it starts, whose C run-time splits
// it into the program's arguments.
#pragma once

#include <string>

// The interpreter's name as its users know it: "sh" on Linux, "cmd.exe" on Windows.
const char* command_interpreter();

// The first character of the word that the interpreter would act on however the word is quoted,
// or '\0' when it has none. Linux: none, single quotes keep every character. Windows: a double
// quote (it ends cmd.exe's quotes), % (a variable, also between quotes), ! (a variable where
// delayed expansion is on) and control characters (a line end ends the command; no Windows name
// holds one).
char unquotable_char(const std::string& word);

// The word written so that the interpreter and the program read it back as exactly this one
// argument, for a word without an unquotable character. Linux: shell_word. Windows: as it
// stands when it holds nothing that cmd.exe or the C run-time acts on, else between double
// quotes with the backslashes before the closing quote doubled (the C run-time reads 2n
// backslashes before a quote as n).
std::string command_word(const std::string& word);
