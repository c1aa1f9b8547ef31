// The active records of a fixed-length data file, read straight from its bytes with no help
// from the engine: every whole record slot from the first record position to the file's end
// whose first byte is not the deleted mark, in file order. Prints their count and a 64-bit
// FNV-1a hash of their bytes, so that two files can be compared record for record.
//   pvbenchactive <file.dat>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Pemakaian: pvbenchactive <file.dat>\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "pvbenchactive: %s tidak bisa dibuka\n", argv[1]);
    return 2;
  }
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  if (b.size() < 64) {
    std::fprintf(stderr, "pvbenchactive: %s lebih pendek dari header\n", argv[1]);
    return 2;
  }
  const size_t length = b[4] | (b[5] << 8);  // the record length, little-endian at offset 4
  if (length < 5) {
    std::fprintf(stderr, "pvbenchactive: panjang rekord %zu\n", length);
    return 2;
  }
  const size_t first = length * ((length + 127) / length);
  uint64_t hash = 14695981039346656037ULL;
  uint64_t count = 0;
  for (size_t p = first; p + length <= b.size(); p += length) {
    if (b[p] == 0xFF) continue;
    ++count;
    for (size_t i = p; i < p + length; ++i) hash = (hash ^ b[i]) * 1099511628211ULL;
  }
  std::printf("%llu %016llx\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(hash));
  return 0;
}
