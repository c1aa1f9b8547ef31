// Little-endian reads and writes of on-disk fields; every file field goes through these.
#pragma once

#include <cstdint>

// Builds the value low byte first, so bytes {0x34, 0x12} give 0x1234.
inline uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Reads the same two bytes as two's complement, so {0xFF, 0xFF} gives -1.
inline int16_t get16s(const uint8_t* p) {
  return static_cast<int16_t>(get16(p));
}
inline uint32_t get32(const uint8_t* p) {
  // Each byte is widened before its shift, so a byte with its top bit set at position three cannot
  // overflow a signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t get32s(const uint8_t* p) {
  return static_cast<int32_t>(get32(p));
}

inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Stores the low byte first, the order get32 reads back.
inline void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
