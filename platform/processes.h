// Starting other programs and running command lines: a program with separate arguments,
// the installer's command interpreter, and the words of a command line as the system's
// interpreter and a POSIX shell read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Starting a program with separate arguments and waiting for it; nothing passes a shell.

// Runs argv[0] (looked up in PATH when it holds no slash) with the given arguments and
// waits for it. Returns its exit status, 128 + signal number when a signal ended it,
// or -1 when it could not be started. On Windows the program is looked for as the system
// looks for it (".exe" added when the name has no extension), each argument is quoted so
// that the C run-time gives it back unchanged, and the status is the process's exit code.
int run_program(const std::vector<std::string>& argv);

// A file of the current folder named as an argument of a started program, so that the
// program takes it as that file: a name it could read as an option (one beginning with "-")
// or as a file on another machine (one with a ":", which some programs read as host:file;
// on Windows a drive letter's colon is a drive's) gets "./" in front.
std::string local_file_argument(const std::string& name);

// The command interpreter behind the installer's command lines. A line is split into words
// (double quotes group a word with blanks and are removed), so no name or argument can change
// what a command does. On Linux nothing passes a shell. On Windows ren and rmdir go to the
// system's command interpreter with every name in double quotes, and a name that quotes
// cannot hold safely there (one with ", %, *, ?, or a control character) is refused with
// status 1 before anything runs; programs are started directly.

// The status for a line whose program cannot be found or started.
constexpr int kCommandNotFound = 9009;

// Runs one command line and returns its exit status:
//   ren A B       renames A (a Windows path) to B within A's folder; B is a bare name and
//                 an entry of that name in any letter case is never replaced (status 1)
//   rmdir/s/q D   removes the folder D and everything below it without following links;
//                 without /s only an empty folder goes (rd is the same command)
//   PROG ARGS     runs PROG (a Windows path, ".exe" optional; a bare name is looked for in
//                 the current folder, then in PATH) with ARGS, waits for it and returns its
//                 exit status
// A failed ren or rmdir gives status 1 and prints nothing; an empty line gives 0.
int run_command(std::string_view line);

// Whether run_command finds the program of that Windows path (".exe" optional), one with a
// folder in it, without running anything.
bool program_found(std::string_view path);

// A word of a command line that the system's command interpreter reads: a POSIX shell on Linux;
// on Windows cmd.exe, which hands the line on to the program it starts, whose C run-time splits
// it into the program's arguments.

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

// Writing a name as one word of a POSIX shell command line.

// The name in single quotes, each quote of it written as '\'' so that it stays part of the
// name: the shell reads it back as exactly this one word, whatever characters it holds.
std::string shell_quoted(const std::string& name);

// The name as it stands when the shell reads every character of it literally (letters,
// digits and . _ - + , / : @ % only, not empty), else shell_quoted(name).
std::string shell_word(const std::string& name);

// The name in lower case (ASCII letters only).
std::string lower(std::string_view s);
