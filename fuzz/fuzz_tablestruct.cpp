// <table>.str loader: any file content is loaded, refused with a status, or ends the run by
// design; a loaded structure writes back to a file that loads the same.
#include "dictionary/tablestruct.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_setup();
  return 0;
}

namespace {

// Loads into the entry; false when the run would have ended.
bool load(IFIL& entry, const uint8_t* data, size_t size, int16_t* status) {
  FILE* f = fuzz_stream(data, size);
  bool done = true;
  try {
    *status = table_str_load(entry, f, "cus.str");
  } catch (const FuzzProcessEnd& end) {
    FUZZ_CHECK(end.status == -1);
    done = false;
  }
  std::fclose(f);
  return done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The catalog entry's own values come first, then the file.
  FuzzInput in{data, size};
  IFIL entry;
  entry.tblname = (in.byte() & 1) ? "cus" : "cu";
  entry.reclen = in.u16();
  entry.noofidx = static_cast<int16_t>(in.byte() % 40);
  entry.pnoofdoda = static_cast<int16_t>(static_cast<int8_t>(in.byte()) % 3);
  const int16_t before = entry.pnoofdoda;
  int16_t status = 0;
  if (!load(entry, in.data, in.size, &status)) return 0;
  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(entry.pidx.size() >= static_cast<size_t>(entry.noofidx));
  for (const IIDX& x : entry.pidx) FUZZ_CHECK(x.pseg.size() == static_cast<size_t>(x.inoofseg));
  FUZZ_CHECK(entry.pnoofdoda == before || entry.pnoofdoda == static_cast<int>(entry.pdoda.size()));

  std::vector<uint8_t> image = table_str_image(entry.pidx, entry.pdoda);
  if (image.empty()) return 0;  // the names no longer fit the format's counts
  IFIL again = entry;
  again.pidx.clear();
  again.pdoda.clear();
  again.pnoofdoda = 0;
  int16_t status2 = 0;
  FUZZ_CHECK(load(again, image.data(), image.size(), &status2));
  FUZZ_CHECK(status2 == status);
  FUZZ_CHECK(again.pidx == entry.pidx);
  FUZZ_CHECK(again.pdoda == entry.pdoda);
  return 0;
}
