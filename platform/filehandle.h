// Files by handle: opening in the modes the engine and the layers above use, transfers at the
// handle's position or at a position given with each call, seeking, sizes and syncing. A
// handle is an int and is never inherited by a started program; files are binary (no byte is
// translated). Failures leave errno set (ENOENT, EEXIST, EACCES, EMFILE, ... as on a POSIX
// system); system_error_text in platform/fileops.h tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
