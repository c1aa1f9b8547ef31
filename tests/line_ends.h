// Programs' standard output as it arrives: on Windows the C library writes it in text mode,
// where every "\n" goes out as "\r\n". What gtest's CaptureStdout returns needs no change:
// gtest reads the capture back in text mode, which turns each "\r\n" into "\n" again.
#pragma once

#include <string>

namespace pvtest {

// The text as a program's standard output carries it when the program printed text: each
// "\n" becomes "\r\n" on Windows. A "\r" that the program prints itself stays as it is.
inline std::string as_output(const std::string& text) {
#ifdef _WIN32
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return text;
#endif
}

}  // namespace pvtest
