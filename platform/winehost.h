// Running a program of the machine that Wine runs on, from a Windows program under Wine: the
// test builds' stand-ins for the Windows builds of such programs.
#pragma once

#include <string>
#include <vector>

// Runs the host's program argv[0] (looked up in the host's PATH) with the given arguments in
// the host folder of this process's current folder, with no standard input, waits for it and
// passes what it wrote to its standard output and error on to this process's own, byte for
// byte. Returns its exit status (128 + signal number when a signal ended it), or -1 when it
// could not be run (not under Wine, or no such program).
int run_host_program(const std::vector<std::string>& argv);
