// dtapprbl: the repair driver as a console program, for servers and scripts. The windowed
// flag stays clear, so every report takes its console form on standard output, and nothing
// waits for a key. Exit status 0 when every table named was rebuilt and reopened, 4 when any
// was not, 5 when pvindex.out could not be written whole; the driver's own ends of the process
// keep their codes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/nodecache.h"
#include "repair/driver.h"
#include "repair/longoption.h"
#include "repair/progress.h"
#include "repair/real_steps.h"
#include "runtime/runtime.h"

namespace {

// A table asked for that was not rebuilt and reopened.
constexpr int kExitNotRepaired = 4;
// The run's log did not reach the disk whole.
constexpr int kExitLogNotWritten = 5;
// A long option that the program does not know, or one without a value that it takes.
constexpr int kExitUsage = 64;

constexpr const char* kUsage =
    "dtapprbl [-c] [-f] [-d<dir_data>] [-j<dir_program>] [--memory=UKURAN] "
    "[--backup=DIREKTORI] <tabel> ...  atau  dtapprbl [option] all";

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

constexpr const char* kMemoryOption = "--memory=";
constexpr const char* kBackupOption = "--backup=";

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

}  // namespace

int main(int argc, char** argv) {
  // --memory=SIZE and --backup=DIR are taken out before the run sees its arguments; the last
  // of each counts.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], kMemoryOption, std::strlen(kMemoryOption)) == 0) {
      uint64_t bytes = 0;
      if (!parse_size(argv[i] + std::strlen(kMemoryOption), &bytes) || bytes > SIZE_MAX) {
        std::fprintf(stderr,
                     "dtapprbl: %s bukan ukuran memori (misalnya 256M atau 2G). Cara memakai: "
                     "%s\n",
                     argv[i], kUsage);
        return kExitUsage;
      }
      set_building_memory(static_cast<size_t>(bytes));
      continue;
    }
    if (i > 0 && std::strncmp(argv[i], kBackupOption, std::strlen(kBackupOption)) == 0) {
      const char* dir = argv[i] + std::strlen(kBackupOption);
      if (*dir == '\0') {
        std::fprintf(stderr,
                     "dtapprbl: %s tanpa direktori (misalnya --backup=cadangan). Cara memakai: "
                     "%s\n",
                     argv[i], kUsage);
        return kExitUsage;
      }
      driver_settings().backup_dir = dir;
      continue;
    }
    args.push_back(argv[i]);
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();

  const FoundOption found = find_long_option(argc, argv);
  switch (found.option) {
    case LongOption::kHelp:
      std::fputs(kHelp, stdout);
      return 0;
    case LongOption::kVersion:
      std::printf("dtapprbl: Versi: %s\n", PV_VERSION);
      return 0;
    case LongOption::kUnknown:
      std::fprintf(stderr, "dtapprbl: option %s tidak dikenal. Cara memakai: %s\n", found.arg,
                   kUsage);
      return kExitUsage;
    case LongOption::kNone:
      break;
  }
  set_pause_handler(no_key);
  show_progress_on_terminal();
  set_repair_steps(&real_steps());
  dtapprbl_run(argc, argv);
  std::fflush(stdout);
  if (last_run_log_failed()) return kExitLogNotWritten;
  return last_run_repaired_every_table() ? 0 : kExitNotRepaired;
}
