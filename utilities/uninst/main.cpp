// pvuninst: tells the user how to remove the application; it deletes nothing itself.
#include <algorithm>
#include <cstdio>

#include "runtime/options.h"

namespace {

void help() {
  std::fputs(
      "pvuninst: menjelaskan cara menghapus program Pranvel beserta datanya. Program ini\n"
      "tidak menghapus apa pun.\n"
      "\n"
      "Cara memakai: pvuninst\n"
      "\t-h, --help, /?: tampilkan bantuan ini\n"
      "\t-v, --version: tampilkan versi program\n"
      "\n"
      "Status keluar:\n"
      "\t0: selesai, setelah Enter ditekan\n"
      "\t2: option tidak dikenal\n",
      stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments that are no options are not used; "/?" asks for help as on Windows.
  enum Option { kHelpOpt, kVersionOpt };
  static constexpr OptionDef kOptions[] = {{kHelpOpt, 'h', "help"}, {kVersionOpt, 'v', "version"}};
  const ParsedCommandLine cl = parse_command_line(argc, argv, kOptions, OptionPlacement::kAnywhere);
  if (cl.has(kHelpOpt) ||
      std::find(cl.operands.begin(), cl.operands.end(), "/?") != cl.operands.end()) {
    help();
    return 0;
  }
  if (cl.has(kVersionOpt)) {
    std::printf("%s\n", version_line("pvuninst").c_str());
    return 0;
  }
  if (!cl.mistake.empty()) {
    return usage_mistake("pvuninst", cl.mistake, "pvuninst [-h | --help | -v | --version]", 2);
  }
  std::fputs(
      "Untuk uninstall program Pranvel dan juga menghapus data pranvel\n"
      "Delete folder c:\\pranvel\n\n",
      stdout);
  std::fputs("Tekan enter untuk melanjutkan...", stdout);
  std::fflush(stdout);  // the prompt must show before the program waits
  std::getchar();       // a console in line mode returns here when Enter is pressed
  return 0;
}
