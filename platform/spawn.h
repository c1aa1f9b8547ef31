// Starting a program with separate arguments and waiting for it; nothing passes a shell.
#pragma once

#include <string>
#include <vector>

// Runs argv[0] (looked up in PATH when it holds no slash) with the given arguments and
// waits for it. Returns its exit status, 128 + signal number when a signal ended it,
// or -1 when it could not be started.
int run_program(const std::vector<std::string>& argv);
