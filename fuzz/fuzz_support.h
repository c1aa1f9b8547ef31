// Shared set-up of the fuzz targets: reports go nowhere, pauses return at once, and a
// process end that a refused input takes by design comes back as an exception.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"

struct FuzzProcessEnd {
  int status;
};

inline void fuzz_setup() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  set_end_process_handler([](int status) { throw FuzzProcessEnd{status}; });
  set_pause_handler([] { return EOF; });
}

// A read-only stream over the input (an empty input reads as an empty file).
inline FILE* fuzz_stream(const uint8_t* data, size_t size) {
  FILE* f = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
  if (f == nullptr) std::abort();
  return f;
}

// Reads little pieces off the front of the input, zeros once it runs out.
struct FuzzInput {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
};

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)
