// Windows file calls. On Windows they are the system's own. On Linux they are a stand-in
// that behaves as they do: Windows file names do not depend on letter case, so every lookup
// finds a file whose name differs from the one asked for only in case (an exact match wins).
// Paths are Windows-style and mapped as to_local_path in platform/folders.h maps them. The names
// live in namespace win, apart from the system's declarations of the same names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win {

using DWORD = std::uint32_t;
using BOOL = int;
using HANDLE = void*;

constexpr BOOL kFalse = 0;
constexpr BOOL kTrue = 1;

// The handle FindFirstFileA returns when it finds nothing.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// Error codes that GetLastError gives after a failed call.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

constexpr DWORD MAX_PATH = 260;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// One entry found by a directory search.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH];  // the name as stored, without its directory
};

// The path to open for a Windows-style path, each component matched without regard to
// letter case when no entry of exactly that name exists. Components that match nothing
// are kept as given. On Windows, whose file system ignores case itself, the path as it is.
std::string local_path_nocase(std::string_view windows_path);

// A path taken as it stands (on Linux no drive letters, no backslashes), with each component
// that no entry has exactly matched without regard to letter case as local_path_nocase does;
// on Windows the path as it is.
std::string resolve_path_nocase(const std::string& path);

// Opens a file found without regard to case for reading (binary on Windows); the handle, or
// -1 with errno on failure.
int open_nocase(std::string_view windows_path);

// True when a file or directory of that name, in any letter case, exists.
bool exists_nocase(std::string_view windows_path);

// True when a directory of that name, in any letter case, exists.
bool directory_exists_nocase(std::string_view windows_path);

// True when name matches a pattern of ? (exactly one character) and * (any run of
// characters), letter case ignored; "*.*" matches every name.
bool match_pattern(std::string_view pattern, std::string_view name);

// The code of the last failed call of this layer (on Windows the system's own).
DWORD GetLastError();
void SetLastError(DWORD code);

// The Windows error code for an errno value.
DWORD error_from_errno(int err);

// Copies a file. An existing target (in any letter case, which keeps its name) is
// replaced whole unless fail_if_exists is set; a read-only target is refused with
// ERROR_ACCESS_DENIED. The copy takes the source's permission bits (on Windows its
// attributes). kFalse with GetLastError on failure. On Linux the target is never left half
// written; the system's own copy on Windows gives no such promise.
BOOL CopyFileA(const char* existing_file, const char* new_file, BOOL fail_if_exists);

// Starts a directory search: the pattern's last component may hold ? and *. On Linux the
// entries come in the order of their names with letter case ignored; on Windows in the order
// the file system keeps them (name order on NTFS, any order on others). INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND when the directory is
// missing.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found);

// The next entry of a search; kFalse with ERROR_NO_MORE_FILES after the last.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found);

// Ends a search and releases its handle.
BOOL FindClose(HANDLE search);

// Waits the given number of milliseconds.
void Sleep(DWORD milliseconds);

// One file (a Windows-style path, found as the calls above find names) open for reading from
// its start; a folder is no file. The file is closed when the object goes.
class ReadOnlyFile {
 public:
  // Opens the file (a Windows-style path); is_open() tells whether that worked.
  explicit ReadOnlyFile(std::string_view windows_path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // True when the file is open.
  bool is_open() const { return fd_ >= 0; }

  // Reads up to size bytes into buffer: the number read, 0 at the end of the file, -1 on
  // an error or when the file is not open. An interrupted read is taken up again.
  long read(void* buffer, std::size_t size);

 private:
  int fd_ = -1;
};

}  // namespace win
