/*
 * Parses a program's argv in one pass against its OptionDef table, using by_name for long forms
 * and by_letter for short ones. Given options and operands are collected in order in a
 * ParsedCommandLine, and the scan stops at the first mistake. has and value then query the
 * collected options, and the two message functions write one line each on standard error.
 */
#include "runtime/options.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace {

// Each char goes through unsigned char before tolower, because a negative char is outside
// tolower's domain.
bool same_letter(char a, char b, bool any_case) {
  if (a == b) return true;
  return any_case &&
         std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

const OptionDef* by_name(std::span<const OptionDef> known, std::string_view name) {
  for (const OptionDef& s : known) {
    // Entries without a long name are skipped, so an empty name (from "--" or "--=x") never
    // matches one.
    if (!s.name.empty() && s.name == name) return &s;
  }
  return nullptr;
}

const OptionDef* by_letter(std::span<const OptionDef> known, char letter, bool any_case) {
  for (const OptionDef& s : known) {
    // A letter of 0 marks a definition that has no short form.
    if (s.letter != 0 && same_letter(s.letter, letter, any_case)) return &s;
  }
  return nullptr;
}

}  // namespace

bool ParsedCommandLine::has(int id) const {
  for (const GivenOption& o : options) {
    if (o.id == id) return true;
  }
  return false;
}

std::string ParsedCommandLine::value(int id) const {
  std::string v;
  for (const GivenOption& o : options) {
    // There is no break, so a later occurrence overwrites an earlier one: "-dA -dB" gives "B".
    if (o.id == id) v = o.value;
  }
  return v;
}

ParsedCommandLine parse_command_line(int argc, const char* const argv[],
                                     std::span<const OptionDef> known, OptionPlacement placement,
                                     bool letters_any_case) {
  ParsedCommandLine p;
  bool options_ended = false;
  // The loop stops at the first mistake, so no argument after it is scanned and the operands hold
  // only those before it.
  for (int i = 1; i < argc && p.mistake.empty(); ++i) {
    const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    // A lone "-" and any argument not starting with '-' are operands, and after "--" every
    // argument is one.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      p.operands.emplace_back(arg);
      continue;
    }
    // Under kLongOnly "--" falls through to the long branch with an empty name, which by_name
    // never matches, so it is reported as unknown.
    if (arg == "--" && placement == OptionPlacement::kAnywhere) {
      options_ended = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      // Without '=', equals is npos and substr(0, npos) keeps the whole body as the name.
      const size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      const OptionDef* def = by_name(known, name);
      if (def == nullptr) {
        p.mistake = "option " + std::string(arg) + " tidak dikenal";
        break;
      }
      GivenOption given{def->id, "", std::string(arg)};
      if (def->takes_value) {
        if (equals != std::string_view::npos) {
          given.value = body.substr(equals + 1);
        } else if (i + 1 < argc && argv[i + 1] != nullptr) {
          // The next argument is consumed: ++i keeps it from also being taken as an operand, so
          // "--dir x" gives "x".
          given.value = argv[++i];
        } else {
          p.mistake = "option --" + std::string(name) + " perlu nilai";
          break;
        }
      } else if (equals != std::string_view::npos) {
        p.mistake = "option --" + std::string(name) + " tidak mengambil nilai";
        break;
      }
      p.options.push_back(std::move(given));
      continue;
    }
    if (placement == OptionPlacement::kLongOnly) {
      p.operands.emplace_back(arg);
      continue;
    }
    // Only arg[1] is the letter and the rest is the value, so "-dVALUE" gives "VALUE" and a lone
    // "-d" gives an empty value.
    const OptionDef* def = by_letter(known, arg[1], letters_any_case);
    // Letters are not bundled: "-qx" for a flag that takes no value is a mistake.
    if (def == nullptr || (!def->takes_value && arg.size() > 2)) {
      p.mistake = "option " + std::string(arg) + " tidak dikenal";
      break;
    }
    p.options.push_back({def->id, std::string(arg.substr(2)), std::string(arg)});
  }
  return p;
}

std::string version_line(std::string_view program) {
  return std::string(program) + ": Versi: " PV_VERSION " (" PV_PACKAGE_VERSION ")";
}

int usage_mistake(std::string_view program, std::string_view mistake, std::string_view usage,
                  int status) {
  // Standard output is flushed first so that earlier output comes before the message when both
  // reach one terminal.
  std::fflush(stdout);
  // %.*s prints the string_views, which need not end in a null.
  std::fprintf(stderr, "%.*s: %.*s. Cara memakai: %.*s\n", static_cast<int>(program.size()),
               program.data(), static_cast<int>(mistake.size()), mistake.data(),
               static_cast<int>(usage.size()), usage.data());
  std::fflush(stderr);
  return status;
}

void command_line_warning(std::string_view program, const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  // Text longer than 1023 bytes is cut off by vsnprintf.
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "%.*s: peringatan: %s\n", static_cast<int>(program.size()), program.data(),
               text);
  std::fflush(stderr);
}
