#include "check/pvcheck.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/report.h"
#include "check/structure.h"
#include "check/table.h"
#include "check/text.h"
#include "dictionary/posting.h"
#include "platform/filehandle.h"
#include "platform/locks.h"
#include "repair/guard.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kVersion = "V15.05.28";
constexpr size_t kDataDirMax = 31;
constexpr size_t kProgramDirMax = 20;

// The .LOCK test: the locks of a running repair or application program refuse the check.
// The locks are taken through one handle and held only while the check runs, so that no
// repair starts under it; .LOCK is never created.
class LockTest {
 public:
  ~LockTest() {
    if (fd_ >= 0) close_handle(fd_);
  }
  // "" when the check may run, else the refusal.
  std::string acquire() {
    fd_ = open_read_write(".LOCK");
    if (fd_ < 0) {
      if (errno == ENOENT) return "";  // no program of the application has run here
      return fmt("File .LOCK tidak bisa dibuka: %s", std::strerror(errno));
    }
    const LockResult repair = lock_range(fd_, kLockRepairByte, 1);
    if (repair == LockResult::kRefused)
      return "dtapprbl/dtubhver sedang dijalankan di terminal lain";
    if (repair != LockResult::kLocked) return "File .LOCK tidak bisa dikunci";
    const LockResult app = lock_range(fd_, kLockApplicationStart, kLockApplicationLength);
    if (app == LockResult::kRefused) return "Program run sedang jalan, harap dimatikan dulu";
    if (app != LockResult::kLocked) return "File .LOCK tidak bisa dikunci";
    return "";
  }

 private:
  int fd_ = -1;
};

constexpr const char* kUsage = "pvcheck [-q] [-d<dir_data>] [-j<dir_program>] <tabel> ... | all";

void write_help() {
  std::printf("pvcheck %s - memeriksa tabel Pranvel tanpa mengubah satu byte pun\n", kVersion);
  std::fputs(
      "Cara memakai: pvcheck <option> <tabel> <tabel> ...  atau  pvcheck <option> all\n"
      "\t-q \t \t => hanya baris ringkasan\n"
      "\t--quick \t => pemeriksaan cepat: header, jumlah, batas rekord, rantai hapus, akar index\n"
      "\t--stats \t => statistik tiap index: tingkat, node, entri, isi node, panjang kunci\n"
      "\t-d<dir_data>  \t => data dan struktur di direktori ini\n"
      "\t-j<dir_program>  => struktur dari direktori ini\n"
      "\t-h, --help \t => bantuan ini\n"
      "\t-v, --version \t => versi\n"
      "Laporan juga ditulis ke pvcheck.out di direktori kerja.\n"
      "Status keluar: 0 semua tabel bersih; 1 ada masalah; 2 ada yang tidak bisa diperiksa\n"
      "(juga option salah, atau dtapprbl/program aplikasi sedang jalan).\n",
      stdout);
}
}  // namespace

