#include "dictionary/dictionary.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/osfile.h"
#include "runtime/runtime.h"

int16_t pst_restore(int16_t /*openall*/) {
  const int16_t status = pst_read();
  if (status != 0) return status;
  const int16_t rc = INTISAM(kRunNodeBuffers, dictionary().total_files, kRunSectors);
  if (rc != 0) {
    error_message(format_message("INTISAM gagal err = %d\n", rc));
    return rc;
  }
  return 0;
}

int16_t DT_OPNCRTIFIL(IFIL& entry) {
  if (entry.tfilno != -1) return 0;
  const std::string path = table_str_path(entry);
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) {
    // Out of handles, perhaps: give up the least recently used engine file for a while.
    lruclose();
    f = std::fopen(path.c_str(), "r+b");
  }
  if (f == nullptr) return -1;
  // Closed also when a damaged file ends the process through a handler that unwinds: Windows
  // removes no open file.
  const auto closer = [](FILE* open) { std::fclose(open); };
  const std::unique_ptr<FILE, decltype(closer)> file(f, closer);
  return table_str_load(entry, f, path);
}
