/*
 * Loads the structure dictionary from a file into one process-wide Dictionary, looks tables up in
 * it by name, and builds the byte image that is written back. pst_read chooses the path through
 * posting_path, opens the file and hands the stream to pst_load. pst_load checks the four header
 * counts, reads the four blocks in file order, resolves text offsets through TextBlock and numbers
 * each table's files. It replaces g_dictionary in one move, and only at the end. DT_FINDFIL and
 * dictionary() read that shared state, and pst_release empties it. posting_image works the other
 * way: it gathers names into TextBlockWriter blocks and refuses counts the header cannot hold.
 */
#include "dictionary/posting.h"

#include <cstring>

#include "engine/codec.h"
#include "runtime/runtime.h"
#include "runtime/strformat.h"

namespace {

// The single loaded dictionary. pst_load replaces it whole and only after every check has passed,
// so a refused file leaves the previous contents in place.
Dictionary g_dictionary;

// Reports the file and the reason through error_message, then yields the failure status 1 for the
// caller to return directly.
int16_t damaged(const std::string& path, const std::string& why) {
  error_message(
      format_message("pst_restore: File %s isinya kacau: %s\n", path.c_str(), why.c_str()));
  return 1;
}

}  // namespace

Dictionary& dictionary() {
  return g_dictionary;
}

// An empty directory in the run context falls through to the next choice; the last choice is a
// bare name, which fopen resolves against the working directory.
std::string posting_path() {
  const RunContext& rc = run_context();
  if (!rc.data_dir.empty()) return rc.data_dir + "/posting.str";
  if (!rc.program_dir.empty()) return rc.program_dir + "/posting.str";
  return "posting.str";
}

int16_t pst_load(FILE* f, const std::string& path) {
  std::vector<uint8_t> header(kPostHeaderSize);
  read_block(f, header);
  // The counts are read as signed values, so a header value such as 0xFFFF comes out as -1 and is
  // refused below instead of being taken as 65535.
  const int16_t n = get16s(&header[kPostCatalogCount]);
  const int16_t t = get16s(&header[kPostCatalogText]);
  const int16_t m = get16s(&header[kPostFieldCount]);
  const int16_t u = get16s(&header[kPostFieldText]);
  const struct {
    int16_t value;
    const char* block;
  } counts[] = {{n, "IFIL"}, {t, "IFIL TEXT"}, {m, "DODA"}, {u, "DODA TEXT"}};
  for (const auto& c : counts) {
    if (c.value < 0) return damaged(path, strformat("jumlah %s = %d", c.block, c.value));
  }
  // Text with no entries to point into it is taken as damage, while zero entries with zero text is
  // a valid empty dictionary.
  if (t > 0 && n == 0) return damaged(path, "ada IFIL TEXT tanpa IFIL");
  if (u > 0 && m == 0) return damaged(path, "ada DODA TEXT tanpa DODA");

  std::vector<uint8_t> catalog_bytes, catalog_text, field_bytes, field_text;
  // These sizes are computed in size_t after the sign checks, which limit each count to the range
  // 0 to 32767.
  const struct {
    std::vector<uint8_t>* block;
    size_t size;
    const char* name;
  } blocks[] = {
      {&catalog_bytes, kIfilSize * static_cast<size_t>(n), "IFIL"},
      {&catalog_text, static_cast<size_t>(t), "IFIL TEXT"},
      {&field_bytes, kDodaSize * static_cast<size_t>(m), "DODA"},
      {&field_text, static_cast<size_t>(u), "DODA TEXT"},
  };
  for (const auto& b : blocks) {
    // All four blocks are allocated before any is read, so a lack of memory is refused before
    // anything is taken from the stream.
    if (!allocate_block(*b.block, b.size)) {
      error_message(format_message("pst_restore: Memori untuk %s tidak mencukupi\n\n", b.name));
      return 1;
    }
  }
  // The blocks in file order; a short file leaves what was not read zero.
  for (const auto& b : blocks) read_block(f, *b.block);
  // TextBlock appends its own zero, so a name starting on the block's last byte still ends.
  const TextBlock ctext(std::move(catalog_text));
  const TextBlock ftext(std::move(field_text));

  // Every table takes noofidx + 1 file numbers from a running signed 16-bit counter.
  Dictionary d;
  d.stamp16 = get16(&header[kPostStamp16]);
  d.stamp32 = get32(&header[kPostStamp32]);
  d.catalog.reserve(static_cast<size_t>(n));
  int16_t r = 0;
  for (int i = 0; i < n; ++i) {
    IfilImage im = decode_ifil(&catalog_bytes[kIfilSize * static_cast<size_t>(i)]);
    if (!ctext.holds(im.tblname) || !ctext.holds(im.firstfld) || !ctext.holds(im.lastfld)) {
      return damaged(path, strformat("teks IFIL ke %d di luar IFIL TEXT", i + 1));
    }
    // A negative index count would make the running file counter step backwards, so it is refused.
    if (im.rec.noofidx < 0) {
      return damaged(path, strformat("noofidx IFIL ke %d = %d", i + 1, im.rec.noofidx));
    }
    IFIL entry = im.rec;
    entry.tblname = ctext.at(im.tblname);
    entry.firstfld = ctext.at(im.firstfld);
    entry.lastfld = ctext.at(im.lastfld);
    // Example: noofidx values of 3, 0 and 1 give datfilno 0, 4 and 5 and a total of 7, because
    // each table takes one number for its data file plus one per index.
    entry.datfilno = r;
    // The int16_t cast lets the sum wrap: tables with 32000 and 766 indexes give the second table
    // 32001 and a total of -32768.
    r = static_cast<int16_t>(r + entry.noofidx + 1);
    d.catalog.push_back(std::move(entry));
  }
  d.total_files = r;
  // Signed on purpose: a negative total passes here and the engine refuses it.
  if (r > kMaxTotalFiles) {
    error_message(format_message("Jumlah file dan index %d melebihi batas MAXFIL-6 = %d\n", r,
                                 kMaxTotalFiles));
    return 1;
  }
  d.fields.reserve(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    DodaImage im = decode_doda(&field_bytes[kDodaSize * static_cast<size_t>(i)]);
    if (!ftext.holds(im.fsymb)) {
      return damaged(path, strformat("nama DODA ke %d di luar DODA TEXT", i + 1));
    }
    im.rec.fsymb = ftext.at(im.fsymb);
    d.fields.push_back(std::move(im.rec));
  }
  // The assignment comes after every possible early return, so a refusal never leaves a partly
  // loaded dictionary.
  g_dictionary = std::move(d);
  return 0;
}

