// pvsetup: installs or updates the application from the release in the current folder.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "setup/installer.h"

namespace {

constexpr int kUsageError = 2;

constexpr const char* kHelp =
    "pvsetup " PV_VERSION
    "\n"
    "Cara memakai: pvsetup\n"
    "Memasang atau memperbarui Pranvel dari rilis yang sudah diletakkan di direktori\n"
    "instalasi c:\\pranvel. Jalankan dari direktori itu (dari direktori lain tidak ada yang\n"
    "diubah, status 1). Rilis harus ada di subdirektori:\n"
    "  bin      file run-time: qt-mt336.dll, msvcm80.dll, msvcp80.dll, msvcr80.dll,\n"
    "           microsoft.vc80.crt.manifest, pvrun.exe, pvpar.exe, pvgen.exe, pvindex.exe,\n"
    "           pvubhver.exe (masing-masing dengan .manifest-nya), vi.bat, grep.exe; dan\n"
    "           shortcut pranvel.lnk dan pvindex.lnk\n"
    "  prgbaru  program (dengan scr000), frmbaru form, keybaru key\n"
    "  strbaru  posting.str, scrdef.str, ???.str dan ???k.str\n"
    "pvsetup:\n"
    "  - mengopi file run-time dari bin ke c:\\pranvel, dan shortcut pranvel.lnk dan\n"
    "    pvindex.lnk ke desktop\n"
    "  - mengganti direktori prg, frm dan key dengan prgbaru, frmbaru dan keybaru\n"
    "  - memasang file struktur dari strbaru; bila struktur database berubah, struktur lama\n"
    "    disimpan dulu di strlama, lalu bin\\pvubhver -a dijalankan\n"
    "  - menjalankan bin\\pvpar bila frm\\scr999.frm belum ada\n"
    "Argumen lain diabaikan.\n"
    "\n"
    "Option:\n"
    "  --help            bantuan ini\n"
    "  --version         versi\n"
    "\n"
    "Lingkungan:\n"
    "  USERPROFILE       shortcut diletakkan di %USERPROFILE%\\Desktop\n"
    "                    (tanpa USERPROFILE: c:\\pranvel\\Desktop)\n"
    "  PRANVEL_DRIVE_<X> di Linux: direktori yang menjadi drive X: (PRANVEL_DRIVE_C untuk c:\\);\n"
    "                    tanpa itu $HOME/.pranvel/drive_<x>, x huruf kecil\n"
    "\n"
    "Status keluar:\n"
    "  0                 semua langkah berhasil\n"
    "  1                 dijalankan di luar c:\\pranvel, atau struktur berubah tanpa\n"
    "                    bin\\pvubhver (tidak ada yang diubah); atau ada langkah yang gagal\n"
    "                    (kopi file, hapus atau ganti nama direktori, cadangan struktur lama\n"
    "                    ke strlama); baris terakhir menyebut jumlahnya.\n"
    "                    Bila cadangan struktur gagal, struktur baru tidak dipasang.\n"
    "  2                 option tidak dikenal; tidak ada yang diubah\n"
    "  255               ubah struktur database gagal; struktur lama dipasang kembali\n";

}  // namespace

int main(int argc, char** argv) {
  // The installer takes no arguments and ignores them, but for the long options: help,
  // version, or a mistake, each answered before anything is touched.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with("--")) continue;
    if (arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("pvsetup: Versi: %s\n", PV_VERSION);
      return 0;
    }
    std::fprintf(stderr,
                 "pvsetup: option %s tidak dikenal. Cara memakai: pvsetup [--help | --version]\n",
                 argv[i]);
    return kUsageError;
  }
  std::exit(run_installer());
}
