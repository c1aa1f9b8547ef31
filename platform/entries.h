// Folder entries: whether one exists, and renaming one without replacing another.
#pragma once

#include <string>

// True when an entry of that name exists (a symbolic link counts, whatever it points to).
bool entry_exists(const std::string& path);

// Renames from to to unless an entry named to exists, which is never replaced; 0 on success,
// else -1 with errno set (EEXIST when to exists).
int rename_no_replace(const std::string& from, const std::string& to);
