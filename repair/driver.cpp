#include "repair/driver.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "repair/backup.h"
#include "repair/compact.h"
#include "repair/steps.h"
#include "runtime/runtime.h"
#include "runtime/strformat.h"

namespace {

RepairSteps* g_steps = nullptr;
DriverSettings g_settings;
bool g_last_run_complete = false;
bool g_last_log_failed = false;

std::time_t real_clock() {
  return std::time(nullptr);
}
DriverClock g_clock = real_clock;

// Writes to the run's log, when it is open.
void log_text(const std::string& text) {
  if (FILE* log = run_context().log; log != nullptr) std::fputs(text.c_str(), log);
}

// A report of the run on standard output, on a line of its own on the console.
void out_text(const std::string& text) {
  console_report(text);
}

// A line of the run: in the window, or, in the console program, a line of its own on
// standard output.
void show(const std::string& text) {
  if (run_context().windowed) {
    show_line(text.c_str());
  } else {
    console_line(text.c_str());
  }
}

void write_help() {
  out_text(strformat("run %s\n", g_settings.version.c_str()));
  out_text("Cara memakai: dtapprbl <option> <option>\n");
  out_text("\t-j<dir_program>  => Jalankan struktur dan frm dari direktori ini\n");
  out_text("\t-c \t \t => mampatkan data dan index \n");
  out_text("\t-f \t \t => paksa rebuild data\n");
  out_text("\t-e \t \t => hapus file sementara sesudahnya\n");
}

// The folder a data directory names: a path with a root as it stands, any other below the
// current directory. On Windows a drive (c:\data) or a leading backslash is such a root.
std::string data_folder(const std::string& dir) {
  return std::filesystem::path(dir).has_root_path() ? dir : "./" + dir;
}

// The report that refuses a data or program folder that this system cannot take as written;
// empty when it can take both.
std::string refused_folder(const RunContext& ctx) {
  if (const std::string why = path_refusal(ctx.data_dir); !why.empty()) {
    return strformat("Tidak bisa masuk ke direktori data %s: %s", ctx.data_dir.c_str(),
                     why.c_str());
  }
  if (const std::string why = path_refusal(ctx.program_dir); !why.empty()) {
    return strformat("Tidak bisa memakai direktori program %s: %s", ctx.program_dir.c_str(),
                     why.c_str());
  }
  return "";
}

// Applies one option (an argument that starts with "-" and has at least two characters).
void apply_option(const char* program, const char* arg) {
  RunContext& ctx = run_context();
  const char* value = arg + 2;
  switch (std::tolower(static_cast<unsigned char>(arg[1]))) {
    case 'c':
      g_settings.compact = 1;
      break;
    case 'f':
      g_settings.force = 1;
      break;
    case 'd':
      if (std::strlen(value) > kDataDirMax) {
        const std::string text = strformat("Nama direktori data max %zu karakter\n", kDataDirMax);
        out_text(text);
        end_run_on_failure(1, text);
      }
      ctx.data_dir = value;
      break;
    case 'j':
      if (std::strlen(value) > kProgramDirMax) {
        const std::string text = strformat("Nama direktori max %zu karakter\n", kProgramDirMax);
        out_text(text);
        end_run_on_failure(1, text);
      }
      ctx.program_dir = value;
      break;
    case 'h':
      write_help();
      end_process(1);
    case 'v':
      out_text(strformat("%s: Versi: %s\n", program, g_settings.version.c_str()));
      end_process(0);
    default:
      break;
  }
}

// The state of one run while it walks the tables.
struct Run {
  explicit Run(RepairSteps& s) : steps(s) {}
  RepairSteps& steps;
  int status = 0;            // the last rebuild, reopen, re-initialisation or directory change
  bool complete = true;      // every table asked for was rebuilt and reopened
  bool engine_ready = true;  // false after a failed re-initialisation
  int files = -1;            // the number of files the run's engine was initialised with
  std::set<int> repaired;    // the catalog entries this run has dealt with
  std::optional<RunBackup> backup;  // the copies of the tables, with --backup
  int intact = 0;                   // --damaged-only: the tables found clean and left alone
  std::vector<std::string> checked_repaired;  // and the others, in order
};

void report_isam_close_failure(RepairSteps& steps) {
  IsamError e = steps.isam_error();
  out_text(strformat("\n\nCould not close isam. Error codes %d %d", e.code, e.file));
}

void report_rebuild_failure(const std::string& name, int16_t s, bool forced) {
  const char* table = name.c_str();
  std::string window;
  std::string log;
  if (s == 12) {
    window = strformat(forced ? "File %s.dat tidak ada" : "File %s.dat tidak ada\n", table);
    log = strformat("File %s.dat tidak ada\n", table);
  } else if (s == 301) {
    window = strformat("File %s.dat sedang dipakai oleh pemakai lain", table);
    log = strformat("File %s.dat sedang dipakai oleh pemakai lain \n", table);
  } else {
    window = strformat("Re-Build %s gagal error=%d", table, s);
    log = strformat(forced ? "REBUILD %s gagal error=%d\n" : "Re-Build %s gagal error=%d\n", table,
                    s);
  }
  show(window);
  log_text(log);
}

// A report that must be seen in the window, on standard output and in the log.
void report_everywhere(const std::string& text) {
  show(text);
  if (run_context().windowed) out_text(text + "\n");
  log_text("\n" + text);
}

// A table that this run leaves as it was, or only partly repaired: the line names the table,
// what did not happen to it and why, in the window, on standard output and in the log.
void report_not_done(Run& run, const std::string& name, const char* what, const std::string& why) {
  report_everywhere(strformat("Tabel %s tidak %s: %s", name.c_str(), what, why.c_str()));
  run.complete = false;
}

// A rebuild that failed on a read or write of a file says which file and why, on a line of its
// own after the failure's own report.
void report_rebuild_failure_reason(Run& run, const std::string& name, int16_t s) {
  const std::string why = run.steps.transfer_failure(s);
  if (!why.empty()) report_not_done(run, name, "direbuild", why);
}

// Whether the dictionary has a table of exactly that name.
bool is_dictionary_table(RepairSteps& steps, const std::string& name) {
  for (int entry = 0; entry < steps.catalog_size(); ++entry) {
    if (steps.table_name(entry) == name) return true;
  }
  return false;
}

// Brings the ISAM layer back to the run's configuration after an earlier failure; false (with
// the report) when it stays uninitialised.
bool reinitialise(Run& run) {
  int16_t e = run.steps.INTISAM(kRunNodeBuffers, static_cast<int16_t>(run.files), kRunSectors);
  run.status = e;
  run.engine_ready = (e == 0);
  if (e != 0) {
    out_text(strformat("\npvindex: Kesalahan %d pada saat INTISAM sesudah compact\n", e));
  }
  return run.engine_ready;
}

// Copies the table's files that the repair may change: its data file, its index file, and the
// data file under the temporary name of a compaction that did not end (unless that name is
// another table's). False, reported, when a copy failed: the table is then left as it is.
bool backup_step(Run& run, const std::string& name) {
  std::vector<std::string> files{name + ".dat", name + ".idx"};
  if (!is_dictionary_table(run.steps, "t" + name)) {
    files.push_back(compaction_files(name + ".dat").temp);
  }
  const TableBackup copies = run.backup->copy(files);
  if (!copies.failure.empty()) {
    run.status = -1;
    report_not_done(run, name, "diperbaiki", copies.failure);
    return false;
  }
  if (!copies.copied.empty()) {
    std::string names;
    for (const std::string& copied : copies.copied) names += (names.empty() ? "" : ", ") + copied;
    const std::string text = "Salinan cadangan " + names + " di " + run.backup->folder();
    show(text);
    log_text("\n" + text);
  }
  return true;
}

// Compacts the table's data file with the ISAM layer released; false when the table is to be
// skipped.
bool compaction_step(Run& run, int entry, const std::string& name) {
  RepairSteps& steps = run.steps;
  // The temporary name of the data file is taken by another table's data file.
  if (is_dictionary_table(steps, "t" + name)) {
    report_everywhere(strformat("File %s.dat tidak dimampatkan, nama t%s.dat dipakai tabel lain",
                                name.c_str(), name.c_str()));
    run.complete = false;
    return true;
  }
  // A table whose rebuild cannot follow keeps its data file: a compacted file is unusable
  // until its indexes are rebuilt.
  if (const int16_t s = steps.rebuild_refusal(entry); s != 0) {
    run.status = s;
    report_rebuild_failure(name, s, false);
    run.complete = false;
    return false;
  }
  if (run.files < 0) run.files = steps.file_slots() - kEngineExtraSlots;
  const std::string path = name + ".dat";
  const int fd = open_read_write(path);
  if (fd < 0) {
    const int error = errno;
    show(strformat("File %s tidak ada", path.c_str()));
    report_not_done(run, name, "dimampatkan", path + ": " + system_error_text(error));
    return false;
  }
  close_handle(fd);
  if (steps.CLSISAM() != 0) report_isam_close_failure(steps);
  log_text(strformat("\nMerebuild data %s\n", name.c_str()));
  const int16_t v = steps.compact(path.c_str(), entry);
  if (v != 0) out_text(strformat("File %s.dat tidak direbuild, kesalahan %d\n", name.c_str(), v));
  if (const std::string why = steps.compact_failure(); v != 0 || !why.empty()) {
    report_not_done(run, name, "dimampatkan", why.empty() ? strformat("kesalahan %d", v) : why);
  }
  // The engine is released after every outcome of compact but one; this releases that one.
  steps.CLSISAM();
  if (!reinitialise(run)) {
    report_not_done(run, name, "direbuild",
                    strformat("INTISAM sesudah compact gagal, kesalahan %d", run.status));
    return false;
  }
  if (v != 0) return false;
  // A compaction that did not end leaves both files; the next run finishes or undoes it.
  if (compaction_left_over(name)) {
    report_not_done(run, name, "direbuild", "compact belum selesai, diulang pada run berikutnya");
    return false;
  }
  return true;
}

void process_entry(Run& run, int entry) {
  // A table named twice, or named beside "all", is repaired once.
  if (!run.repaired.insert(entry).second) return;
  RepairSteps& steps = run.steps;
  const DriverSettings& settings = g_settings;
  std::string name = steps.table_name(entry);
  // A control file is closed just before its own table, so that the table can be rebuilt.
  if (name.starts_with("sts")) steps.close_control_file(ControlFile::kSts);
  if (name.starts_with("msg")) steps.close_control_file(ControlFile::kMsg);
  if (name.starts_with("usr")) steps.close_control_file(ControlFile::kUsr);

  // The check reads the table as the run found it, before anything of the run touches it; a
  // clean table is not touched at all. The line of a table's finding comes before its repair.
  if (settings.damaged_only != nullptr) {
    const TableFinding f = settings.damaged_only(entry);
    std::string text;
    switch (f.state) {
      case TableFinding::State::kClean:
        text = "Tabel " + name + " utuh, tidak diperbaiki";
        break;
      case TableFinding::State::kDamaged:
        text = "Tabel " + name + " rusak, diperbaiki: " + f.why;
        break;
      case TableFinding::State::kNotChecked:
        text = "Tabel " + name + " tidak bisa diperiksa, diperbaiki: " + f.why;
        break;
    }
    show("");
    show(text);
    log_text("\n\n" + text);
    if (f.state == TableFinding::State::kClean) {
      ++run.intact;
      return;
    }
    run.checked_repaired.push_back(name);
  }

  steps.DT_OPNCRTIFIL(entry);
  show("");
  show(strformat("Sedang me-rebuild %s ...", name.c_str()));
  log_text(strformat("\n\nSedang me-rebuild %s ...", name.c_str()));

  if (run.backup && !backup_step(run, name)) return;
  // What an interrupted compaction left is finished or undone before anything else touches
  // the table; files it cannot have left are not touched at all.
  bool finished = false;
  if (!is_dictionary_table(steps, "t" + name)) {
    const Recovery r = steps.recover_compaction(entry);
    if (r.outcome == LeftOver::kUnclear) {
      report_everywhere(r.report);
      run.complete = false;
      return;
    }
    if (r.outcome != LeftOver::kNone) report_everywhere(r.report);
    // The compaction that the recovery has just finished is this run's: the table goes on to
    // its rebuild, which its compacted mark waits for.
    finished = r.outcome == LeftOver::kFinished;
  }
  // A table is never handed to the rebuild on an engine that a failed re-initialisation left
  // released.
  if (!run.engine_ready && !reinitialise(run)) {
    report_not_done(run, name, "direbuild",
                    strformat("INTISAM sesudah compact gagal, kesalahan %d", run.status));
    return;
  }
  if (settings.force) {
    int16_t s = steps.REBUILD(entry, 1);
    run.status = s;
    if (s != 0) {
      report_rebuild_failure(name, s, true);
      report_rebuild_failure_reason(run, name, s);
      run.complete = false;
      return;
    }
  }
  if (settings.compact && !finished && !compaction_step(run, entry, name)) {
    run.complete = false;
    return;
  }
  int16_t s = steps.REBUILD(entry, 0);
  run.status = s;
  if (s != 0) {
    report_rebuild_failure(name, s, false);
    report_rebuild_failure_reason(run, name, s);
    run.complete = false;
    return;
  }
  s = steps.OPNSET(entry);
  run.status = s;
  if (s != 0) {
    std::string text = strformat("Gagal membuka file %s sesudah di rebuild", name.c_str());
    status_message(text.c_str());
    log_text(text);
    run.complete = false;
  }
}

void process_arguments(Run& run, int first, int argc, const char* const argv[]) {
  RepairSteps& steps = run.steps;
  for (int j = first; j < argc; ++j) {
    const char* arg = argv[j];
    if (std::strcmp(arg, "ALL") == 0 || std::strcmp(arg, "all") == 0) {
      for (int entry = 0; entry < steps.catalog_size(); ++entry) process_entry(run, entry);
      continue;
    }
    int entry = steps.DT_FINDFIL(arg);
    if (entry == -1) {
      out_text(strformat("\n%cFile %s tidak ada, diabaikan\n", 13, arg));
      run.complete = false;
      continue;
    }
    process_entry(run, entry);
  }
}

}  // namespace

