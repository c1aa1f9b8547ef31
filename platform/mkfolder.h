// Making a folder.
#pragma once

#include <string_view>

// Makes a folder (a Windows-style path; a folder of that name in any letter case counts
// as there already). True when the folder is there afterwards; false when it cannot be
// made or another kind of entry holds the name.
bool make_folder(std::string_view windows_path);
