// pvsetup: installs or updates the application from the release in the current folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/options.h"
#include "setup/installer.h"

namespace {

// Status 2 is the usage error, given before anything is touched; help says so.
constexpr int kUsageError = 2;

// The exit statuses listed here are those of kStepsFailed and kConversionFailed in installer.h,
// and 2 is kUsageError; a change to one must be made in the other too.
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
    "Argumen lain yang bukan option diabaikan.\n"
    "\n"
    "Option:\n"
    "  -h, --help, /?    bantuan ini\n"
    "  -v, --version     versi\n"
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
  // The installer takes no arguments and ignores them, but for its options: help, version,
  // or a mistake, each answered before anything is touched. "/?" asks for help as on Windows.
  enum Option { kHelpOpt, kVersionOpt };
  // Each entry gives the option's id, its one-letter form and its long name.
  static constexpr OptionDef kOptions[] = {{kHelpOpt, 'h', "help"}, {kVersionOpt, 'v', "version"}};
  // With kAnywhere, options are found among the other arguments, so "ignored --version --bogus" is
  // still answered with the version.
  const ParsedCommandLine cl = parse_command_line(argc, argv, kOptions, OptionPlacement::kAnywhere);
  // "/?" is no option to the parser and arrives as an operand; it asks for help wherever it
  // stands.
  const bool windows_help =
      std::find(cl.operands.begin(), cl.operands.end(), "/?") != cl.operands.end();
  // Help is checked before version and both before the mistake, so a help or version option the
  // parser recorded is answered even where an unknown option is given too.
  if (cl.has(kHelpOpt) || windows_help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (cl.has(kVersionOpt)) {
    std::printf("%s\n", version_line("pvsetup").c_str());
    return 0;
  }
  // The mistake goes to standard error with the usage line, and the run ends with 2 before the
  // installer starts.
  if (!cl.mistake.empty()) {
    return usage_mistake("pvsetup", cl.mistake, "pvsetup [-h | --help | -v | --version]",
                         kUsageError);
  }
  // The installer's own status ends the process: 0, kStepsFailed or kConversionFailed.
  std::exit(run_installer());
}
