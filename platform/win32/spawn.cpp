/*
 * Runs a program from its argument list and waits for its exit code, or -1 when argv is empty or
 * it cannot start; file-name arguments get "./" when they need it.
 */
#include "platform/spawn.h"

#include "platform/win32/startprocess.h"

int run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  return run_process(nullptr, command_line_of(argv), false);
}

std::string local_file_argument(const std::string& name) {
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (drive) return name;
  // A name such as "-x" or "ab:c" becomes "./-x" or "./ab:c", so it cannot read as an option or as
  // a name with a drive.
  if (name.starts_with('-') || name.find(':') != std::string::npos) return "./" + name;
  return name;
}