int16_t pst_read() {
  std::string path = posting_path();
  // Opened for updating too, so that a write-protected dictionary is refused.
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) {
    error_message(format_message("pst_restore: Tidak bisa membuka %s\n", path.c_str()));
    // end_run_on_failure does not come back here; the run ends with kExitFailure, so pst_load
    // never receives a null stream.
    end_run_on_failure(kExitFailure, last_error_message());
  }
  int16_t status = pst_load(f, path);
  std::fclose(f);
  return status;
}

uint64_t ifil_image_position(size_t index) {
  // The catalog images follow the header directly, so the image at index 2 starts at 14 + 2 *
  // kIfilSize.
  return kPostHeaderSize + kIfilSize * uint64_t{index};
}

int16_t DT_FINDFIL(const char* name) {
  const std::vector<IFIL>& catalog = g_dictionary.catalog;
  for (size_t i = 0; i < catalog.size(); ++i) {
    // strncmp stops at the first difference or NUL within 8 characters. So "abc" matches only a
    // name that is exactly "abc", while "abcdefghZZ" matches "abcdefgh1". The first match in
    // catalog order wins.
    if (std::strncmp(catalog[i].tblname.c_str(), name, 8) == 0) return static_cast<int16_t>(i);
  }
  return -1;
}

void pst_release() {
  g_dictionary = Dictionary{};
}

std::vector<uint8_t> posting_image(const std::vector<IFIL>& catalog,
                                   const std::vector<DODA>& fields, uint16_t stamp16,
                                   uint32_t stamp32) {
  TextBlockWriter ctext;
  std::vector<uint8_t> entries(kIfilSize * catalog.size());
  for (size_t i = 0; i < catalog.size(); ++i) {
    const IFIL& e = catalog[i];
    uint32_t name = ctext.add(e.tblname);
    uint32_t first = ctext.add(e.firstfld);
    uint32_t last = ctext.add(e.lastfld);
    encode_ifil(&entries[kIfilSize * i], e, name, first, last);
  }
  TextBlockWriter ftext;
  std::vector<uint8_t> field_entries(kDodaSize * fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    encode_doda(&field_entries[kDodaSize * i], fields[i], ftext.add(fields[i].fsymb));
  }
  // The text sizes are known only after encoding, so the check comes here. For example, 32768
  // fields are refused and 32767 accepted.
  for (size_t count : {catalog.size(), ctext.bytes().size(), fields.size(), ftext.bytes().size()}) {
    if (count > kMaxStoredCount) return {};
  }
  std::vector<uint8_t> out(kPostHeaderSize);
  put16(&out[kPostCatalogCount], static_cast<uint16_t>(catalog.size()));
  put16(&out[kPostCatalogText], static_cast<uint16_t>(ctext.bytes().size()));
  put16(&out[kPostFieldCount], static_cast<uint16_t>(fields.size()));
  put16(&out[kPostFieldText], static_cast<uint16_t>(ftext.bytes().size()));
  put16(&out[kPostStamp16], stamp16);
  put32(&out[kPostStamp32], stamp32);
  // The blocks are appended in the same order pst_load reads them.
  out.insert(out.end(), entries.begin(), entries.end());
  out.insert(out.end(), ctext.bytes().begin(), ctext.bytes().end());
  out.insert(out.end(), field_entries.begin(), field_entries.end());
  out.insert(out.end(), ftext.bytes().begin(), ftext.bytes().end());
  return out;
}
