// pvunpack: unpacks a package (a gzip-compressed tar archive named NAME.PZ or NAME.pz) into
// the current folder: renames it to NAME.pez, decompresses that to NAME.pe with gzip and
// extracts it with tar. Each step is shown as a command line before it runs.
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/winfile.h"
#include "runtime/options.h"

namespace {

// Wrong arguments: the application's -1, 255 on every system so that a batch file sees a
// failure.
constexpr int kExitFailure = 255;

void help() {
  std::fputs(
      "pvunpack: menguraikan paket Pranvel (arsip tar yang dimampatkan dengan gzip) ke\n"
      "direktori ini: paket NAMA.PZ diganti namanya menjadi NAMA.pez, diuraikan dengan\n"
      "gzip -d menjadi NAMA.pe, lalu isinya dikeluarkan dengan tar xvfm. Nama paket dicari\n"
      "tanpa membedakan huruf besar dan kecil.\n"
      "\n"
      "Cara Memakai: pvunpack file.PZ\n"
      "\tfile.PZ: nama paket, diakhiri dengan .PZ atau .pz\n"
      "\t-h, --help: tampilkan bantuan ini\n"
      "\t-v, --version: tampilkan versi program\n"
      "\n"
      "Status keluar:\n"
      "\t0: paket selesai diuraikan\n"
      "\t1: ganti nama, gzip atau tar gagal (paket yang gagal diuraikan gzip kembali ke\n"
      "\t   namanya)\n"
      "\t2: option tidak dikenal\n"
      "\t255: jumlah argumen salah, atau nama tidak diakhiri dengan .PZ atau .pz\n",
      stdout);
}

// Shows a step's command line, then runs the program with the same separate arguments.
int run_step(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    line += shell_word(a);
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return run_program(argv);
}

}  // namespace

int main(int argc, char** argv) {
  // A package's name may begin with "-": only -h and -v on their own are short options.
  enum Option { kHelpOpt, kVersionOpt };
  static constexpr OptionDef kOptions[] = {{kHelpOpt, 0, "help"}, {kVersionOpt, 0, "version"}};
  const ParsedCommandLine cl = parse_command_line(argc, argv, kOptions, OptionPlacement::kLongOnly);
  const std::vector<std::string>& args = cl.operands;
  if (cl.has(kHelpOpt) || (args.size() == 1 && args[0] == "-h")) {
    help();
    return 0;
  }
  if (cl.has(kVersionOpt) || (args.size() == 1 && args[0] == "-v")) {
    std::printf("%s\n", version_line("pvunpack").c_str());
    return 0;
  }
  if (!cl.mistake.empty()) {
    return usage_mistake("pvunpack", cl.mistake, "pvunpack file.PZ", 2);
  }
  if (args.size() != 1) {
    std::printf("Cara Memakai: %s file.PZ\n", argv[0]);
    return kExitFailure;
  }
  const std::string name = args[0];
  const std::string::size_type dot = name.find('.');
  if (dot == std::string::npos || (name.compare(dot, std::string::npos, ".PZ") != 0 &&
                                   name.compare(dot, std::string::npos, ".pz") != 0)) {
    std::printf("Nama file harus diakhiri dengan .PZ atau .pz\n");
    return kExitFailure;
  }
  const std::string base = name.substr(0, dot);
  const std::string packed = base + ".pez", archive = base + ".pe";
  // The package as stored: its name may differ from the one given in letter case.
  const std::string stored = win::resolve_path_nocase(name);

  std::printf("ren %s %s\n", shell_word(name).c_str(), shell_word(packed).c_str());
  std::fflush(stdout);
  if (!rename_no_replace_nocase(stored, packed)) {
    std::printf("Gagal mengganti nama %s menjadi %s. Error %d\n", name.c_str(), packed.c_str(),
                errno);
    return 1;
  }
  // gzip takes "z" off the name: NAME.pez becomes NAME.pe. Status 2 is a warning: after
  // bytes that follow the compressed data (which it ignores) the archive is there and the
  // packed file gone; when gzip leaves a file alone (an archive of that name is already
  // there, the file has other links) the packed file stays.
  const int gzip = run_step({"gzip", "-d", "-S", "z", local_file_argument(packed)});
  if ((gzip != 0 && gzip != 2) || name_exists(packed) || !name_exists(archive)) {
    const bool restored = !name_exists(packed) || rename_no_replace_nocase(packed, stored);
    const int err = errno;
    std::printf("Gagal menguraikan %s dengan gzip\n", packed.c_str());
    if (!restored)
      std::printf("Gagal mengganti nama %s menjadi %s. Error %d\n", packed.c_str(), stored.c_str(),
                  err);
    return 1;
  }
  if (run_step({"tar", "xvfm", local_file_argument(archive)}) != 0) {
    std::printf("Gagal membuka arsip %s dengan tar\n", archive.c_str());
    return 1;
  }
  std::printf("Proses penguraian %s selesai\n", name.c_str());
  return 0;
}
