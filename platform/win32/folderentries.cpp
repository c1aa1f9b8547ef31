#include "platform/folderentries.h"

#include <windows.h>

#include "platform/win32/lasterror.h"

bool read_folder_entries(const std::string& path, std::vector<FolderEntry>& entries) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return errno_from_last_error();
  // Every entry names a file: none has a slot of its own to tell apart.
  do entries.push_back({found.cFileName, 1});
  while (FindNextFileA(search, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  if (!complete) errno_from_last_error();
  FindClose(search);
  return complete;
}
