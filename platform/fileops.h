// Files by name and by handle for the layers above: renames that never replace, removal,
// syncing names and contents to disk, sizes, symbolic links, and the owner and permission
// bits a replacing file takes over. Failures leave errno set; system_error_text tells it.
#pragma once

#include <cstdint>
#include <string>

// Writes a file's contents to disk; false when it cannot be opened or synced.
bool sync_file(const std::string& path);
// Makes the names in the folder that holds path durable (a rename, a creation, a removal).
// On Windows a folder cannot be synced and needs not be: this does nothing and is true.
bool sync_folder_of(const std::string& path);

// Whether a name exists in its folder (a symbolic link counts, even when its target does not
// exist). False also when the folder cannot be searched: errno tells.
bool name_exists(const std::string& path);

// Gives a file a new name that no entry has: an existing target is never replaced. False
// with errno EEXIST when the target exists (on Windows in any letter case).
bool rename_no_replace(const std::string& from, const std::string& to);
// Gives a file a new name, replacing whatever file had it, in one step.
bool rename_replacing(const std::string& from, const std::string& to);
// Removes a name; false (errno set) when it could not be removed, ENOENT when there was none.
bool remove_name(const std::string& path);
// Removes a name as remove_name does. Where the system lets a file's space be given back after
// its name is gone (POSIX: a handle held across the removal is closed on a second thread), that
// part, which on a large file can take as long as writing it, goes on beside the caller; on
// Windows the file is removed at once.
bool remove_name_release_later(const std::string& path);
// Waits until the space of every file removed by remove_name_release_later is given back (the
// program's end waits for it too).
void finish_releases();

// The path that a name finally stands for: the name itself, or, for a symbolic link, the
// target it leads to through every further link (relative targets taken from the link's
// folder). The target need not exist. A loop of links gives the name itself. Windows
// follows no links here: the name itself.
std::string final_target(const std::string& path);
// The folder part of a path with its trailing slash ("" for a bare name); on Windows a
// backslash ends the folder part as a slash does.
std::string folder_of(const std::string& path);
// The last part of a path (after its last slash).
std::string base_name(const std::string& path);

// Owner, group and permission bits of a file, as another file takes them over. Windows has
// no owner, group or permission bits: there uid and gid stay 0 and mode tells the read-only
// attribute alone (0444 when it is set, 0666 when not).
struct FileOwnership {
  bool known = false;
  unsigned uid = 0;
  unsigned gid = 0;
  unsigned mode = 0;  // permission bits only
};
// The ownership of an existing file (after following links); known is false when it has none.
FileOwnership ownership_of(const std::string& path);
// Gives the file behind fd the owner, group and permission bits. A group or owner that this
// user may not give is left as it is; false (with errno) when anything was not given. On
// Windows only the read-only attribute is given: set when mode has no owner write bit.
bool give_ownership(int fd, const FileOwnership& ownership);

// The text of a system error number.
std::string system_error_text(int error);
