/*
 * RealSteps passes each repair step to the real dictionary, engine, rebuild, compaction and guard
 * functions. Steps name a table by its catalog index, which catalog_entry turns into the
 * dictionary entry the real function needs. real_steps() hands out one shared instance, which
 * windowed_main installs with set_repair_steps.
 */
#include "repair/real_steps.h"

#include <cstddef>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "engine/state.h"
#include "platform/folders.h"
#include "rebuild/rebuild.h"
#include "repair/compact.h"
#include "repair/guard.h"
#include "runtime/runtime.h"

namespace {

IFIL& catalog_entry(int entry) {
  // at() throws std::out_of_range for an index past the catalog; a negative index turns into a
  // huge size_t and also throws.
  return dictionary().catalog.at(static_cast<std::size_t>(entry));
}

}  // namespace

RealSteps& real_steps() {
  // A function-local static, built on first use and kept for the process, so a stored pointer to
  // it stays valid.
  static RealSteps steps;
  return steps;
}

void RealSteps::run_guard() {
  // The folders are named as the run will enter and read them, from the starting folder; one
  // that the system cannot take as written is never touched (the run refuses it).
  const RunContext& ctx = run_context();
  std::vector<std::string> folders;
  // The data folder is taken before the program folder; an empty one is skipped, as is one for
  // which path_refusal gives a reason.
  for (const std::string& folder : {ctx.data_dir, ctx.program_dir}) {
    if (!folder.empty() && path_refusal(folder).empty()) folders.push_back(folder);
  }
  ::run_guard(folders);
}

int16_t RealSteps::pst_restore(int16_t openall) {
  // The :: prefix calls the global function; without it the member of the same name would call
  // itself without end.
  return ::pst_restore(openall);
}

void RealSteps::pst_release() {
  ::pst_release();
}

int RealSteps::catalog_size() {
  // The catalog's size_t count is narrowed to the int that the step interface uses.
  return static_cast<int>(dictionary().catalog.size());
}

std::string RealSteps::table_name(int entry) {
  return catalog_entry(entry).tblname;
}

int RealSteps::DT_FINDFIL(const char* name) {
  return ::DT_FINDFIL(name);
}

void RealSteps::open_control_files() {
  ::open_control_files();
}

void RealSteps::close_control_file(ControlFile file) {
  ::close_control_file(file);
}

int16_t RealSteps::DT_OPNCRTIFIL(int entry) {
  return ::DT_OPNCRTIFIL(catalog_entry(entry));
}

int16_t RealSteps::REBUILD(int entry, int16_t mode) {
  return ::REBUILD(catalog_entry(entry), mode);
}

int16_t RealSteps::OPNSET(int entry) {
  return ::OPNSET(catalog_entry(entry));
}

int16_t RealSteps::CLSISAM() {
  return ::CLSISAM();
}

int16_t RealSteps::INTISAM(int16_t bufs, int16_t fils, int16_t sect) {
  return ::INTISAM(bufs, fils, sect);
}

int RealSteps::file_slots() {
  return engine().slot_count;
}

IsamError RealSteps::isam_error() {
  // The engine's error pair is copied field by field into the step interface's own IsamError.
  const IsamErrorPair& e = ::isam_error();
  return IsamError{e.code, e.file};
}

int16_t RealSteps::compact(const char* path, int entry) {
  return ::compact(path, catalog_entry(entry));
}

int16_t RealSteps::rebuild_refusal(int entry) {
  // The refusal is always asked for with kRebuildAll.
  return ::rebuild_refusal(catalog_entry(entry), kRebuildAll);
}

std::string RealSteps::transfer_failure(int16_t s) {
  return ::transfer_failure(s);
}

std::string RealSteps::compact_failure() {
  return ::compact_failure();
}

Recovery RealSteps::recover_compaction(int entry) {
  // Recovery needs only the table name and the record length from the entry.
  const IFIL& e = catalog_entry(entry);
  return ::recover_compaction(e.tblname, e.reclen);
}
