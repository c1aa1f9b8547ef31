// The command line of every program of the tool set, read by one scanner: short options
// ("-q", or "-dVALUE" with the value written right after the letter), long options ("--name",
// "--name=VALUE" or "--name VALUE"), and the arguments that are no options (the operands).
// A program describes its options in a table; the scan says which were given, with their
// values, or names the first mistake in words a usage line can follow.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/format_check.h"

// One option a program knows.
struct OptionDef {
  int id;                      // what the program calls it
  char letter = 0;             // the short form's letter, 0 for none
  std::string_view name = "";  // the long form's name without "--", empty for none
  bool takes_value = false;    // long: "=VALUE" or the next argument; short: written after it
};

// Where options may stand.
enum class OptionPlacement {
  kAnywhere,  // options and operands mixed; "--" ends the options
  kLongOnly,  // only arguments beginning with "--" are options; every other argument,
              // one beginning with a single "-" too, is an operand, in its place
};

struct GivenOption {
  int id;
  std::string value;
  std::string arg;  // the argument as written, for messages
};

struct ParsedCommandLine {
  std::vector<GivenOption> options;   // in the order given
  std::vector<std::string> operands;  // up to the mistake, when there is one
  std::string mistake;                // empty, or the first mistake ("option --x tidak dikenal")

  bool has(int id) const;
  // The value of the last given option of that id; empty when it was not given.
  std::string value(int id) const;
};

// Scans argv[1..argc-1]. Short letters match in either case when letters_any_case is set.
ParsedCommandLine parse_command_line(int argc, const char* const argv[],
                                     std::span<const OptionDef> known, OptionPlacement placement,
                                     bool letters_any_case = false);

// The version line of a program: "<program>: Versi: V15.05.28 (pranvel-tools 15.05.28)".
std::string version_line(std::string_view program);

// A mistake on the command line of a program of our own: "<program>: <mistake>. Cara
// memakai: <usage>" on standard error, one line. Returns status, for the caller to end with.
int usage_mistake(std::string_view program, std::string_view mistake, std::string_view usage,
                  int status);

// A warning of a program on standard error: "<program>: peringatan: <text>".
void command_line_warning(std::string_view program, const char* fmt, ...) PV_PRINTF_FORMAT(2, 3);
