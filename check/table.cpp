/*
 * Runs one table's check on a TableContext. It plans the indexes from the structure and looks for
 * a left-over compaction copy. It then checks the data file, the space index when records vary in
 * length, and the index file. finish turns the gathered result into a verdict. Problems are
 * bounded by options.keep, lasting problems also mark the table as beyond the repair, and an
 * unchecked reason overrides the problem verdict.
 */
#include "check/table.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "check/datafile.h"
#include "check/members.h"
#include "check/structure.h"
#include "check/text.h"
#include "dictionary/database_folder.h"
#include "engine/header.h"
#include "platform/files.h"

TableContext::TableContext(const IFIL& entry, const std::string& dir) : e(entry) {
  // An empty dir leaves the paths relative to the current folder. The file names use at most the
  // first 64 characters of the table name, while the result keeps the full name.
  const std::string base = dir.empty() ? std::string() : dir + "/";
  const std::string name = entry.tblname.substr(0, 64);
  dat_name = name + ".dat";
  idx_name = name + ".idx";
  dat_path = base + dat_name;
  idx_path = base + idx_name;
  r.table = entry.tblname;
}

void TableContext::problem(const std::string& file, uint64_t pos, std::string text) {
  r.problems.add({file, pos, std::move(text)});
}

void TableContext::lasting_problem(const std::string& file, uint64_t pos, std::string text) {
  problem(file, pos, std::move(text));
  r.mendable = false;
}

void TableContext::note(const std::string& file, uint64_t pos, std::string text,
                        std::optional<RefusedKey> refused) {
  r.notes.add({file, pos, std::move(text), std::move(refused)});
}

std::string TableContext::index_label(const IndexPlan& x) const {
  return fmt("index %d (%s)", x.number, x.def->iname.c_str());
}

namespace {

TableCheck finish(TableContext& c) {
  // A reason for not checking outweighs any problems already found, such as a compaction leftover.
  if (!c.r.unchecked.empty()) {
    c.r.verdict = TableVerdict::kUnchecked;
  } else {
    c.r.verdict = c.r.problems.empty() ? TableVerdict::kClean : TableVerdict::kProblems;
  }
  return std::move(c.r);
}

TableCheck run(TableContext& c) {
  if (!plan_indexes(c)) return finish(c);
  // The old data file of a compaction that did not end: the next repair finishes or undoes it.
  const std::string temp = compaction_files(c.dat_path).temp;
  const bool left_over = name_exists(temp);
  if (left_over) {
    c.problem(base_name(temp), 0,
              fmt("sisa compact %s yang terputus: data lama tabel ini; dtapprbl berikutnya "
                  "menyelesaikan atau membatalkan compact itu",
                  c.dat_name.c_str()));
  }
  if (!c.dat.open(c.dat_path)) {
    // errno is saved at once so that later calls cannot change it before the message is built.
    const int error = errno;
    if (error != ENOENT) {
      c.r.unchecked =
          fmt("File %s tidak bisa dibuka: %s", c.dat_name.c_str(), std::strerror(error));
    } else if (name_exists(c.dat_path + ".Z")) {
      // The repair would uncompress it; a check changes nothing.
      c.r.unchecked = fmt("File %s tidak ada, hanya %s.Z (tidak di-uncompress)", c.dat_name.c_str(),
                          c.dat_name.c_str());
    } else {
      c.r.unchecked = fmt("File %s tidak ada", c.dat_name.c_str());
    }
    return finish(c);
  }
  uint8_t flag = 0;
  // The update flag is read only when a leftover exists. A data file still marked as filling holds
  // an unfinished copy, so its records and indexes are skipped.
  if (left_over && c.dat.read(kHdrUpdateFlag, &flag, 1) && flag == kUpdateFilling) {
    c.dat_problem(kHdrUpdateFlag,
                  fmt("salinan compact yang belum selesai, data lengkap ada di %s; rekord dan "
                      "index tidak diperiksa",
                      base_name(temp).c_str()));
    return finish(c);
  }
  if (check_data_file(c)) {
    // The space index is checked only for variable-length files, and before the index file.
    if (c.variable) {
      check_space_index(c);
    }
    check_index_file(c);
  } else {
    c.dat_problem(0, "rekord dan index tidak diperiksa");
  }
  return finish(c);
}

}  // namespace

TableCheck check_table(const IFIL& entry, uint64_t entry_at, const std::string& dir,
                       const CheckOptions& options) {
  TableContext c(entry, dir);
  c.entry_at = entry_at;
  c.options = options;
  c.r.problems.keep = options.keep;
  c.r.notes.keep = options.keep;
  return run(c);
}
