// dtapprbl: the repair driver as a console program, for servers and scripts. The windowed
// flag stays clear, so every report takes its console form on standard output, and nothing
// waits for a key. Exit status 0 when every table named was rebuilt and reopened, 4 when any
// was not, 5 when pvindex.out could not be written whole; the driver's own ends of the process
// keep their codes. The program sits above the repair and the check: with --damaged-only it
// hands the driver the check of pvcheck, which the driver knows only as its hook.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check/pvcheck.h"
#include "check/report.h"
#include "engine/nodecache.h"
#include "platform/system.h"
#include "repair/driver.h"
#include "repair/real_steps.h"
#include "runtime/options.h"
#include "runtime/runtime.h"
#include "runtime/terminal_note.h"

namespace {

// A table asked for that was not rebuilt and reopened.
constexpr int kExitNotRepaired = 4;
// The run's log did not reach the disk whole.
constexpr int kExitLogNotWritten = 5;
// A long option that the program does not know, or one without a value that it takes.
constexpr int kExitUsage = 64;

constexpr const char* kUsage =
    "dtapprbl [-c] [-f] [-d<dir_data>] [-j<dir_program>] [--memory=UKURAN] "
    "[--backup=DIREKTORI] [--damaged-only] <tabel> ...  atau  dtapprbl [option] all";

constexpr const char* kHelp =
    "dtapprbl " PV_VERSION
    " - memperbaiki tabel Pranvel: header dan rantai rekord kosong file data,\n"
    "lalu semua index dibangun ulang dari rekordnya, dan tabel dibuka untuk membuktikannya.\n"
    "\n"
    "Cara memakai: dtapprbl [option] <tabel> <tabel> ...  atau  dtapprbl [option] all\n"
    "\n"
    "  -c               mampatkan file data (rekord kosong dibuang) sebelum rebuild\n"
    "  -f               paksa perbaikan file data dulu, lalu rebuild biasa\n"
    "  -d<dir_data>     data, posting.str dan struktur di direktori ini (paling panjang 31\n"
    "                   karakter; path relatif dihitung dari direktori kerja)\n"
    "  -j<dir_program>  posting.str dan struktur dari direktori ini bila tanpa -d (paling\n"
    "                   panjang 20 karakter)\n"
    "  -h               teks bantuan singkat (status 1)\n"
    "  --memory=UKURAN  memori untuk index yang sedang dibuat, misalnya 256M atau 2G (bawaan:\n"
    "                   seperempat memori komputer, paling banyak 1G); lebih sedikit\n"
    "                   memperlambat tabel besar, hasilnya tetap sama\n"
    "  --backup=DIREKTORI\n"
    "                   sebelum tabel diubah, file data dan index-nya disalin ke direktori\n"
    "                   baru DIREKTORI/<tanggal>-<jam> (DIREKTORI dibuat bila belum ada; path\n"
    "                   relatif dihitung dari direktori kerja); bila salinan gagal, tabel itu\n"
    "                   tidak disentuh\n"
    "  --damaged-only   tiap tabel diperiksa dulu seperti pvcheck memeriksanya; tabel yang\n"
    "                   utuh tidak disentuh sama sekali, hanya yang rusak (atau yang tidak\n"
    "                   bisa diperiksa) diperbaiki, dengan -c, -f dan --backup untuk tabel\n"
    "                   itu saja; pvindex.out mencatat tabel mana yang diperbaiki dan kenapa\n"
    "  -v               versi\n"
    "  --help           bantuan ini\n"
    "  --version        versi\n"
    "\n"
    "File: pvindex.out (catatan run) dan .LOCK, .LOCK_SHM (penjaga) di direktori kerja;\n"
    "sts.dat, msg.dat, usr.dat (file kontrol), <tabel>.dat, <tabel>.idx dan, selama -c,\n"
    "t<tabel>.dat di direktori data.\n"
    "\n"
    "Mengembalikan tabel dari salinan --backup: selagi tidak ada program yang memakai tabel\n"
    "itu, salin file-filenya dari DIREKTORI/<tanggal>-<jam> kembali ke direktori data (nama\n"
    "filenya sama), lalu periksa dengan pvcheck <tabel>.\n"
    "\n"
    "Status keluar: 0 semua tabel diperbaiki; 1 -h, atau -d/-j terlalu panjang; 2 kesalahan\n"
    "fatal ISAM; 3 dtapprbl lain sedang jalan; 4 ada tabel yang tidak diperbaiki; 5 .LOCK atau\n"
    "pvindex.out tidak bisa ditulis; 13 file kontrol dipakai program lain; 64 option panjang\n"
    "tidak dikenal atau nilainya salah; 255 tanpa tabel, program aplikasi sedang jalan,\n"
    "pvindex.out tidak bisa dibuka, posting.str atau struktur tabel tidak bisa dibaca.\n";

int no_key() {
  return EOF;
}

// --damaged-only: pvcheck's full check of the table as the run finds it, in its data folder
// and under its locks. Refused duplicate keys are what a repair leaves, not damage.
TableFinding check_before_repair(int entry) {
  CheckOptions options;
  options.keep = 1;
  const TableCheck t =
      check_catalog_table(static_cast<size_t>(entry), run_context().data_dir, options, false);
  switch (t.verdict) {
    case TableVerdict::kClean:
      return {TableFinding::State::kClean, ""};
    case TableVerdict::kProblems:
      return {TableFinding::State::kDamaged, problem_line(t.table, t.problems.kept.front())};
    case TableVerdict::kUnchecked:
      break;
  }
  return {TableFinding::State::kNotChecked, t.unchecked};
}

// A size such as 4096, 512K, 256M or 2G (bytes, or 1024 times as many for each step of the
// letter, in either case); false when the text is no size or no more than 0.
bool parse_size(const char* text, uint64_t* bytes) {
  uint64_t value = 0;
  const char* c = text;
  if (*c < '0' || *c > '9') return false;
  for (; *c >= '0' && *c <= '9'; ++c) {
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
  }
  int shift = 0;
  switch (*c) {
    case 'k':
    case 'K':
      shift = 10;
      ++c;
      break;
    case 'm':
    case 'M':
      shift = 20;
      ++c;
      break;
    case 'g':
    case 'G':
      shift = 30;
      ++c;
      break;
    default:
      break;
  }
  if (*c != '\0' || value == 0 || value > (UINT64_MAX >> shift)) return false;
  *bytes = value << shift;
  return true;
}

// Arguments that look like options where the run reads them otherwise keep that meaning, but
// a warning on standard error says what was meant and how to write it: an option after the
// first table is looked up as a table, and -d or -j with nothing written after the letter
// names the current folder while the folder's name, apart, is taken as a table.
// A word after a bare -d or -j that names a folder rather than a table: a path, or a folder
// that is there.
bool looks_like_folder(const std::string& word) {
  if (word.find_first_of("/\\:") != std::string::npos) return true;
  std::error_code error;
  return std::filesystem::is_directory(word, error);
}

void warn_of_misplaced_options(const std::vector<std::string>& args) {
  const auto is_option = [](const std::string& a) { return a.size() >= 2 && a[0] == '-'; };
  size_t first = 0;
  while (first < args.size() && is_option(args[first])) ++first;
  std::string options, tables;
  bool misplaced = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const char letter =
        a.size() >= 2 ? static_cast<char>(std::tolower(static_cast<unsigned char>(a[1]))) : 0;
    if (i < first && a.size() == 2 && (letter == 'd' || letter == 'j') && i + 1 < args.size() &&
        looks_like_folder(args[i + 1])) {
      command_line_warning("dtapprbl",
                           "%s tanpa nama direktori berarti direktori kerja, dan %s dibaca "
                           "sebagai nama tabel; nama direktori ditulis langsung sesudah %s: "
                           "%s%s",
                           a.c_str(), args[i + 1].c_str(), a.c_str(), a.c_str(),
                           args[i + 1].c_str());
    }
    if (i >= first && is_option(a) && a != "-") {
      misplaced = true;
      command_line_warning("dtapprbl",
                           "%s sesudah nama tabel dibaca sebagai nama tabel, bukan sebagai option",
                           a.c_str());
      options += " " + a;
    } else if (i >= first) {
      tables += " " + a;
    } else {
      options += " " + a;
    }
  }
  if (misplaced) {
    command_line_warning("dtapprbl", "option ditulis sebelum tabel: dtapprbl%s%s", options.c_str(),
                         tables.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The long options are taken out before the run sees its arguments, wherever they stand;
  // the last of each counts. The short options and the tables go to the run as they stand.
  enum Option { kHelpOpt, kVersionOpt, kMemoryOpt, kBackupOpt, kDamagedOnlyOpt };
  static constexpr OptionDef kOptions[] = {{kHelpOpt, 0, "help"},
                                           {kVersionOpt, 0, "version"},
                                           {kMemoryOpt, 0, "memory", true},
                                           {kBackupOpt, 0, "backup", true},
                                           {kDamagedOnlyOpt, 0, "damaged-only"}};
  const ParsedCommandLine cl = parse_command_line(argc, argv, kOptions, OptionPlacement::kLongOnly);
  if (cl.has(kHelpOpt)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (cl.has(kVersionOpt)) {
    std::printf("%s\n", version_line("dtapprbl").c_str());
    return 0;
  }
  if (!cl.mistake.empty()) return usage_mistake("dtapprbl", cl.mistake, kUsage, kExitUsage);
  if (cl.has(kMemoryOpt)) {
    const std::string size = cl.value(kMemoryOpt);
    uint64_t bytes = 0;
    if (!parse_size(size.c_str(), &bytes) || bytes > SIZE_MAX) {
      return usage_mistake("dtapprbl",
                           "--memory=" + size + " bukan ukuran memori (misalnya 256M atau 2G)",
                           kUsage, kExitUsage);
    }
    set_building_memory(static_cast<size_t>(bytes));
  }
  if (cl.has(kBackupOpt)) {
    const std::string dir = cl.value(kBackupOpt);
    if (dir.empty()) {
      return usage_mistake("dtapprbl", "--backup= tanpa direktori (misalnya --backup=cadangan)",
                           kUsage, kExitUsage);
    }
    driver_settings().backup_dir = dir;
  }
  if (cl.has(kDamagedOnlyOpt)) driver_settings().damaged_only = check_before_repair;
  std::vector<const char*> args = {argv[0]};
  for (const std::string& a : cl.operands) args.push_back(a.c_str());
  warn_of_misplaced_options(cl.operands);
  set_pause_handler(no_key);
  show_progress_on_terminal();
  set_lines_ended_at_once(!is_terminal(1));
  set_repair_steps(&real_steps());
  dtapprbl_run(static_cast<int>(args.size()), args.data());
  std::fflush(stdout);
  if (last_run_log_failed()) return kExitLogNotWritten;
  return last_run_repaired_every_table() ? 0 : kExitNotRepaired;
}
