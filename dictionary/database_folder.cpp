/*
 * Names one compaction's three files from the data file that path finally leads to, all in that
 * file's folder.
 */
#include "dictionary/database_folder.h"

#include "platform/files.h"

CompactionFiles compaction_files(const std::string& path) {
  CompactionFiles f;
  f.table = final_target(path);
  f.temp = folder_of(f.table) + "t" + base_name(f.table);
  f.scratch = f.table + ".baru";
  return f;
}
