// pvuninst: tells the user how to remove the application; it deletes nothing itself.
#include <cstdio>
#include <string_view>

namespace {

void help() {
  std::fputs(
      "pvuninst: menjelaskan cara menghapus program Pranvel beserta datanya. Program ini\n"
      "tidak menghapus apa pun.\n"
      "\n"
      "Cara memakai: pvuninst\n"
      "\t--help: tampilkan bantuan ini\n"
      "\t--version: tampilkan versi program\n"
      "\n"
      "Status keluar:\n"
      "\t0: selesai, setelah Enter ditekan\n"
      "\t2: option tidak dikenal\n",
      stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Other arguments are not used.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      help();
      return 0;
    }
    if (arg == "--version") {
      std::fputs("pvuninst: Versi: " PV_VERSION "\n", stdout);
      return 0;
    }
    if (arg.starts_with("--")) {
      std::fprintf(stderr, "pvuninst: option %s tidak dikenal. Cara memakai: pvuninst\n", argv[i]);
      return 2;
    }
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
