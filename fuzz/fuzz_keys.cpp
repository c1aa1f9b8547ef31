// Key build and comparison: a description that passes the check builds keys of exactly its
// length inside its buffers, and comparison is a consistent order; any other description is
// refused or fatal, never a read or write outside the buffers.
#include <vector>

#include "engine/keys.h"
#include "fuzz/fuzz_support.h"

namespace {

struct KeyFatal {
  int status;
};

int sign(int v) {
  return (v > 0) - (v < 0);
}

// Builds into a key buffer of exactly cap bytes; returns the result, -2 when fatal.
int build(const KeyDescription& d, const std::vector<uint8_t>& record, size_t used, uint16_t reclen,
          bool dup, uint32_t pos, std::vector<uint8_t>& key) {
  try {
    return key_build(d, record, used, reclen, dup, pos, key);
  } catch (const KeyFatal& fatal) {
    FUZZ_CHECK(fatal.status == 2);
    return -2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_setup();
  set_end_process_handler([](int status) { throw KeyFatal{status}; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  // A description as the file-set layer makes it: the index's segments, then the end mark.
  KeyDescription d;
  const int nsegs = in.byte() % (kMaxKeySegments + 1);
  for (int i = 0; i < nsegs; ++i) {
    d.seg[i].pos = static_cast<int16_t>(in.u16());
    d.seg[i].len = static_cast<int16_t>(static_cast<int8_t>(in.byte()));
    d.seg[i].kind = static_cast<int16_t>(in.byte());
  }
  d.padchar = in.byte();
  d.nullflag = in.byte() & 1;
  const int16_t keytype = static_cast<int16_t>(in.byte() % 20);
  const uint16_t reclen = in.byte();
  const bool dup = in.byte() & 1;
  const uint32_t pos = in.u32();
  // Two records of the rest of the input, each at least reclen bytes.
  const size_t half = in.size / 2;
  std::vector<uint8_t> rec_a(in.data, in.data + half), rec_b(in.data + half, in.data + in.size);
  const size_t used_a = rec_a.size(), used_b = rec_b.size();
  if (rec_a.size() < reclen) rec_a.resize(reclen);
  if (rec_b.size() < reclen) rec_b.resize(reclen);

  int total = 0;
  for (int i = 0; i < nsegs; ++i) total += d.seg[i].len;
  const int keylen = total + (dup ? 4 : 0);
  const KeyDescCheck check =
      check_key_description(d, nsegs, static_cast<int16_t>(keylen), keytype, reclen);
  if (check.status != 0 || keylen < 1) {
    // Unchecked use must still stay inside its buffers.
    std::vector<uint8_t> key(in.size % 64);
    build(d, rec_a, used_a, reclen, dup, pos, key);
    return 0;
  }
  FUZZ_CHECK(check.reason.empty());
  std::vector<uint8_t> a(static_cast<size_t>(keylen)), b(static_cast<size_t>(keylen));
  int la = build(d, rec_a, used_a, reclen, dup, pos, a);
  int lb = build(d, rec_b, used_b, reclen, dup, pos ^ 1, b);
  FUZZ_CHECK(la == 0 || la == keylen);
  FUZZ_CHECK(lb == 0 || lb == keylen);

  const uint16_t len = static_cast<uint16_t>(keylen);
  const int ab = key_compare(a.data(), b.data(), len, keytype);
  const int ba = key_compare(b.data(), a.data(), len, keytype);
  FUZZ_CHECK(sign(ab) == -sign(ba));
  FUZZ_CHECK(key_compare(a.data(), a.data(), len, keytype) == 0);
  const int t = keytype & ~0x10;
  if (t == 0 || t == 4 || t == 8 || t == 12) {
    // The size of the result counts the equal leading bytes.
    if (ab != 0) {
      const int j = (ab > 0 ? ab : -ab) - 1;
      FUZZ_CHECK(j < keylen && a[j] != b[j]);
      for (int i = 0; i < j; ++i) FUZZ_CHECK(a[i] == b[i]);
    }
  }
  if (t != 2 && t != 3) {
    std::vector<uint8_t> inf(len);
    infinity_key(inf.data(), len, keytype);
    FUZZ_CHECK(key_compare(inf.data(), a.data(), len, keytype) >= 0);
  }
  return 0;
}
