// The end of the process as the tests see it: thrown to the test instead of taken.
#pragma once

// What a test's end-process handler throws in place of ending the process.
struct ProcessEnd {
  int status;
};

// An end-process handler that throws ProcessEnd{status}.
[[noreturn]] void throw_process_end(int status);
