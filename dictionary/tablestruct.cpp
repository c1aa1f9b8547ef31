/*
 * Reads and writes a table's structure file: a header of five counts followed by segment, index,
 * index-text, field and field-text blocks. table_str_load reads the header and then every block,
 * checks and decodes the indexes and fields into local lists, and only then moves them into the
 * catalog entry, so a damaged file ends the run before the entry changes. It then lays the fields
 * out in the record and compares the rounded length with the entry's reclen. table_str_image
 * writes the same blocks in the same order.
 */
#include "dictionary/tablestruct.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/codec.h"
#include "runtime/runtime.h"
#include "runtime/strformat.h"

namespace {

// A table's field names begin with the first characters of its name.
constexpr int kPrefixLength = 3;

// Appends the reason to the damage report, shows it on the status line and ends the run with
// kExitFailure; it never returns, so any check that calls it stops the load there.
[[noreturn]] void damaged(const std::string& path, const std::string& why) {
  const std::string text =
      format_message("DT_OPNCRTIFIL: File %s isinya kacau: %s\n", path.c_str(), why.c_str());
  status_message(text.c_str());
  end_run_on_failure(kExitFailure, text);
}

}  // namespace

// Index 0 of the table holds 0, so type 0 is refused like any type of 14 or more; type 5 aligns to
// 4, type 13 to 2.
int field_alignment(uint16_t fdtype) {
  static constexpr int kAlignment[14] = {0, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 1, 2};
  return fdtype < 14 ? kAlignment[fdtype] : 0;
}

// The first non-empty directory wins: with both directories set, cus gives <data dir>/cus.str.
std::string table_str_path(const IFIL& entry) {
  const RunContext& rc = run_context();
  std::string file = entry.tblname + ".str";
  if (!rc.data_dir.empty()) return rc.data_dir + "/" + file;
  if (!rc.program_dir.empty()) return rc.program_dir + "/" + file;
  return file;
}

