// pvbenchcsv: writes the active records of a large sample table (pvmkdb --table) to standard
// output as CSV rows kode,grup,nilai,isi, so that another database can be given the very
// key bytes that the table's indexes hold: the texts as they stand, trailing blanks
// included, and the signed 4-byte integer as a number.
//   pvbenchcsv NAME <NAME.dat>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/records.h"
#include "tools/mkdb.h"

namespace {

uint16_t offset_of(const SampleTable& t, const std::string& field) {
  for (const DODA& f : t.fields) {
    if (f.fsymb == field) return f.foffset;
  }
  return 0;
}

// Texts of the sample table hold letters, digits, '-' and blanks: no quoting is needed.
void put_text(std::string& out, const uint8_t* bytes, size_t len) {
  out.append(reinterpret_cast<const char*>(bytes), len);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Pemakaian: pvbenchcsv NAMA <NAMA.dat>\n", stderr);
    return 2;
  }
  const std::string name = argv[1];
  const SampleTable t = large_table(name, 0, KeyOrder::kRandom);
  const std::string p = name.substr(0, 3);
  const uint16_t kode = offset_of(t, p + "kode");
  const uint16_t grup = offset_of(t, p + "grup");
  const uint16_t nilai = offset_of(t, p + "nilai");
  const uint16_t isi = offset_of(t, p + "isi");
  const uint16_t len = t.entry.reclen;

  FILE* in = std::fopen(argv[2], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "pvbenchcsv: tidak bisa membaca %s\n", argv[2]);
    return 1;
  }
  std::vector<uint8_t> skip(first_record_position(len));
  if (std::fread(skip.data(), 1, skip.size(), in) != skip.size()) {
    std::fprintf(stderr, "pvbenchcsv: %s terlalu pendek\n", argv[2]);
    std::fclose(in);
    return 1;
  }
  std::vector<uint8_t> r(len);
  std::string out;
  while (std::fread(r.data(), 1, len, in) == len) {
    if (r[0] == 0xFF) continue;  // a deleted record
    out.clear();
    put_text(out, &r[kode], 20);
    out += ',';
    put_text(out, &r[grup], 24);
    out += ',';
    out += std::to_string(static_cast<int32_t>(get32s(&r[nilai])));
    out += ',';
    put_text(out, &r[isi], 80);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  std::fclose(in);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
