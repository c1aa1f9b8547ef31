// Terminals: whether a handle leads to one.
#pragma once

// The handles of standard output and standard error.
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// True when the handle is a terminal that a person watches.
bool is_terminal(int fd);
