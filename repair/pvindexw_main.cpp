// pvindexw: the repair window on the real layers.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/window.h"
#include "repair/real_steps.h"
#include "repair/window.h"
#include "runtime/options.h"

namespace {

// A long option that the program does not know.
constexpr int kExitUnknownOption = 64;

// The help text for -h and --help; PV_VERSION is joined to the literals around it at compile time,
// so it has to expand to a string literal.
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
    "  -h, --help     bantuan ini\n"
    "  -v, --version  versi\n"
    "Option toolkit jendela di Linux (misalnya -platform) ditulis dengan satu tanda minus.\n"
    "\n"
    "File: pvindex.out (catatan run terakhir), .LOCK dan .LOCK_SHM di direktori kerja.\n"
    "Status keluar: 0 sesudah Selesai; 64 option panjang tidak dikenal; bila perbaikan\n"
    "mengakhiri program, statusnya sama dengan status dtapprbl untuk keadaan itu.\n";

}  // namespace

// Help, version and command-line mistakes are settled here before any window exists; only an
// ordinary start installs the real steps and goes on to pvindexw_main.
int windowed_main(int argc, char** argv) {
  // Help, version and mistakes are answered before the window opens. The window's toolkit
  // takes the single-dash options of its own (-platform, on Linux); on Windows there are none.
  enum Option { kHelpOpt, kVersionOpt };
  // Only the long forms are declared, so single-dash words such as -h, -v or a toolkit option stay
  // among the operands.
  static constexpr OptionDef kOptions[] = {{kHelpOpt, 0, "help"}, {kVersionOpt, 0, "version"}};
  const ParsedCommandLine cl = parse_command_line(argc, argv, kOptions, OptionPlacement::kLongOnly);
  // True when the exact word appears anywhere among the operands; "-hx" does not count as "-h".
  const auto given = [&cl](const char* arg) {
    return std::find(cl.operands.begin(), cl.operands.end(), arg) != cl.operands.end();
  };
  std::string mistake = cl.mistake;
  // Stray single-dash words are a mistake only when the toolkit takes no options of its own; a
  // lone "-" is never one, and "-x" gives the mistake "option -x tidak dikenal".
  if (mistake.empty() && !toolkit_takes_options()) {
    for (const std::string& a : cl.operands) {
      if (a.size() >= 2 && a[0] == '-' && a != "-h" && a != "-v") {
        mistake = "option " + a + " tidak dikenal";
        break;
      }
    }
  }
  // The console is set up only on the paths below that print text, so an ordinary windowed start
  // leaves it alone.
  if (cl.has(kHelpOpt) || given("-h") || cl.has(kVersionOpt) || given("-v") || !mistake.empty()) {
    use_parent_console_for_text();
  }
  // Help is checked before version and before mistakes, so "--help -x" prints the help and returns
  // 0.
  if (cl.has(kHelpOpt) || given("-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (cl.has(kVersionOpt) || given("-v")) {
    std::printf("%s\n", version_line("pvindexw").c_str());
    return 0;
  }
  if (!mistake.empty()) {
    return usage_mistake("pvindexw", mistake, "pvindexw [-h | --help | -v | --version]",
                         kExitUnknownOption);
  }
  // The steps must be set before pvindexw_main starts a run; real_steps() returns a function-local
  // static, so the pointer stays valid for the whole process.
  set_repair_steps(&real_steps());
  return pvindexw_main(argc, argv);
}
