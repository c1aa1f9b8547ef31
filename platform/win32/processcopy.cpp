// Windows makes a process only from a program file: no copy of a running one can be made.
#include "platform/processcopy.h"

#include <windows.h>

bool process_copies_supported() {
  return false;
}

void end_process_now(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

void end_process_abruptly() {
  end_process_now(1);
}

ProcessCopy::~ProcessCopy() = default;

bool ProcessCopy::start(const std::function<int()>&, CopyOutput) {
  return false;
}

bool ProcessCopy::tell(char) {
  return false;
}

int ProcessCopy::hear() {
  return -1;
}

void ProcessCopy::wait_to_go() {}

void ProcessCopy::let_go() {}

bool ProcessCopy::wait(int) {
  return false;
}

void ProcessCopy::kill() {}
