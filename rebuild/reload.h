// The key reload: one empty index member filled with a key for every active record of its
// data file, the keys collected in sorted batches, and the report of refused duplicates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/header.h"
#include "engine/keys.h"

// Bytes of the work area that holds one batch.
inline constexpr size_t kWorkAreaSize = 100000;

// The working storage of one rebuild: the batch work area, the record buffer (grown for long
// variable-length records) and the rebuild status, a code and the file it concerns.
struct RebuildWork {
  uint8_t* area = nullptr;
  uint8_t* record = nullptr;
  uint16_t record_size = 0;
  int16_t code = 0;
  int16_t file = 0;
  std::string loading;  // what the progress display calls the index being loaded

  // Sets the status and returns its code.
  int16_t set(int16_t status, int16_t file_number) {
    code = status;
    file = file_number;
    return status;
  }
};

// Keys that one batch holds for key length L: (100000 div (L + 6)) - 1.
uint16_t batch_capacity(int16_t key_length);

// A batch in the work area: N record positions (4 bytes each), then N slot numbers (16-bit
// each), then N keys of key_length bytes. Slot-number entry s names the key and position
// that stand at place s of the batch order.
class Batch {
 public:
  Batch(uint8_t* area, int16_t key_length, int key_type);

  uint16_t capacity() const { return capacity_; }
  // Stores key and position at place i and names place i in slot-number entry i.
  void store(uint16_t i, const uint8_t* key, uint32_t position);
  // The key and the record position named by slot-number entry s.
  const uint8_t* key_at(int s) const;
  uint32_t position_at(int s) const;
  // Sorts slot-number entries lo..hi into ascending key order (not stable); equal keys end
  // in the order of the work-area sort's steps.
  void sort(int lo, int hi);
  // Moves the keys and positions of places 0..last so that each stands where its slot-number
  // entry is, in batch order: the thread that inserts them then reads them front to back.
  void arrange(int last);

 private:
  // Sorts entries lo..hi when no two of their byte-ordered keys are equal: there is then one
  // ascending order, whatever the sort. False, with the entries untouched, when two are equal.
  bool sort_distinct(int lo, int hi);
  // The work-area sort, step by step.
  void sort_in_steps(int lo, int hi);
  uint16_t slot(int s) const;
  int compare(int a, int b) const;  // key(a) against key(b)
  int compare_to(int a, const uint8_t* pivot) const;
  void exchange(int a, int b);

  uint8_t* positions_;
  uint8_t* slots_;
  uint8_t* keys_;
  uint16_t key_length_;
  int key_type_;
  bool byte_ordered_;  // key types 0, 4, 8 and 12 order their keys as unsigned bytes
  uint16_t capacity_;
  // sort_distinct's copy of the slot numbers, each with its key's first bytes as a number.
  struct SortEntry {
    uint64_t prefix;
    uint16_t slot;
  };
  std::vector<SortEntry> order_;
  std::vector<uint8_t> arranged_;  // arrange's copy of the keys and positions
};

// One record's step of a key reload, the same whether the reload reads the record itself or a
// read-ahead reads it for it: a deleted fixed-length record is passed over; an active record
// gives its serial value and its key, and the key takes the next place of the batch, the first
// key of a full batch starting the next one.
class ReloadStep {
 public:
  enum Outcome {
    kPassed,   // a deleted record or a null key: nothing stored
    kStored,   // the key is in the batch
    kRefused,  // the key description is refused: nothing stored
    kStopped,  // the batch before could not be handed on
  };

  ReloadStep(const KeyDescription& desc, bool dupflag, uint16_t reclen, uint16_t serial_field,
             uint16_t key_length, uint16_t capacity)
      : desc_(desc),
        dupflag_(dupflag),
        reclen_(reclen),
        serial_field_(serial_field),
        capacity_(capacity),
        last_(static_cast<uint16_t>(capacity - 1)),
        key_(key_length) {}

  // The record at position p, used of its bytes in use; marked: whether the deleted mark of a
  // fixed-length record applies to it. serial(value) is told the record's serial value;
  // start(held) is asked before a key starts a new batch, held telling whether the batch before
  // holds places 0 .. capacity - 1 to hand on, and returns false when it could not.
  template <class Serial, class Start>
  Outcome take(Batch& batch, std::span<const uint8_t> record, size_t used, uint32_t p, bool marked,
               Serial&& serial, Start&& start) {
    if (marked && record[0] == kDeletedMark) return kPassed;
    if (const std::optional<uint32_t> value = read_serial(record, serial_field_)) serial(*value);
    const int length = key_build(desc_, record, used, reclen_, dupflag_, p, key_);
    if (length < 0) return kRefused;
    if (length == 0) return kPassed;
    if (static_cast<uint16_t>(last_ + 1) == capacity_) {
      if (!start(open_)) return kStopped;
      last_ = 0;
      open_ = true;
    } else {
      ++last_;
    }
    batch.store(last_, key_.data(), p);
    return kStored;
  }

  // Whether a batch holds keys, at places 0 .. last().
  bool open() const { return open_; }
  uint16_t last() const { return last_; }

 private:
  const KeyDescription& desc_;
  bool dupflag_;
  uint16_t reclen_;
  uint16_t serial_field_;
  uint16_t capacity_;
  uint16_t last_;  // the first key stored starts batch 1
  bool open_ = false;
  std::vector<uint8_t> key_;
};

// Loads every active record's key into the empty index member `member` of data file d (named
// data_name, closed on entry and on a successful return). Returns 0 or the status, which is
// also left in work.
int16_t key_reload(RebuildWork& work, int16_t member, int16_t d, const char* data_name);

// Called after every key that a reload inserts, with the member, the count inserted into it so
// far and the add mode of its batch (tests watch the load or stop the process there; null for
// none).
using ReloadHook = void (*)(int16_t member, uint32_t inserted, int16_t add_mode);
void set_reload_hook(ReloadHook hook);
