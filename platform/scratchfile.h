// Unnamed scratch files: where a started program's standard input, output and error are
// kept, read back whole while the program may still be writing.
#pragma once

#include <string>

// A new temporary file, open for reading and writing, that has no name and goes when its last
// handle is closed; -1 on failure. The temporary folder is the one of the first call.
int unnamed_file();

// Everything in the file from its start, read at positions so that the writer's position is
// left where it was.
std::string file_contents(int fd);

// Closes the handle when it is open, and marks it closed (-1).
void close_if_open(int& fd);
