// posting.str loader: any file content is read or refused, and what is read writes back to
// a file that reads the same.
#include "dictionary/posting.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pst_release();
  FILE* f = fuzz_stream(data, size);
  int16_t status = pst_load(f, "posting.str");
  std::fclose(f);
  FUZZ_CHECK(status == 0 || status == 1);
  if (status != 0) {
    FUZZ_CHECK(dictionary().catalog.empty());
    return 0;
  }
  Dictionary first = dictionary();
  for (const char* name : {"", "abc", "abcdefgh", "abcdefghi"}) {
    int16_t i = DT_FINDFIL(name);
    FUZZ_CHECK(i >= -1 && i < static_cast<int>(first.catalog.size()));
  }
  for (const IFIL& e : first.catalog) FUZZ_CHECK(DT_FINDFIL(e.tblname.c_str()) >= 0);

  std::vector<uint8_t> image =
      posting_image(first.catalog, first.fields, first.stamp16, first.stamp32);
  if (image.empty()) return 0;  // the names no longer fit the format's counts
  f = fuzz_stream(image.data(), image.size());
  status = pst_load(f, "posting.str");
  std::fclose(f);
  FUZZ_CHECK(status == 0);
  const Dictionary& second = dictionary();
  FUZZ_CHECK(second.catalog == first.catalog);
  FUZZ_CHECK(second.fields == first.fields);
  FUZZ_CHECK(second.total_files == first.total_files);
  FUZZ_CHECK(second.stamp16 == first.stamp16 && second.stamp32 == first.stamp32);
  return 0;
}
