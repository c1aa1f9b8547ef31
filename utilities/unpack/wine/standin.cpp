// A test stand-in for a Windows build of a program of the machine (HOST_PROGRAM, gzip or
// tar): under Wine it runs the machine's own program of that name with the same arguments in
// the current folder and ends with its status. Wine's own start of a host program does not
// wait for it, so a caller that waits would go on before the program had run.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/testing.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = {HOST_PROGRAM};
  args.insert(args.end(), argv + 1, argv + argc);
  const int status = run_host_program(args);
  if (status < 0) {
    std::fprintf(stderr, "%s: program %s dari mesin ini tidak dapat dijalankan lewat Wine\n",
                 argv[0], HOST_PROGRAM);
    return 127;
  }
  return status;
}
