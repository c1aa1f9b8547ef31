// Windows has no per-process limit of open handles or of file sizes.
#include "platform/reslimits.h"

OpenFileLimit::~OpenFileLimit() = default;

bool OpenFileLimit::set() {
  return false;
}

FileSizeLimit::~FileSizeLimit() = default;

bool FileSizeLimit::set() {
  return false;
}
