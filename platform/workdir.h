// The current folder of the process: making folders, changing to one, and going back.
#pragma once

#include <string>

// Makes the folder and every missing folder above it, with the permissions the umask leaves;
// a failure shows only in what the caller finds afterwards.
void make_folders(const std::string& path);

// Makes path the current folder; 0 on success, else -1 with errno set.
int change_folder(const std::string& path);

// The current folder at the time it is made, held open, so that the process can go back to
// it after changing folders even when its path has changed meanwhile.
class SavedFolder {
 public:
  SavedFolder();
  ~SavedFolder();
  SavedFolder(const SavedFolder&) = delete;
  SavedFolder& operator=(const SavedFolder&) = delete;

  // Makes the saved folder current again; 0 on success, -1 otherwise.
  int restore() const;

 private:
  int fd_ = -1;
  std::string path_;  // the folder's path when it could not be held open
};
