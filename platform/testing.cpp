/*
 * Holds the part of Program that does not depend on the system. It opens the program's standard
 * input and output files before the start, feeds and closes the input pipe, reads output so far
 * and gathers it at the end. run_and_capture starts a Program and waits for it without limit.
 */
#include "platform/testing.h"

#include "platform/files.h"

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

// Returns the handle the program reads as standard input, or -1 with every input handle closed;
// with kOpenPipe our writing end stays in input_.
int Program::open_streams(const ProgramSetup& setup) {
  int in = -1;
  switch (setup.input_kind) {
    case ProgramInput::kEmpty:
      in = unnamed_file();
      break;
    case ProgramInput::kText:
      // The program reads the text from the start of the file.
      in = unnamed_file();
      // A failed write or seek closes the file, so the start fails instead of the program reading
      // partial input.
      if (in >= 0 &&
          (!write_all(in, setup.input.data(), setup.input.size()) || seek_handle(in, 0) != 0)) {
        close_if_open(in);
      }
      break;
    case ProgramInput::kFile:
      in = open_read_only(setup.input);
      break;
    case ProgramInput::kOpenPipe:
      open_pipe(&in, &input_);
      break;
  }
  out_ = unnamed_file();
  // With error_to_output no error file is made, so err_ stays -1 and collect leaves end_.err
  // empty.
  err_ = setup.error_to_output ? -1 : unnamed_file();
  if (in < 0 || out_ < 0 || (!setup.error_to_output && err_ < 0)) {
    close_if_open(in);
    close_if_open(input_);
    return -1;
  }
  return in;
}

void Program::collect() {
  ended_ = true;
  close_input();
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
