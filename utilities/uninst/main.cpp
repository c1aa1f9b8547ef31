// pvuninst: tells the user how to remove the application; it deletes nothing itself.
#include <cstdio>

int main() {
  std::fputs(
      "Untuk uninstall program Pranvel dan juga menghapus data pranvel\n"
      "Delete folder c:\\pranvel\n\n",
      stdout);
  std::fputs("Tekan enter untuk melanjutkan...", stdout);
  std::fflush(stdout);  // the prompt must show before the program waits
  std::getchar();       // a console in line mode returns here when Enter is pressed
  return 0;
}
