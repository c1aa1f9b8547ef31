#include "check/text.h"

#include <cstdarg>
#include <cstdio>

std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

std::string show_key(const uint8_t* key, size_t len) {
  std::string s;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t c = key[i];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      s += static_cast<char>(c);
    } else {
      s += fmt("\\x%02X", c);
    }
  }
  return "[" + s + "]";
}
