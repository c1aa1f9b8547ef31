/*
 * Formats the report's texts printf-style, cut to 511 bytes, and shows keys in brackets with
 * unprintable bytes written as \xHH.
 */
#include "check/text.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/strformat.h"

namespace {

constexpr size_t kLongestText = 511;

}  // namespace

std::string fmt(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  std::string text = vstrformat(f, ap);
  va_end(ap);
  if (text.size() > kLongestText) text.resize(kLongestText);
  return text;
}

std::string show_key(const uint8_t* key, size_t len) {
  std::string s;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t c = key[i];
    // A backslash is escaped as well, so every \x in the output marks an escaped byte: bytes 41 5C
    // 00 give [A\x5C\x00].
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      s += static_cast<char>(c);
    } else {
      s += fmt("\\x%02X", c);
    }
  }
  return "[" + s + "]";
}