int pvcheck_run(int argc, const char* const argv[]) {
  const char* program = argc > 0 ? argv[0] : "pvcheck";
  RunContext& ctx = run_context();
  ctx.program_name = "pvcheck";
  ctx.unattended = 1;
  ctx.data_dir.clear();
  ctx.program_dir.clear();
  bool quiet = false;
  CheckOptions options;
  int first = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      write_help();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("pvcheck: Versi: %s\n", kVersion);
      return 0;
    }
  }
  for (; first < argc; ++first) {
    const char* a = argv[first];
    if (a[0] != '-' || std::strlen(a) < 2) break;
    if (std::strcmp(a, "--quick") == 0) {
      options.quick = true;
      continue;
    }
    if (std::strcmp(a, "--stats") == 0) {
      options.stats = true;
      continue;
    }
    const char* value = a + 2;
    switch (std::tolower(static_cast<unsigned char>(a[1]))) {
      case 'q':
        quiet = true;
        break;
      case 'd':
        if (std::strlen(value) > kDataDirMax) {
          std::printf("Nama direktori data max %zu karakter\n", kDataDirMax);
          return kCheckIncomplete;
        }
        ctx.data_dir = value;
        break;
      case 'j':
        if (std::strlen(value) > kProgramDirMax) {
          std::fputs("Nama direktori max 20 karakter\n", stdout);
          return kCheckIncomplete;
        }
        ctx.program_dir = value;
        break;
      case 'h':
        write_help();
        return 0;
      case 'v':
        std::printf("%s: Versi: %s\n", program, kVersion);
        return 0;
      default:
        std::fprintf(stderr, "pvcheck: option %s tidak dikenal. Cara memakai: %s\n", a, kUsage);
        return kCheckIncomplete;
    }
  }
  if (first >= argc) {
    std::printf("Usage: %s [-q] [-d<dir>] [-j<dir>] <file_name> <file_name>  or  %s all\n", program,
                program);
    return kCheckIncomplete;
  }

  Report report(quiet);
  if (!report.open()) {
    std::printf("Tidak bisa membuka file %s: %s\n", kCheckReportFile, std::strerror(errno));
    return kCheckIncomplete;
  }
  LockTest locks;
  const std::string refusal = locks.acquire();
  if (!refusal.empty()) {
    report.line("pvcheck: " + refusal + "; tidak ada tabel yang diperiksa", true);
    report.flush();
    return kCheckIncomplete;
  }

  const std::string posting = posting_path();
  FILE* f = std::fopen(posting.c_str(), "rb");
  if (f == nullptr) {
    report.line(fmt("pvcheck: Tidak bisa membuka %s: %s", posting.c_str(), std::strerror(errno)),
                true);
    report.flush();
    return kCheckIncomplete;
  }
  const int16_t loaded = pst_load(f, posting);
  std::fclose(f);
  std::fflush(stdout);
  if (loaded != 0) {
    report.line(fmt("pvcheck: File %s rusak", posting.c_str()), true);
    report.flush();
    return kCheckIncomplete;
  }

  // The tables asked for, in order; an unknown name cannot be checked.
  std::vector<std::vector<IFIL>::size_type> chosen;
  std::vector<std::string> unknown;
  std::vector<IFIL>& catalog = dictionary().catalog;
  for (int j = first; j < argc; ++j) {
    if (std::strcmp(argv[j], "all") == 0 || std::strcmp(argv[j], "ALL") == 0) {
      for (size_t c = 0; c < catalog.size(); ++c) chosen.push_back(c);
      continue;
    }
    const int16_t c = DT_FINDFIL(argv[j]);
    if (c < 0) {
      unknown.push_back(argv[j]);
    } else {
      chosen.push_back(static_cast<size_t>(c));
    }
  }

  int clean = 0, damaged = 0, unchecked = 0;
  for (const std::string& name : unknown) {
    report.line(
        fmt("%s: tidak bisa diperiksa: tabel tidak ada di %s", name.c_str(), posting.c_str()),
        true);
    ++unchecked;
  }
  for (size_t c : chosen) {
    IFIL entry = catalog[c];
    std::vector<std::string> notes;
    TableCheck t;
    t.table = entry.tblname;
    const std::string why = load_structure(entry, &notes);
    if (!why.empty()) {
      t.verdict = TableVerdict::kUnchecked;
      t.unchecked = why;
    } else {
      t = check_table(entry, ctx.data_dir, options);
      for (const std::string& n : notes) {
        t.problems.insert(t.problems.begin(), CheckProblem{entry.tblname + ".str", 0, n});
        if (t.verdict == TableVerdict::kClean) t.verdict = TableVerdict::kProblems;
      }
    }
    for (const CheckProblem& p : t.problems) report.line(problem_line(t.table, p));
    report.line(summary_line(t), true);
    for (const std::string& s : t.stats) report.line(s, true);
    report.flush();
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
  report.line(fmt("Hasil pvcheck: %d tabel diperiksa, %d OK, %d bermasalah, %d tidak bisa "
                  "diperiksa",
                  clean + damaged + unchecked, clean, damaged, unchecked),
              true);
  report.flush();
  if (unchecked > 0) return kCheckIncomplete;
  return damaged > 0 ? kCheckProblems : kCheckClean;
}
