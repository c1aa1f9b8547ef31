// Starting a program with separate arguments and waiting for it; nothing passes a shell.
#pragma once

#include <string>
#include <vector>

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
