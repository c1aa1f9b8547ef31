#include "check/pvcheck.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "check/json.h"
#include "check/report.h"
#include "check/structure.h"
#include "check/table.h"
#include "check/text.h"
#include "dictionary/database_folder.h"
#include "dictionary/posting.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "runtime/options.h"
#include "runtime/runtime.h"
#include "runtime/terminal_note.h"

namespace {

// The .LOCK test. A repair locks .LOCK in the folder it was started in, the application's
// programs in the folders they run in: the check looks in the current folder, the data folder
// and the program folder, so that it refuses wherever it was started from. The locks are taken
// through one handle per file and held only while the check runs, so that no repair starts
// under it; .LOCK is never created.
class LockTest {
 public:
  LockTest() = default;
  LockTest(const LockTest&) = delete;
  LockTest& operator=(const LockTest&) = delete;
  ~LockTest() {
    for (const Held& h : held_) close_handle(h.fd);
  }

  // "" when the check may run, else the refusal and the .LOCK that gave it.
  std::string acquire(const std::string& data_dir, const std::string& program_dir) {
    std::vector<std::string> paths = {kLockFileName};
    if (!data_dir.empty()) paths.push_back(data_dir + "/" + kLockFileName);
    if (!program_dir.empty()) paths.push_back(program_dir + "/" + kLockFileName);
    for (const std::string& path : paths) {
      const std::string why = lock(path);
      if (!why.empty()) return fmt("%s (%s)", why.c_str(), path.c_str());
    }
    return "";
  }

 private:
  struct Held {
    std::string path;
    int fd;
  };

  std::string lock(const std::string& path) {
    // A second handle of a file already locked here would be refused by our own lock.
    for (const Held& h : held_) {
      std::error_code ec;
      if (std::filesystem::equivalent(h.path, path, ec)) return "";
    }
    // A user who may only read looks through a handle for reading: a shared lock is refused
    // by the programs' own locks just the same, and keeps them out while the check runs.
    bool shared = false;
    int fd = open_read_write(path);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      fd = open_read_only(path);
      shared = true;
    }
    if (fd < 0) {
      if (errno == ENOENT) return "";  // no program of the application has run there
      return fmt("File .LOCK tidak bisa dibuka: %s", std::strerror(errno));
    }
    held_.push_back({path, fd});
    const auto take = [fd, shared](int64_t start, int64_t length) {
      return shared ? share_range(fd, start, length) : lock_range(fd, start, length);
    };
    const LockResult repair = take(kLockRepairByte, 1);
    if (repair == LockResult::kRefused)
      return "dtapprbl/dtubhver sedang dijalankan di terminal lain";
    if (repair != LockResult::kLocked) return "File .LOCK tidak bisa dikunci";
    const LockResult app = take(kLockApplicationStart, kLockApplicationLength);
    if (app == LockResult::kRefused) return "Program run sedang jalan, harap dimatikan dulu";
    if (app != LockResult::kLocked) return "File .LOCK tidak bisa dikunci";
    return "";
  }

  std::vector<Held> held_;
};

constexpr const char* kUsage =
    "Cara memakai: pvcheck [-q] [--quick] [--stats] [--all] [--strict] [--json] [-d<dir_data>] "
    "[-j<dir_program>] <tabel> ...  atau  pvcheck <option> all";

// A mistake on the command line: named in one line on standard error with the usage, as the
// other programs of the tool set name theirs; nothing is checked.
int usage_error(const std::string& why) {
  std::fprintf(stderr, "pvcheck: %s. %s\n", why.c_str(), kUsage);
  return kCheckIncomplete;
}

