// The command interpreter behind the installer's command lines. A line is split into words
// (double quotes group a word with blanks and are removed), so no name or argument can change
// what a command does. On Linux nothing passes a shell. On Windows ren and rmdir go to the
// system's command interpreter with every name in double quotes, and a name that quotes
// cannot hold safely there (one with ", %, *, ?, or a control character) is refused with
// status 1 before anything runs; programs are started directly.
#pragma once

#include <string_view>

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
