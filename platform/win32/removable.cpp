/*
 * Clears the path's read-only attribute and keeps its others; a path already writable needs no
 * change, and a failing call returns errno_from_last_error's result.
 */
#include "platform/removable.h"

#include <windows.h>

#include "platform/win32/lasterror.h"

bool make_removable(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return errno_from_last_error();
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  return SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0 ||
         errno_from_last_error();
}
