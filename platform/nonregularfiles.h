// Entries of a folder that are neither files nor folders, for tests of programs that must
// skip them. POSIX only: Windows has no such entries, and there every call fails.
#pragma once

#include <string>

// Makes a named pipe (FIFO) at path; false on failure.
bool make_named_pipe(const std::string& path);

// Makes a local socket bound to path; its handle, to be closed with close_socket, or -1.
int make_socket_entry(const std::string& path);

// Closes a handle that make_socket_entry gave.
void close_socket(int handle);
