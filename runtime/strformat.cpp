/*
 * Formats printf-style text into a std::string by measuring first and then writing into a string
 * of exactly that size.
 */
#include "runtime/strformat.h"

#include <cstdio>

std::string vstrformat(const char* fmt, va_list ap) {
  va_list copy;
  // The measuring call uses up its list, so it gets a copy.
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The size plus one lets vsnprintf put its null in the string's own terminator slot.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
  return text;
}

std::string strformat(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vstrformat(fmt, ap);
  va_end(ap);
  return text;
}
