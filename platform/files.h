// Files: handles and their transfers at a position, names (renames that never replace,
// removal, syncing, links, ownership), file status, byte-range locks, unnamed scratch files
// and large blocks of memory. Failures leave errno set (ENOENT, EEXIST, EACCES, EMFILE, ... as
// on a POSIX system); system_error_text tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Large blocks of memory straight from the system, for working sets of many megabytes.

// The size whose multiples a block should have: the large page (2 MB) where blocks ask for
// large pages, else the system's unit of allocation.
size_t big_block_unit();

// A block of `bytes` (a multiple of big_block_unit()) of zeros, aligned to the unit, on large
// pages where the system gives them, so that a walk over it misses the address cache less;
// null when the memory cannot be had. The caller frees it with big_block_free and the same size.
uint8_t* big_block_allocate(size_t bytes);
void big_block_free(uint8_t* block, size_t bytes);

// Files by handle: opening in the modes the engine and the layers above use, transfers at the
// handle's position or at a position given with each call, seeking, sizes and syncing. A
// handle is an int and is never inherited by a started program; files are binary (no byte is
// translated).

// Opens an existing file for reading and writing; the handle, or -1.
int open_read_write(const std::string& path);
// Opens a file for reading and writing, creating it empty (read and write for everyone the
// file-creation mask allows) when it does not exist; the handle, or -1.
int open_or_create(const std::string& path);
// Creates a new, empty file for reading and writing (read and write for everyone the
// file-creation mask allows); the handle, or -1 (EEXIST when the name is taken).
int create_new_file(const std::string& path);
// Creates a new, empty file that only its owner may read and write, opened for writing only;
// the handle, or -1 (EEXIST when the name is taken; an existing file is never truncated).
int create_owner_file(const std::string& path);
// Opens an existing file for reading only; the handle, or -1.
int open_read_only(const std::string& path);
// Closes a handle; false when the close failed.
bool close_handle(int fd);

// Reads len bytes at offset off into buf; the count read (short only at the end of the file
// or on an error, which leaves errno set), or -1. The handle's position is unchanged.
long read_at(int fd, int64_t off, void* buf, std::size_t len);
// Writes len bytes at the handle's position; false (errno set) unless all were written.
bool write_all(int fd, const void* buf, std::size_t len);
// The size of the file behind a handle, or -1.
int64_t handle_size(int fd);
// Writes the file's contents behind a handle to disk; false on failure.
bool sync_handle(int fd);

// Moves the handle's position to pos bytes from the start of the file; the new position, or
// -1 (a negative pos fails with EINVAL).
int64_t seek_handle(int fd, int64_t pos);
// One read of at most len bytes at the handle's position, which moves past them; the count
// read (0 at the end of the file, fewer than len when the system gives fewer), or -1.
long read_some(int fd, void* buf, std::size_t len);
// One write of at most len bytes at the handle's position, which moves past them; the count
// written, or -1.
long write_some(int fd, const void* buf, std::size_t len);
// One read of at most len bytes at offset off; as read_some, but the handle's position is the
// same afterwards as before.
long read_some_at(int fd, int64_t off, void* buf, std::size_t len);
// One write of at most len bytes at offset off; as write_some, but the handle's position is
// the same afterwards as before.
long write_some_at(int fd, int64_t off, const void* buf, std::size_t len);

// Whether path names a folder that can be opened to list its entries.
bool folder_can_be_listed(const std::string& path);

// Files by name and by handle for the layers above: renames that never replace, removal,
// syncing names and contents to disk, sizes, symbolic links, and the owner and permission
// bits a replacing file takes over. Failures leave errno set; system_error_text tells it.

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

// Status queries of file system entries.

// What regular_file_time found.
enum class FileTime {
  kRegular,       // a regular file that opens for reading: its modification time is set
  kNotRegular,    // a FIFO, socket, device or folder, links followed
  kOpenFailed,    // it does not open for reading (or does not exist); errno tells
  kStatusFailed,  // its status could not be read once opened; errno tells
};

// The modification time of path (links followed) when it is a regular file that opens for
// reading. Any other kind of file is told without ever waiting on it, as opening a FIFO
// that has no writer would wait.
FileTime regular_file_time(const std::string& path, std::time_t& modified);

// Non-blocking byte-range locks that belong to an open file description (a handle),
// not to the process, as Windows locks do.
//
// On Windows the locks are mandatory: while one handle holds a range, a read or write of
// those bytes through any other handle, in this process or another, fails with
// ERROR_LOCK_VIOLATION (errno EACCES through the C run-time), and a lock through another
// handle is refused. Bytes outside the range stay free to everyone. On Linux the locks are
// advisory: they refuse other locks only, and reads and writes go on.

enum class LockResult {
  kLocked,   // the range is now held through this handle
  kRefused,  // another handle holds a conflicting lock; errno EAGAIN or EACCES on POSIX,
             // EACCES on Windows (as the C run-time's _locking leaves it)
  kFailed,   // any other failure (bad handle, no lock support); errno tells
};

// Takes an exclusive lock on [start, start + length) without waiting; length 0 reaches
// to the end of the file and beyond.
LockResult lock_range(int fd, std::int64_t start, std::int64_t length);

// Takes a shared lock on [start, start + length) without waiting, through a handle that may be
// open for reading only: refused while another handle holds an exclusive lock there, and
// keeps other handles' exclusive locks out while it is held.
LockResult share_range(int fd, std::int64_t start, std::int64_t length);

// Releases a lock taken through this handle; true on success. Windows releases only a range
// exactly as it was locked.
bool unlock_range(int fd, std::int64_t start, std::int64_t length);

// Renaming a file without replacing another, as the Windows rename does on its case-blind
// file systems.

// Renames the entry from to the path to. An entry whose name differs from to's only in
// letter case is to itself on a case-blind system and is never replaced (false with errno
// EEXIST), unless it is from, renamed to another case of its own name. false with errno on
// any other failure.
bool rename_no_replace_nocase(const std::string& from, const std::string& to);

// Files that are to go although they are read-only.

// Lets the file be removed whatever its permissions: on Windows, which removes no read-only
// file, its read-only attribute is cleared; POSIX removes a name without asking the file, and
// nothing is done there. False (errno set) when the attribute could not be cleared.
bool make_removable(const std::string& path);

// Unnamed scratch files: where a started program's standard input, output and error are
// kept, read back whole while the program may still be writing.

// A new temporary file, open for reading and writing, that has no name and goes when its last
// handle is closed; -1 on failure. The temporary folder is the one of the first call.
int unnamed_file();

// Closes the handle when it is open, and marks it closed (-1).
void close_if_open(int& fd);
