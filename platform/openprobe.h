// Whether a file could be opened as the engine opens its files, without keeping it open.
#pragma once

#include <string>

// True when the file opens for reading and writing; it is closed again at once.
bool can_open_read_write(const std::string& path);
