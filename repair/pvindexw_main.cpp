// pvindexw: the repair window on the real layers.
#include <cstdio>

#include "platform/windowedentry.h"
#include "repair/longoption.h"
#include "repair/real_steps.h"
#include "repair/window.h"

namespace {

// A long option that the program does not know.
constexpr int kExitUnknownOption = 64;

constexpr const char* kHelp =
    "pvindexw " PV_VERSION
    " - jendela perbaikan tabel Pranvel.\n"
    "\n"
    "Cara memakai: pvindexw  (dijalankan di direktori kerja aplikasi, yang berisi posting.str)\n"
    "\n"
    "Isi kolom \"Nama File\" (mula-mula \"all\") dengan satu tabel atau all, lalu tekan Start\n"
    "atau Enter: tabel itu diperbaiki seperti oleh dtapprbl, dan jalannya tampak di jendela;\n"
    "selama index dibuat, judul jendela menunjukkan kemajuannya. Selesai menutup program.\n"
    "Kolom berisi satu argumen: -c (mampatkan data) atau -f (paksa perbaikan data) yang\n"
    "diketik sendiri berlaku untuk run-run berikutnya; -h atau -v mengakhiri program.\n"
    "\n"
    "  --help     bantuan ini\n"
    "  --version  versi\n"
    "Option toolkit jendela di Linux (misalnya -platform) ditulis dengan satu tanda minus.\n"
    "\n"
    "File: pvindex.out (catatan run terakhir), .LOCK dan .LOCK_SHM di direktori kerja.\n"
    "Status keluar: 0 sesudah Selesai; 64 option panjang tidak dikenal; bila perbaikan\n"
    "mengakhiri program, statusnya sama dengan status dtapprbl untuk keadaan itu.\n";

}  // namespace

int windowed_main(int argc, char** argv) {
  const FoundOption found = find_long_option(argc, argv);
  if (found.option == LongOption::kHelp) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (found.option == LongOption::kVersion) {
    std::printf("pvindexw: Versi: %s\n", PV_VERSION);
    return 0;
  }
  if (found.option == LongOption::kUnknown) {
    std::fprintf(stderr, "pvindexw: option %s tidak dikenal. Cara memakai: pvindexw\n", found.arg);
    return kExitUnknownOption;
  }
  set_repair_steps(&real_steps());
  return pvindexw_main(argc, argv);
}
