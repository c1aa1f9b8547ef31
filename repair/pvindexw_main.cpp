// pvindexw: the repair window on the real layers.
#include <cstdio>

#include "repair/longoption.h"
#include "repair/real_steps.h"
#include "repair/window.h"

namespace {

constexpr const char* kHelp =
    "pvindexw " PV_VERSION
    " - jendela perbaikan tabel Pranvel.\n"
    "\n"
    "Cara memakai: pvindexw  (dijalankan di direktori kerja aplikasi, yang berisi posting.str)\n"
    "\n"
    "Isi kolom \"Nama File\" (mula-mula \"all\") dengan satu tabel, all, atau option dtapprbl\n"
    "(-c mampatkan data, -f paksa perbaikan data, -d<dir_data>, -j<dir_program>), lalu tekan\n"
    "Start atau Enter: tabel-tabel itu diperbaiki seperti oleh dtapprbl, dan jalannya tampak\n"
    "di jendela. Selesai menutup program. Kolom yang berisi -h atau -v mengakhiri program.\n"
    "\n"
    "  --help     bantuan ini\n"
    "  --version  versi\n"
    "\n"
    "File: pvindex.out (catatan run terakhir), .LOCK dan .LOCK_SHM di direktori kerja.\n"
    "Status keluar: 0 sesudah Selesai; 64 option panjang tidak dikenal; bila perbaikan\n"
    "mengakhiri program, statusnya sama dengan status dtapprbl untuk keadaan itu.\n";

}  // namespace

int main(int argc, char** argv) {
  const FoundOption found = find_long_option(argc, argv);
  if (found.option == LongOption::kHelp) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (found.option == LongOption::kVersion) {
    std::printf("pvindexw: Versi: %s\n", PV_VERSION);
    return 0;
  }
  set_repair_steps(&real_steps());
  return pvindexw_main(argc, argv);
}
