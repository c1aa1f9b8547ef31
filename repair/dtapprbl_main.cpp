// dtapprbl: the repair driver as a console program, for servers and scripts. The windowed
// flag stays clear, so every report takes its console form on standard output, and nothing
// waits for a key. Exit status 0 when every table named was rebuilt and reopened, 4 when any
// was not, 5 when pvindex.out could not be written whole; the driver's own ends of the process
// keep their codes.
#include <cstdio>

#include "repair/driver.h"
#include "repair/real_steps.h"
#include "runtime/runtime.h"

namespace {

// A table asked for that was not rebuilt and reopened.
constexpr int kExitNotRepaired = 4;
// The run's log did not reach the disk whole.
constexpr int kExitLogNotWritten = 5;

int no_key() {
  return EOF;
}

}  // namespace

int main(int argc, char** argv) {
  set_pause_handler(no_key);
  set_repair_steps(&real_steps());
  dtapprbl_run(argc, argv);
  std::fflush(stdout);
  if (last_run_log_failed()) return kExitLogNotWritten;
  return last_run_repaired_every_table() ? 0 : kExitNotRepaired;
}
