/*
 * Appends every name in a folder with its inode number to the caller's vector without clearing it;
 * false only when the folder cannot be opened.
 */
#include "platform/folderentries.h"

#include <dirent.h>

bool read_folder_entries(const std::string& path, std::vector<FolderEntry>& entries) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = readdir(dir)) entries.push_back({e->d_name, e->d_ino});
  closedir(dir);
  return true;
}