void write_help() {
  std::printf("pvcheck %s - memeriksa tabel Pranvel tanpa mengubah satu byte pun\n", PV_VERSION);
  std::printf("%s\n", kUsage);
  std::fputs(
      "\t-q \t \t => hanya baris ringkasan\n"
      "\t--all \t \t => semua baris masalah (tanpa --all paling banyak 20 per tabel)\n"
      "\t--strict \t => kunci duplikat yang ditolak dihitung sebagai masalah\n"
      "\t--quick \t => pemeriksaan cepat: header, jumlah, batas rekord, rantai hapus, akar index\n"
      "\t--stats \t => statistik tiap index: tingkat, node, entri, isi node, panjang kunci\n"
      "\t--json \t \t => laporan sebagai satu dokumen JSON di layar (pvcheck.out tetap teks)\n"
      "\t-d<dir_data>  \t => data dan struktur di direktori ini\n"
      "\t-j<dir_program>  => struktur dari direktori ini\n"
      "\t-h, --help \t => bantuan ini\n"
      "\t-v, --version \t => versi\n"
      "Laporan juga ditulis ke pvcheck.out di direktori kerja. Rekord yang kuncinya ditolak\n"
      "index unik sebagai duplikat (seperti sesudah dtapprbl) adalah catatan, bukan kerusakan.\n"
      "Status keluar: 0 semua tabel bersih; 1 ada kerusakan yang diperbaiki dtapprbl (atau,\n"
      "dengan --strict, kunci duplikat yang ditolak); 2 ada yang tidak bisa diperiksa: file\n"
      "tidak ada atau tidak bisa dibaca, option salah, atau dtapprbl/program aplikasi sedang\n"
      "jalan (.LOCK di direktori kerja, di -d atau di -j).\n",
      stdout);
}
// The run's report: the lines on standard output and in pvcheck.out, or, with --json, the lines
// in pvcheck.out alone and the document on standard output.
class RunReport {
 public:
  RunReport(bool quiet, bool json) : lines_(quiet, !json) {
    if (json) json_.emplace(stdout);
  }

  Report& lines() { return lines_; }

  void begin() {
    if (json_) json_->begin();
  }

  void table(const TableCheck& t, const RepairCommand& repair) {
    lines_.findings(t.table, t.problems, false);
    lines_.findings(t.table, t.notes, true);
    lines_.line(summary_line(t, repair), true);
    for (const std::string& s : t.stats) lines_.line(s, true);
    lines_.flush();
    if (json_) json_->table(t, repair);
  }

  // A run that checks nothing: the line that says why; returns the status.
  int refuse(const std::string& line) {
    lines_.line(line, true);
    lines_.flush();
    if (json_) json_->end(line, 0, 0, 0, kCheckIncomplete);
    return kCheckIncomplete;
  }

  int end(int clean, int damaged, int unchecked) {
    lines_.line(fmt("Hasil pvcheck: %d tabel diperiksa, %d OK, %d bermasalah, %d tidak bisa "
                    "diperiksa",
                    clean + damaged + unchecked, clean, damaged, unchecked),
                true);
    lines_.flush();
    int status = kCheckClean;
    if (unchecked > 0) {
      status = kCheckIncomplete;
    } else if (damaged > 0) {
      status = kCheckProblems;
    }
    if (json_) json_->end("", clean, damaged, unchecked, status);
    return status;
  }

 private:
  Report lines_;
  std::optional<JsonReport> json_;
};

}  // namespace

TableCheck check_catalog_table(size_t c, const std::string& data_dir, const CheckOptions& options,
                               bool strict) {
  IFIL entry = dictionary().catalog.at(c);
  std::vector<std::string> notes;
  TableCheck t;
  t.table = entry.tblname;
  const std::string why = load_structure(entry, &notes);
  if (!why.empty()) {
    t.verdict = TableVerdict::kUnchecked;
    t.unchecked = why;
    return t;
  }
  t = check_table(entry, ifil_image_position(c), data_dir, options);
  // What the structure file says against the dictionary comes first among the notes: no
  // repair changes either file, so it is no damage, not even with --strict.
  for (auto n = notes.rbegin(); n != notes.rend(); ++n) {
    t.notes.add_first(CheckProblem{entry.tblname + ".str", 0, *n});
    ++t.structure_notes;
  }
  if (strict && t.verdict == TableVerdict::kClean && t.notes.count > t.structure_notes) {
    t.verdict = TableVerdict::kProblems;
  }
  return t;
}

