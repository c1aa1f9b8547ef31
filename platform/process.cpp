/*
 * Holds the part of Program that does not depend on the system: it feeds and closes the input
 * pipe, reads output captured so far and gathers everything when the program ends. run_and_capture
 * starts a Program and waits for it without limit.
 */
#include "platform/process.h"

#include "platform/filehandle.h"
#include "platform/scratchfile.h"

// What both systems' runners share: the input, the output files and the end.

bool Program::write_input(std::string_view text) {
  return input_ >= 0 && write_all(input_, text.data(), text.size());
}

void Program::close_input() {
  close_if_open(input_);
}

std::string Program::output_so_far() const {
  return out_ >= 0 ? file_contents(out_) : "";
}

void Program::collect() {
  ended_ = true;
  close_input();
  // The contents are read before the files are closed, because unnamed files go with their last
  // handle.
  if (out_ >= 0) end_.out = file_contents(out_);
  if (err_ >= 0) end_.err = file_contents(err_);
  close_if_open(out_);
  close_if_open(err_);
}

ProgramEnd run_and_capture(const std::vector<std::string>& argv, const ProgramSetup& setup) {
  Program program;
  if (!program.start(argv, setup)) return ProgramEnd{};
  program.wait(-1);
  return program.end();
}
