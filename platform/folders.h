// Folders and the names of paths: the current folder, a folder's entries, making folders,
// the full path of a folder named for a run, and Windows-style paths (drive letters,
// backslashes) with the folder where they live on Linux.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The current folder: entering another one, and coming back to exactly the one that was
// left, even when the way in went through a link.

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

// Reading the entries of a folder.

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

// The folders a user names for a run (dtapprbl's -d, -j and --backup, pvcheck's -d and -j),
// read as this system reads them: a path is never moved onto another drive or folder.

// Why this system cannot take the path as written, as a clause of a report; empty when it
// can. Windows takes every path to the system as written, network paths (\\server\share\...)
// included, and the system's answer tells whether the folder can be reached. Linux has no
// network paths: a path that begins with two slashes or backslashes and then a name
// ("//server/share", "\\server\share") names a share of another machine, which Linux would
// take for a folder of its own ("/server/share", or a name with backslashes in the current
// folder), so it is refused.
std::string path_refusal(std::string_view path);

// The full path of a path named from the current folder, "." and ".." worked out as the system
// works them out: on Windows the system's own full path, which keeps a network path one and a
// drive's path on its drive; on Linux with the symbolic links of the part that exists
// followed. False, with errno set, when it cannot be had.
bool full_path(const std::string& path, std::string* full);

// Making a folder.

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

// Windows-style paths. On Windows they are the real ones and stay as they are. On Linux a
// drive-letter path ("c:\pvtemp") lives under the drive's root folder: $PRANVEL_DRIVE_C for
// drive C (likewise other letters), by default $HOME/.pranvel/drive_c; backslashes become
// slashes; other paths stay relative or absolute.

// The root folder of a drive letter (either case), without a trailing slash ("c:" on Windows).
std::string drive_root(char letter);

// The path to open for a Windows-style path: the path itself on Windows.
std::string to_local_path(std::string_view windows_path);
