// The current folder and folders by name: entering one, coming back exactly, making them.
#pragma once

#include <string>

// Changes the current folder; false (errno set) when it cannot be entered.
bool enter_folder(const std::string& path);

// Makes a folder and any missing folders above it; false when the folder is not there after.
bool make_folders(const std::string& path);

// The current folder when it was made, held by a handle: restore comes back to that very
// folder even when its name, or a link that led to it, has changed since.
class SavedFolder {
 public:
  SavedFolder();
  ~SavedFolder();
  SavedFolder(const SavedFolder&) = delete;
  SavedFolder& operator=(const SavedFolder&) = delete;

  // Changes back; false (errno set) when that is not possible.
  bool restore() const;

 private:
  int fd_ = -1;
  std::string path_;  // where no handle could be had
};
