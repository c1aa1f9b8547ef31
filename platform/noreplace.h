// Renaming a file without replacing another, as the Windows rename does on its case-blind
// file systems.
#pragma once

#include <string>

// Renames the entry from to the path to. An entry whose name differs from to's only in
// letter case is to itself on a case-blind system and is never replaced (false with errno
// EEXIST), unless it is from, renamed to another case of its own name. false with errno on
// any other failure.
bool rename_no_replace_nocase(const std::string& from, const std::string& to);