int16_t table_str_load(IFIL& entry, FILE* f, const std::string& path) {
  // An entry that already holds fields is only reported and waited on; the load goes on and
  // replaces them when the file has fields.
  if (entry.pnoofdoda != -1 && entry.pnoofdoda != 0) {
    status_message(format_message("DT_OPNCRTIFIL: ifilsptr->pnoofdoda = %d\n", entry.pnoofdoda));
    pause_for_key();
  }
  std::vector<uint8_t> header(kStrHeaderSize);
  read_block(f, header);
  const int16_t nf = get16s(&header[kStrFieldCount]);
  const int16_t nv = get16s(&header[kStrFieldText]);
  const int16_t ns = get16s(&header[kStrSegCount]);
  const int16_t nx = get16s(&header[kStrIdxCount]);
  const int16_t nw = get16s(&header[kStrIdxText]);
  // Any negative count ends the run at once, before a block is allocated, with the report that
  // carries no reason.
  if (nf < 0 || nv < 0 || ns < 0 || nx < 0 || nw < 0) {
    const std::string text = format_message("DT_OPNCRTIFIL: File %s isinya kacau\n", path.c_str());
    status_message(text.c_str());
    end_run_on_failure(kExitFailure, text);
  }
  if (nv > 0 && nf == 0) damaged(path, "ada text doda tanpa DODA");
  if (nw > 0 && nx == 0) damaged(path, "ada TEXT IIDX tanpa IIDX");
  // The file must define at least as many indexes as the catalog entry counts; more are accepted.
  if (nx < entry.noofidx) {
    damaged(path, strformat("hanya %d IIDX, posting.str menyebut %d index", nx, entry.noofidx));
  }

  std::vector<uint8_t> field_bytes, field_text, seg_bytes, idx_bytes, idx_text;
  const struct {
    std::vector<uint8_t>* block;
    size_t size;
    const char* message;
  } blocks[] = {
      {&field_bytes, kDodaSize * static_cast<size_t>(nf),
       "DT_OPNCRTIFIL: Memori untuk DODA tidak mencukupi\n\n"},
      {&field_text, static_cast<size_t>(nv), "DT_OPNCRTIFIL: Memori untuk text doda habis\n"},
      {&seg_bytes, kIsegSize * static_cast<size_t>(ns), "DT_OPNCRTIFIL: Memori untuk ISEG habis\n"},
      {&idx_bytes, kIidxSize * static_cast<size_t>(nx), "DT_OPNCRTIFIL: Memori untuk IIDX habis\n"},
      {&idx_text, static_cast<size_t>(nw), "DT_OPNCRTIFIL: Memori untuk TEXT IIDX habis\n"},
  };
  // Each block becomes zero bytes of its stored size; when one cannot be had the load returns 1
  // with the entry untouched and nothing more read.
  for (const auto& b : blocks) {
    if (!allocate_block(*b.block, b.size)) {
      status_message(b.message);
      return 1;
    }
  }
  // A short file leaves what was not read zero.
  read_block(f, seg_bytes);
  read_block(f, idx_bytes);
  read_block(f, idx_text);
  read_block(f, field_bytes);
  read_block(f, field_text);
  const TextBlock itext(std::move(idx_text));
  const TextBlock ftext(std::move(field_text));

  std::vector<IIDX> indexes;
  indexes.reserve(static_cast<size_t>(nx));
  // Indexes are decoded into a local list first, so a damaged index ends the run while the entry
  // still holds what it had.
  for (int i = 0; i < nx; ++i) {
    IidxImage im = decode_iidx(&idx_bytes[kIidxSize * static_cast<size_t>(i)]);
    if (im.rec.inoofseg < 0) {
      damaged(path, strformat("jumlah segmen IIDX ke %d = %d", i + 1, im.rec.inoofseg));
    }
    // The range pseg to pseg+inoofseg must lie within the ns segments; testing pseg first keeps ns
    // - pseg from wrapping. With ns 4 and pseg 2, up to 2 segments pass, ending exactly at the
    // list's end.
    if (im.pseg > static_cast<uint32_t>(ns) ||
        static_cast<uint32_t>(im.rec.inoofseg) > static_cast<uint32_t>(ns) - im.pseg) {
      damaged(path, strformat("segmen IIDX ke %d di luar ISEG", i + 1));
    }
    if (!itext.holds(im.iname))
      damaged(path, strformat("nama IIDX ke %d di luar TEXT IIDX", i + 1));
    im.rec.iname = itext.at(im.iname);
    for (int s = 0; s < im.rec.inoofseg; ++s) {
      im.rec.pseg.push_back(decode_iseg(&seg_bytes[kIsegSize * (im.pseg + s)]));
    }
    indexes.push_back(std::move(im.rec));
  }
  std::vector<DODA> fields;
  fields.reserve(static_cast<size_t>(nf));
  for (int i = 0; i < nf; ++i) {
    DodaImage im = decode_doda(&field_bytes[kDodaSize * static_cast<size_t>(i)]);
    if (!ftext.holds(im.fsymb))
      damaged(path, strformat("nama DODA ke %d di luar text doda", i + 1));
    // Refusing types outside 1 to 13 here also keeps the alignment, used as a divisor below, from
    // being 0.
    if (field_alignment(im.rec.fdtype) == 0) {
      damaged(path, strformat("fdtype DODA ke %d = %d", i + 1, im.rec.fdtype));
    }
    im.rec.fsymb = ftext.at(im.fsymb);
    fields.push_back(std::move(im.rec));
  }
  // When the file has no indexes or no fields, the entry's own list of that kind is left as it
  // was.
  if (nx != 0) entry.pidx = std::move(indexes);
  if (nf != 0) {
    entry.pdoda = std::move(fields);
    entry.pnoofdoda = nf;
  }

  // Offsets: each field is aligned after the end of the previous one, unless the buffer
  // addresses of the field and of the first field give it. Positions are 16-bit.
  uint16_t end = 0;
  for (int i = 0; i < nf; ++i) {
    DODA& field = entry.pdoda[static_cast<size_t>(i)];
    // Each field name must begin with the same three characters as the table name; otherwise the
    // run is reported, paused and ended, with pidx and pdoda already replaced.
    if (std::strncmp(field.fsymb.c_str(), entry.tblname.c_str(), kPrefixLength) != 0) {
      const std::string text =
          format_message("%d huruf pertama dari field %s harus sama dengan nama file %s\n",
                         kPrefixLength, field.fsymb.c_str(), entry.tblname.c_str());
      status_message(text.c_str());
      pause_for_key();
      end_run_on_failure(kExitFailure, text);
    }
    const int align = field_alignment(field.fdtype);
    // Rounds the previous field's end up to the alignment: after a 1-byte field ending at 1, a
    // type 5 field gets (1+3)/4*4 = 4.
    const uint16_t aligned = static_cast<uint16_t>((end + align - 1) / align * align);
    uint16_t offset = aligned;
    const uint32_t first = entry.pdoda.front().fbufaddr;
    // With both buffer addresses given, their difference cut to 16 bits is kept as the offset even
    // when it lies more than 3 bytes from the aligned one, which is only reported with a pause:
    // addresses 1000 and 1008 give 8 against an aligned 4.
    if (field.fbufaddr != 0 && first != 0) {
      offset = static_cast<uint16_t>(field.fbufaddr - first);
      if (std::abs(int{offset} - int{aligned}) > 3) {
        status_message("Fatal Error in offset-Call your vendor\n");
        pause_for_key();
      }
    }
    field.foffset = offset;
    end = static_cast<uint16_t>(offset + field.fsize);
  }
  // The worked fields end at 10, giving 12; no fields give 0.
  const int computed = (end + 3) / 4 * 4;
  // A mismatch returns 1 but leaves the structure and offsets loaded.
  if (computed != entry.reclen) {
    show_info(format_message(
        "\nDT_OPNCRTIFIL: File %s panjang rekord di posting.str = %d\n perhitungan field di "
        "%s.str = %d\n",
        entry.tblname.c_str(), entry.reclen, entry.tblname.c_str(), computed));
    return 1;
  }
  return 0;
}

