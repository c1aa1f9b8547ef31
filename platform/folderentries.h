// Reading the entries of a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry as its folder lists it.
struct FolderEntry {
  std::string name;
  // 0 for a slot the folder lists that names no file; on Windows, which has no such slots,
  // a nonzero value for every entry.
  std::uint64_t inode = 0;
};

// Appends the entries of the folder path ("." and ".." among them) to entries, in the order
// the folder gives them. false with errno when the folder cannot be opened for reading.
bool read_folder_entries(const std::string& path, std::vector<FolderEntry>& entries);
