// Files that are to go although they are read-only.
#pragma once

#include <string>

// Lets the file be removed whatever its permissions: on Windows, which removes no read-only
// file, its read-only attribute is cleared; POSIX removes a name without asking the file, and
// nothing is done there. False (errno set) when the attribute could not be cleared.
bool make_removable(const std::string& path);