void set_repair_steps(RepairSteps* steps) {
  g_steps = steps;
}
RepairSteps* repair_steps() {
  return g_steps;
}

DriverSettings& driver_settings() {
  return g_settings;
}
void reset_driver_settings() {
  g_settings = DriverSettings{};
  g_last_run_complete = false;
  g_last_log_failed = false;
}

bool last_run_repaired_every_table() {
  return g_last_run_complete;
}

bool last_run_log_failed() {
  return g_last_log_failed;
}

void set_driver_clock(DriverClock clock) {
  g_clock = clock != nullptr ? clock : real_clock;
}

std::string date_text(std::time_t when) {
  const char* text = std::ctime(&when);
  if (text == nullptr || std::strlen(text) < 16) return std::string();
  return std::string(text, 16);
}

int dtapprbl_run(int argc, const char* const argv[]) {
  RunContext& ctx = run_context();
  g_last_run_complete = false;
  g_last_log_failed = false;
  ctx.program_name = "dtapprbl";
  ctx.unattended = 1;
  if (std::getenv("TEMP") == nullptr) make_folders(to_local_path("c:\\pvtemp"));
  ctx.program_dir.clear();
  ctx.data_dir.clear();
  g_settings.version = PV_VERSION;
  const char* version = g_settings.version.c_str();
  const char* program = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";

  int first = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || std::strlen(arg) < 2) {
      first = i;
      break;
    }
    apply_option(program, arg);
  }
  if (first >= argc) {
    out_text(
        strformat("Usage: %s -f -c -h <file_name> <file_name>  or  %s all\n", program, program));
    end_process(kExitFailure);
  }
  RepairSteps* steps = g_steps;
  if (steps == nullptr) {
    out_text("dtapprbl: no repair steps are set\n");
    end_process(kExitFailure);
  }
  if (g_settings.guard_done == 0) {
    g_settings.guard_done = 1;
    steps->run_guard();
  }
  std::string start_line = format_message("%s: versi: %s", program, version);
  show(start_line);

  FILE* log = std::fopen("pvindex.out", "w+");
  if (log == nullptr) {
    const std::string text = "Tidak bisa membuka file pvindex.out\n";
    out_text(text);
    end_run_on_failure(kExitFailure, text);
  }
  ctx.log = log;
  log_text(strformat("pvindex versi %s", version));
  std::string date = date_text(g_clock());
  show(date);
  log_text(strformat("\nMulai: %s", date.c_str()));

  // A folder that the system cannot take as written is not read at all: the run refuses it as
  // it refuses a data folder that it cannot enter.
  std::string unreachable = refused_folder(ctx);
  if (unreachable.empty() && steps->pst_restore(0) != 0) {
    end_run_on_failure(kExitFailure, last_error_message());
  }

  Run run(*steps);
  // Taken from the current folder before the run enters its data folder.
  if (!g_settings.backup_dir.empty()) run.backup.emplace(g_settings.backup_dir, g_clock());
  bool entered = false;
  std::optional<SavedFolder> start;
  if (unreachable.empty() && !ctx.data_dir.empty()) {
    start.emplace();
    entered = enter_folder(data_folder(ctx.data_dir));
    const int error = errno;
    if (!entered) {
      unreachable = strformat("Tidak bisa masuk ke direktori data %s: %s", ctx.data_dir.c_str(),
                              system_error_text(error).c_str());
    }
  }
  if (!unreachable.empty()) {
    // Nothing of this run may touch the tables of another directory.
    run.status = -1;
    show(unreachable);
    if (ctx.windowed) out_text(unreachable + "\n");
    log_text("\n" + unreachable);
  }
  // Inside the data directory its files are those of the current directory: the table
  // structures are read there too, not from the data directory's own name below it.
  const std::string data_dir = ctx.data_dir;
  // assign, not = ".": GCC 12 at -O3 warns falsely (restrict) on the assignment of a literal.
  if (entered) ctx.data_dir.assign(1, '.');
  if (!unreachable.empty()) {
    run.complete = false;
  } else {
    steps->open_control_files();
    process_arguments(run, first, argc, argv);
    if (g_settings.damaged_only != nullptr) {
      std::string names;
      for (const std::string& name : run.checked_repaired) names += " " + name;
      const std::string text = strformat(
          "Hanya yang rusak: %d tabel utuh tidak disentuh, %zu tabel masuk perbaikan%s", run.intact,
          run.checked_repaired.size(), names.empty() ? "" : (":" + names).c_str());
      show("");
      show(text);
      log_text("\n\n" + text);
    }
  }

  if (steps->CLSISAM() != 0) report_isam_close_failure(*steps);
  date = date_text(g_clock());
  show(date);
  log_text("\n\n");
  log_text(strformat("\nSelesai: %s\n", date.c_str()));
  // A log that did not reach the disk whole is a failure of the run, whatever the tables did.
  errno = 0;
  bool written = std::fflush(log) == 0;
  int error = errno;
  written = !std::ferror(log) && written;
  if (std::fclose(log) != 0) {
    written = false;
    if (error == 0) error = errno;
  }
  ctx.log = nullptr;
  if (!written) {
    g_last_log_failed = true;
    const std::string text =
        strformat("pvindex.out tidak bisa ditulis: %s",
                  error != 0 ? system_error_text(error).c_str() : "kesalahan tulis");
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    if (ctx.windowed) show(text);
  }
  steps->pst_release();
  ctx.data_dir = data_dir;
  if (entered) run.status = start->restore() ? 0 : -1;
  show("\nHasil pvindex juga disimpan di file pvindex.out\n");
  g_last_run_complete = run.complete;
  return run.status;
}
