// Windows-style paths on Linux. A drive-letter path ("c:\pvtemp") lives under the drive's
// root folder: $PRANVEL_DRIVE_C for drive C (likewise other letters), by default
// $HOME/.pranvel/drive_c. Backslashes become slashes; other paths stay relative or absolute.
#pragma once

#include <string>
#include <string_view>

// The root folder of a drive letter (either case), without a trailing slash.
std::string drive_root(char letter);

// The Linux path for a Windows-style path.
std::string to_local_path(std::string_view windows_path);
