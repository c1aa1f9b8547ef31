/*
 * Starts a program from an argument list, waits for it, and reports its exit status and the peak
 * resident memory the kernel recorded for that child.
 */
#include "platform/childusage.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

ChildUsage run_and_measure(const std::vector<std::string>& argv) {
  ChildUsage usage;
  if (argv.empty()) return usage;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return usage;
  if (child == 0) {
    execvp(args[0], args.data());
    // Reached only when exec fails; _exit keeps the child copy from running the parent's exit
    // handlers.
    _exit(127);
  }
  int status = 0;
  rusage used{};
  while (wait4(child, &status, 0, &used) < 0) {
    if (errno != EINTR) return usage;
  }
  usage.started = true;
  // A death by signal becomes 128 plus the signal number, so signal 9 gives 137.
  usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  usage.peak_kilobytes = used.ru_maxrss;
  return usage;
}
