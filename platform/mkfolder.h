// Making a folder.
#pragma once

#include <string>
#include <string_view>

// Makes a folder (a Windows-style path; a folder of that name in any letter case counts
// as there already). True when the folder is there afterwards; false when it cannot be
// made or another kind of entry holds the name.
bool make_folder(std::string_view windows_path);

// Makes the folder at a path, taken as it stands, and any missing folders above it. True when
// a folder is there afterwards; false with errno telling why the last one could not be made
// (EEXIST when another kind of entry holds its name).
bool make_folders(const std::string& path);

// Makes one new folder at a path, taken as it stands, in a folder that exists; false with errno
// EEXIST when any entry already has the name (a folder too).
bool make_new_folder(const std::string& path);