int pvcheck_run(int argc, const char* const argv[]) {
  RunContext& ctx = run_context();
  ctx.program_name = "pvcheck";
  ctx.unattended = 1;
  ctx.data_dir.clear();
  ctx.program_dir.clear();
  enum Option {
    kQuietOpt,
    kDataOpt,
    kProgramOpt,
    kHelpOpt,
    kVersionOpt,
    kAllOpt,
    kStrictOpt,
    kQuickOpt,
    kStatsOpt,
    kJsonOpt
  };
  static constexpr OptionDef kOptions[] = {
      {kQuietOpt, 'q'},        {kDataOpt, 'd', "", true}, {kProgramOpt, 'j', "", true},
      {kHelpOpt, 'h', "help"}, {kVersionOpt, 'v'},        {kVersionOpt, 0, "version"},
      {kAllOpt, 0, "all"},     {kStrictOpt, 0, "strict"}, {kQuickOpt, 0, "quick"},
      {kStatsOpt, 0, "stats"}, {kJsonOpt, 0, "json"},
  };
  // Options stand before or after the tables, as the user thinks of them.
  const ParsedCommandLine cl =
      parse_command_line(argc, argv, kOptions, OptionPlacement::kAnywhere, true);
  if (cl.has(kHelpOpt)) {
    write_help();
    return 0;
  }
  if (cl.has(kVersionOpt)) {
    std::printf("%s\n", version_line("pvcheck").c_str());
    return 0;
  }
  if (!cl.mistake.empty()) return usage_error(cl.mistake);
  const bool quiet = cl.has(kQuietOpt);
  const bool all_lines = cl.has(kAllOpt);
  const bool strict = cl.has(kStrictOpt);
  CheckOptions options;
  options.quick = cl.has(kQuickOpt);
  options.stats = cl.has(kStatsOpt);
  ctx.data_dir = cl.value(kDataOpt);
  ctx.program_dir = cl.value(kProgramOpt);
  if (ctx.data_dir.size() > kDataDirMax) {
    return usage_error(fmt("Nama direktori data max %zu karakter", kDataDirMax));
  }
  if (ctx.program_dir.size() > kProgramDirMax)
    return usage_error(fmt("Nama direktori max %zu karakter", kProgramDirMax));
  const std::vector<std::string>& tables = cl.operands;
  if (tables.empty()) return usage_error("tidak ada tabel yang disebut");

  // On a terminal, how far the check of a table has come shows on standard error.
  show_progress_on_terminal();
  const bool json = cl.has(kJsonOpt);
  // The document alone on standard output: what the loaders below print goes to standard error.
  if (json) set_console_stream(stderr);
  RunReport report(quiet, json);
  report.begin();
  // A user who may only read checks all the same: the report reaches standard output alone.
  if (!report.lines().open()) {
    std::fprintf(stderr, "pvcheck: %s tidak ditulis: %s; laporan hanya di layar\n",
                 kCheckReportFile, std::strerror(errno));
  }
  // A folder that the system cannot take as written is not read at all.
  for (const auto& [dir, what] :
       {std::pair{&ctx.data_dir, "data"}, std::pair{&ctx.program_dir, "program"}}) {
    if (const std::string why = path_refusal(*dir); !why.empty()) {
      return report.refuse(
          fmt("pvcheck: Tidak bisa memakai direktori %s %s: %s; tidak ada tabel "
              "yang diperiksa",
              what, dir->c_str(), why.c_str()));
    }
  }
  LockTest locks;
  const std::string refusal = locks.acquire(ctx.data_dir, ctx.program_dir);
  if (!refusal.empty()) {
    return report.refuse("pvcheck: " + refusal + "; tidak ada tabel yang diperiksa");
  }

  const std::string posting = posting_path();
  FILE* f = std::fopen(posting.c_str(), "rb");
  if (f == nullptr) {
    return report.refuse(
        fmt("pvcheck: Tidak bisa membuka %s: %s", posting.c_str(), std::strerror(errno)));
  }
  const int16_t loaded = pst_load(f, posting);
  std::fclose(f);
  std::fflush(stdout);
  if (loaded != 0) {
    return report.refuse(fmt("pvcheck: File %s rusak", posting.c_str()));
  }

  // The tables asked for, in order; an unknown name cannot be checked.
  std::vector<std::vector<IFIL>::size_type> chosen;
  std::vector<std::string> unknown;
  std::vector<IFIL>& catalog = dictionary().catalog;
  for (const std::string& table : tables) {
    if (table == "all" || table == "ALL") {
      for (size_t c = 0; c < catalog.size(); ++c) chosen.push_back(c);
      continue;
    }
    const int16_t c = DT_FINDFIL(table.c_str());
    if (c < 0) {
      unknown.push_back(table);
    } else {
      chosen.push_back(static_cast<size_t>(c));
    }
  }

  int clean = 0, damaged = 0, unchecked = 0;
  for (const std::string& name : unknown) {
    TableCheck t;
    t.table = name;
    t.verdict = TableVerdict::kUnchecked;
    t.unchecked = "tabel tidak ada di " + posting;
    report.table(t, {});
    ++unchecked;
  }
  options.keep = all_lines ? std::numeric_limits<size_t>::max() : kShownPerTable;
  for (size_t c : chosen) {
    const TableCheck t = check_catalog_table(c, ctx.data_dir, options, strict);
    report.table(t, repair_command(t.table, ctx.data_dir, ctx.program_dir));
    switch (t.verdict) {
      case TableVerdict::kClean:
        ++clean;
        break;
      case TableVerdict::kProblems:
        ++damaged;
        break;
      case TableVerdict::kUnchecked:
        ++unchecked;
        break;
    }
  }
  pst_release();
  return report.end(clean, damaged, unchecked);
}
