// The current folder: entering another one, and coming back to exactly the one that was
// left, even when the way in went through a link.
#pragma once

#include <string>
#include <string_view>

// Makes a folder (a Windows-style path, found without regard to case) the current one;
// true on success.
bool change_folder(std::string_view windows_path);

// Makes the folder at a path, taken as it stands, the current one; false (errno set) when it
// cannot be entered.
bool enter_folder(const std::string& path);

// A hold on the folder that was current when it was made. On Linux it keeps that folder, not
// its name: a link passed on the way elsewhere, or a rename, does not change where it leads.
// On Windows it keeps the folder's full path, which is enough there: a folder that is some
// process's current folder cannot be renamed.
class SavedFolder {
 public:
  // Takes the hold; held() tells whether that worked.
  SavedFolder();
  ~SavedFolder();
  SavedFolder(const SavedFolder&) = delete;
  SavedFolder& operator=(const SavedFolder&) = delete;

  // True when the folder is held and can be returned to.
  bool held() const;

  // Makes the held folder the current one again; true on success.
  bool restore() const;

 private:
  int handle_ = -1;   // Linux: a handle on the folder
  std::string path_;  // Windows: the folder's full path
};
