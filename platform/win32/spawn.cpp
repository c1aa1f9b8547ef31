#include "platform/spawn.h"

#include "platform/win32/startprocess.h"

int run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  return run_process(nullptr, command_line_of(argv), false);
}
