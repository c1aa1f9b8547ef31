// Status queries of file system entries.
#pragma once

#include <ctime>
#include <string>

// What regular_file_time found.
enum class FileTime {
  kRegular,       // a regular file that opens for reading: its modification time is set
  kNotRegular,    // a FIFO, socket, device or folder, links followed
  kOpenFailed,    // it does not open for reading (or does not exist); errno tells
  kStatusFailed,  // its status could not be read once opened; errno tells
};

// The modification time of path (links followed) when it is a regular file that opens for
// reading. Any other kind of file is told without ever waiting on it, as opening a FIFO
// that has no writer would wait.
FileTime regular_file_time(const std::string& path, std::time_t& modified);