// next_seg counts the segments written so far, so each index stores the element number of its
// first segment and the indexes' segments follow one another as the loader expects.
std::vector<uint8_t> table_str_image(const std::vector<IIDX>& indexes,
                                     const std::vector<DODA>& fields) {
  std::vector<uint8_t> segs, idx;
  TextBlockWriter itext;
  uint32_t next_seg = 0;
  for (const IIDX& x : indexes) {
    uint8_t image[kIidxSize];
    encode_iidx(image, x, next_seg, itext.add(x.iname));
    idx.insert(idx.end(), image, image + kIidxSize);
    for (const ISEG& s : x.pseg) {
      uint8_t seg[kIsegSize];
      encode_iseg(seg, s);
      segs.insert(segs.end(), seg, seg + kIsegSize);
      ++next_seg;
    }
  }
  std::vector<uint8_t> flds;
  TextBlockWriter ftext;
  for (const DODA& d : fields) {
    uint8_t image[kDodaSize];
    encode_doda(image, d, ftext.add(d.fsymb));
    flds.insert(flds.end(), image, image + kDodaSize);
  }
  // The header stores each of these as a signed 16-bit number, so any above 32767 gives an empty
  // result.
  for (size_t count : {fields.size(), ftext.bytes().size(), size_t{next_seg}, indexes.size(),
                       itext.bytes().size()}) {
    if (count > kMaxStoredCount) return {};
  }
  std::vector<uint8_t> out(kStrHeaderSize);
  put16(&out[kStrFieldCount], static_cast<uint16_t>(fields.size()));
  put16(&out[kStrFieldText], static_cast<uint16_t>(ftext.bytes().size()));
  put16(&out[kStrSegCount], static_cast<uint16_t>(next_seg));
  put16(&out[kStrIdxCount], static_cast<uint16_t>(indexes.size()));
  put16(&out[kStrIdxText], static_cast<uint16_t>(itext.bytes().size()));
  // The blocks follow the header in the order the loader reads them; as_const gives all five
  // entries the same const pointer type.
  for (const std::vector<uint8_t>* block : {&std::as_const(segs), &std::as_const(idx),
                                            &itext.bytes(), &std::as_const(flds), &ftext.bytes()}) {
    out.insert(out.end(), block->begin(), block->end());
  }
  return out;
}
