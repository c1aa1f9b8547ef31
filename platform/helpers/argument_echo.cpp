// A helper program of the platform tests: it writes its arguments, one a line, to the file that
// PV_ECHO_ARGUMENTS names, so that a test sees exactly the arguments a started program gets.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  const char* out = std::getenv("PV_ECHO_ARGUMENTS");
  if (out == nullptr || *out == '\0') return 2;
  std::ofstream file(out, std::ios::binary);
  for (int i = 1; i < argc; ++i) file << argv[i] << '\n';
  return file ? 0 : 1;
}
