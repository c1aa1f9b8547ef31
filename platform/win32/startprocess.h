// Starting a Windows process from a command line and waiting for it: what both the program
// runner and the command interpreter need.
#pragma once

#include <string>
#include <vector>

// The command line whose words the C run-time reads back as exactly argv: the program name
// in double quotes, each argument quoted, its backslashes and quotes escaped, when it needs it.
std::string command_line_of(const std::vector<std::string>& argv);

// Starts program (nullptr: the command line's first word, looked for as the system looks for
// programs) with the command line and waits for it; its exit code, or -1 when it could not
// be started. quiet gives it the NUL device for its standard input, output and error.
int run_process(const char* program, const std::string& command_line, bool quiet);
