// The active records of data files, read straight from their bytes with no help from the
// engine. For each file it prints their count and a 64-bit FNV-1a hash of their bytes, one
// line a file, so that two files can be compared record for record.
//   pvbenchactive <file.dat>[:<record length>|:areas:<node size>[:logical]] ...
// A fixed-length data file: every whole record slot from the first record position to the
// file's end whose first byte is not the deleted mark, in file order; the record length is
// that of the header unless given (a damaged header then does not mislead the count).
// ":areas:<node size>": a variable-length data file, every area marked as holding a record
// with a used length above 0, from the node size on, its used bytes, in file order; with
// ":logical" only up to the header's logical end (an area beyond it is no longer part of the
// table once a repair has written the header).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Tally {
  uint64_t hash = 14695981039346656037ULL;
  uint64_t count = 0;
  void add(const uint8_t* p, size_t n) {
    ++count;
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ULL;
  }
};

size_t get16(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8);
}

// Fixed length: the first record position is the smallest multiple of the length from 128.
bool fixed(const std::vector<uint8_t>& b, size_t length, Tally& t) {
  if (length < 5) {
    std::fprintf(stderr, "pvbenchactive: panjang rekord %zu\n", length);
    return false;
  }
  const size_t first = length * ((length + 127) / length);
  for (size_t p = first; p + length <= b.size(); p += length) {
    if (b[p] != 0xFF) t.add(&b[p], length);
  }
  return true;
}

// Variable length: 6-byte area headers (mark, space, used length) from the node size on; the
// walk ends at a mark that is none of the three or at an area that the file, or when asked the
// logical end (little-endian at offset 28), does not hold.
bool areas(const std::vector<uint8_t>& b, size_t node_size, bool logical, Tally& t) {
  const int32_t logical_end = static_cast<int32_t>(get16(b, 28) | (get16(b, 30) << 16));
  size_t end = b.size();
  if (logical) end = logical_end < 0 ? 0 : std::min(end, static_cast<size_t>(logical_end) + 1);
  for (size_t head = node_size; head + 6 <= end;) {
    const size_t mark = get16(b, head), space = get16(b, head + 2), used = get16(b, head + 4);
    if (mark != 0xFAFA && mark != 0xFDFD && mark != 0xFBFB) break;
    if (head + 6 + space > end) break;
    if (mark == 0xFAFA && used > 0 && used <= space) t.add(&b[head + 6], used);
    head += 6 + space;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(
        "Pemakaian: pvbenchactive <file.dat>[:<panjang rekord>|:areas:<ukuran node>[:logical]] "
        "...\n",
        stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    std::string how;
    if (const size_t colon = path.find(':'); colon != std::string::npos) {
      how = path.substr(colon + 1);
      path.resize(colon);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "pvbenchactive: %s tidak bisa dibuka\n", path.c_str());
      return 2;
    }
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (b.size() < 64) {
      std::fprintf(stderr, "pvbenchactive: %s lebih pendek dari header\n", path.c_str());
      return 2;
    }
    Tally t;
    bool ok;
    if (how.starts_with("areas:")) {
      char* rest = nullptr;
      const size_t node_size = std::strtoul(how.c_str() + 6, &rest, 10);
      ok = areas(b, node_size, std::string(rest) == ":logical", t);
    } else {
      // The record length, little-endian at offset 4, unless given.
      ok = fixed(b, how.empty() ? get16(b, 4) : std::strtoul(how.c_str(), nullptr, 10), t);
    }
    if (!ok) return 2;
    std::printf("%llu %016llx\n", static_cast<unsigned long long>(t.count),
                static_cast<unsigned long long>(t.hash));
  }
  return 0;
}
