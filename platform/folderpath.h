// The folders a user names for a run (dtapprbl's -d, -j and --backup, pvcheck's -d and -j),
// read as this system reads them: a path is never moved onto another drive or folder.
#pragma once

#include <string>
#include <string_view>

// Why this system cannot take the path as written, as a clause of a report; empty when it
// can. Windows takes every path to the system as written, network paths (\\server\share\...)
// included, and the system's answer tells whether the folder can be reached. Linux has no
// network paths: a path that begins with two slashes or backslashes and then a name
// ("//server/share", "\\server\share") names a share of another machine, which Linux would
// take for a folder of its own ("/server/share", or a name with backslashes in the current
// folder), so it is refused.
std::string path_refusal(std::string_view path);

// The full path of a path named from the current folder, "." and ".." worked out as the system
// works them out: on Windows the system's own full path, which keeps a network path one and a
// drive's path on its drive; on Linux with the symbolic links of the part that exists
// followed. False, with errno set, when it cannot be had.
bool full_path(const std::string& path, std::string* full);
