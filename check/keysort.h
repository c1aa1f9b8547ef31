// Index entries (a key of fixed length and its record position) put in order by key, then by
// position, in bounded memory: the entries gather in a chunk; a full chunk is sorted and written
// as a run to an unnamed temporary file, which goes when the sorter goes; the runs are read
// back merged. Entries that fit one chunk never touch the temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/keys.h"

// The bytes that the sorters of one table may hold together: 48 MB, or the number of bytes
// that the environment variable PVCHECK_SORT_CHUNK gives (for tests of the runs).
size_t sort_budget();

class KeySorter {
 public:
  // Entries of key_length bytes compared as key type key_type; at most budget bytes of
  // entries and their order are held in memory.
  KeySorter(size_t key_length, int key_type, size_t budget);
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;
  ~KeySorter();

  // Adds an entry; false, with errno left, when a full chunk could not be written out.
  bool add(const uint8_t* key, uint32_t pos);
  // Ends the adding and starts reading at the first entry; false, with errno left, when a run
  // could not be written or read.
  bool finish();
  // Starts reading again at the first entry; false, with errno left, on a read failure.
  bool rewind();
  // The next entry in order (the key stays valid until the next call); false at the end or on
  // a read failure, which failed() tells.
  bool next(const uint8_t** key, uint32_t* pos);

  bool failed() const { return failed_; }
  // The number of runs written to the temporary file (0 when everything fit one chunk).
  size_t runs() const { return runs_.size(); }
  size_t key_length() const { return len_; }

  // Orders two entries: negative, 0 or positive.
  int compare(const uint8_t* a, uint32_t pa, const uint8_t* b, uint32_t pb) const {
    const auto len = static_cast<uint16_t>(len_);
    const int c = bytes_ ? key_compare_bytes(a, b, len) : key_compare(a, b, len, type_);
    if (c != 0) return c;
    return pa < pb ? -1 : pa > pb ? 1 : 0;
  }

 private:
  struct Item {
    uint64_t prefix;  // 8 bytes of the key, most significant first (byte-ordered types)
    uint32_t index;   // the entry's place in the chunk
  };
  struct Run {
    int64_t offset = 0;
    size_t count = 0;
    size_t done = 0;              // entries of the run handed out or in its buffer
    std::vector<uint8_t> buffer;  // entries read ahead
    size_t at = 0, filled = 0;    // the buffer's next entry and its entries
  };

  const uint8_t* entry(size_t i) const { return chunk_.get() + i * stride_; }
  uint32_t position_of(const uint8_t* e) const;
  uint64_t digit(const uint8_t* e, size_t from) const;
  void sort_by_digits(Item* first, Item* last, size_t from);
  void sort_chunk();
  bool spill();
  bool fill(Run& r);
  const uint8_t* head(int r) const;
  bool run_less(int a, int b) const;

  size_t len_;
  int type_;
  bool bytes_;  // the key type orders its keys as unsigned bytes
  size_t stride_;
  size_t capacity_;  // entries a chunk holds
  size_t budget_;
  std::unique_ptr<uint8_t[]> chunk_;  // capacity_ entries, made at the first one
  size_t filled_ = 0;                 // entries in the chunk
  std::unique_ptr<Item[]> items_;     // the chunk's order
  size_t sorted_ = 0;                 // entries in that order
  int fd_ = -1;
  int64_t written_ = 0;
  std::vector<Run> runs_;
  std::vector<int> heap_;         // runs with entries left, the smallest head first
  size_t next_item_ = 0;          // reading a chunk that was never written out
  std::vector<uint8_t> current_;  // the entry next() handed out, read from a run
  bool failed_ = false;
};
