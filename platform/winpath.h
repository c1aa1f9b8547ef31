// Windows-style paths. On Windows they are the real ones and stay as they are. On Linux a
// drive-letter path ("c:\pvtemp") lives under the drive's root folder: $PRANVEL_DRIVE_C for
// drive C (likewise other letters), by default $HOME/.pranvel/drive_c; backslashes become
// slashes; other paths stay relative or absolute.
#pragma once

#include <string>
#include <string_view>

// The root folder of a drive letter (either case), without a trailing slash ("c:" on Windows).
std::string drive_root(char letter);

// The path to open for a Windows-style path: the path itself on Windows.
std::string to_local_path(std::string_view windows_path);
