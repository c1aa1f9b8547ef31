#include "rebuild/reload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "dictionary/fileset.h"
#include "engine/btree.h"
#include "engine/engine.h"
#include "engine/keys.h"
#include "rebuild/readahead.h"
#include "rebuild/rebuild.h"
#include "runtime/runtime.h"

namespace {

ReloadHook g_hook = nullptr;

// The leaf of the key this many places ahead in its batch is asked for before each insertion.
constexpr int kPrefetchAhead = 4;

// Add modes of ADDKEY: the regular insertion, and keys promised in ascending order.
constexpr int16_t kAddRegular = 0;
constexpr int16_t kAddAscending = 1;

// Writes bytes as they stand to standard output and, when the run's log is open, to the log.
void print_bytes_and_log(const uint8_t* bytes, size_t len) {
  console_write(std::string_view(reinterpret_cast<const char*>(bytes), len));
  if (FILE* log = run_context().log) {
    std::fwrite(bytes, 1, len, log);
    std::fflush(log);
  }
}

// One key reload: the member being loaded, its batch and what it has loaded so far.
class Reload {
 public:
  Reload(RebuildWork& work, int16_t member, int16_t d)
      : work_(work),
        member_(member),
        d_(d),
        slot_(engine().files[member]),
        key_length_(static_cast<uint16_t>(slot_.hdr.key_length)),
        key_type_(slot_.hdr.key_type),
        batch_(work.area, slot_.hdr.key_length, slot_.hdr.key_type),
        greatest_(key_length_) {}

  int16_t run(const char* data_name);

 private:
  // Inserts places 0..last of the batch, sorting them first unless they are sorted already.
  int16_t insert_batch(Batch& batch, uint16_t last, bool sorted);
  void report_duplicate(const Batch& batch, int s);

  RebuildWork& work_;
  int16_t member_;
  int16_t d_;
  FileSlot& slot_;
  uint16_t key_length_;
  int key_type_;
  Batch batch_;
  std::vector<uint8_t> greatest_;  // the greatest key loaded so far
  uint16_t batch_number_ = 0;
  uint16_t duplicates_ = 0;
  uint32_t inserted_ = 0;
};

int16_t Reload::insert_batch(Batch& batch, uint16_t last, bool sorted) {
  if (!sorted) batch.sort(0, last);
  const uint8_t* first = batch.key_at(0);
  const uint8_t* final = batch.key_at(last);
  int16_t mode = kAddAscending;
  if (batch_number_ != 1 && key_compare(greatest_.data(), first, key_length_, key_type_) > 0) {
    mode = kAddRegular;
  }
  if (batch_number_ == 1 || key_compare(greatest_.data(), final, key_length_, key_type_) < 0) {
    std::memcpy(greatest_.data(), final, key_length_);
  }
  for (int s = 0; s <= last; ++s) {
    if (s + kPrefetchAhead <= last) {
      const int a = s + kPrefetchAhead;
      prefetch_leaf(member_, batch.key_at(a), batch.position_at(a));
    }
    const int16_t rc = ADDKEY(member_, batch.key_at(s), batch.position_at(s), mode);
    if (rc == kErrKeyPresent) {
      report_duplicate(batch, s);
      continue;
    }
    if (rc != 0) {
      const int16_t code = engine().error;
      engine_print("\nADDKEY terminating with code %d", code);
      return work_.set(code, member_);
    }
    ++inserted_;
    if (g_hook != nullptr) g_hook(member_, inserted_, mode);
  }
  return 0;
}

void Reload::report_duplicate(const Batch& batch, int s) {
  // The number is the key's place in its sorted batch, not its record's place in the file.
  // One write: a reader of standard output line by line gets the report as one line.
  char head[64];
  std::snprintf(head, sizeof head, "\nIndex Duplikat untuk rekord ke %d, isinya [", s + 1);
  std::string report = head;
  report.append(reinterpret_cast<const char*>(batch.key_at(s)), key_length_);
  report += "]\n";
  print_bytes_and_log(reinterpret_cast<const uint8_t*>(report.data()), report.size());
  ++duplicates_;
}

int16_t Reload::run(const char* data_name) {
  EngineState& e = engine();
  FileSlot& data = e.files[d_];
  // FILOPEN clears the serial-field offset that SETMEMBER gave the data file.
  const uint16_t serial_field = data.serial_field;
  if (FILOPEN(d_, data_name, kModePermanent) != 0) return work_.set(e.error, d_);
  data.serial_field = serial_field;

  const bool variable = data.hdr.file_type == kTypeVariableData;
  const uint16_t reclen = data.hdr.record_length;
  const bool dupflag = slot_.hdr.duplicate_flag == 1;
  const KeyDescription& desc = e.key_desc[static_cast<size_t>(member_)];
  const uint16_t capacity = batch_.capacity();
  ReloadStep step(desc, dupflag, reclen, data.serial_field, static_cast<uint16_t>(key_length_),
                  capacity);
  bool serial_raised = false;
  ChunkReader reader;

  uint32_t p =
      variable ? uint32_t{data.hdr.node_size} + kAreaHeaderSize : first_record_position(reclen);
  // Progress in records read: of the records the file holds when their number is known.
  struct ProgressEnd {
    ~ProgressEnd() { end_progress(); }
  } progress_end;
  const int64_t span = int64_t{data.hdr.logical_end} + 1 - p;
  const uint64_t total = variable || span <= 0 || reclen == 0 ? 0 : uint64_t(span) / reclen;
  uint64_t read = 0;
  constexpr uint64_t kProgressEvery = 4096;
  if (!variable && data.fd >= 0) {
    // A fixed-length data file is read, keyed and sorted ahead by a second thread; this one
    // inserts the batches in their order, and reads on by itself where the read-ahead stops.
    ReadAheadSetup setup;
    setup.fd = data.fd;
    setup.record_length = reclen;
    setup.first = p;
    setup.logical_end = data.hdr.logical_end;
    setup.desc = desc;
    setup.dupflag = dupflag;
    setup.serial_field = data.serial_field;
    setup.key_length = static_cast<int16_t>(key_length_);
    setup.key_type = key_type_;
    ReadAhead ahead(setup);
    for (;;) {
      ReadAheadPacket packet = ahead.next();
      e.os.reads += static_cast<long>(packet.chunk_reads);
      if (packet.serial_seen && packet.serial > data.hdr.serial_number) {
        data.hdr.serial_number = packet.serial;
        serial_raised = true;
      }
      show_progress(work_.loading.c_str(), packet.records, total);
      if (packet.kind == ReadAheadPacket::kBatch) {
        ++batch_number_;
        Batch sorted(packet.area.data(), static_cast<int16_t>(key_length_), key_type_);
        const int16_t rc = insert_batch(sorted, packet.last, true);
        if (rc != 0) return rc;
        continue;
      }
      p = packet.kind == ReadAheadPacket::kStop ? packet.resume_at
                                                : static_cast<uint32_t>(data.hdr.logical_end);
      break;
    }
  }
  while (int64_t{p} < int64_t{data.hdr.logical_end}) {
    if (++read % kProgressEvery == 0) show_progress(work_.loading.c_str(), read, total);
    bool skipped = false;
    size_t used = reclen;
    uint32_t next;
    if (!variable) {
      if (recread_sequential(d_, p, work_.record, reader) != 0) return work_.set(e.error, d_);
      next = p + reclen;
    } else {
      uint8_t area[kAreaHeaderSize];
      if (area_read(&data, p, area) != 0) return work_.set(e.error, d_);
      const uint16_t mark = get16(area + kAreaMark);
      const uint16_t space = get16(area + kAreaSpace);
      used = get16(area + kAreaUsed);
      next = p + space + kAreaHeaderSize;
      if (mark == kAreaFree || mark == kAreaNode) {
        skipped = true;
      } else if (mark != kAreaActive) {
        return work_.set(kErrAreaMark, d_);
      } else {
        if (used > work_.record_size) {
          // Grown to exactly the record's length.
          mbrelease(work_.record);
          work_.record = static_cast<uint8_t*>(mballc(1, used));
          work_.record_size = 0;
          if (work_.record == nullptr) return work_.set(kRebuildNoRecordBuffer, d_);
          work_.record_size = static_cast<uint16_t>(used);
        }
        if (VRECREAD(d_, p, work_.record, work_.record_size) != 0) {
          return work_.set(e.error, d_);
        }
      }
    }

    if (!skipped) {
      const auto serial = [&](uint32_t value) {
        if (value > data.hdr.serial_number) {
          data.hdr.serial_number = value;
          serial_raised = true;
        }
      };
      int16_t rc = 0;
      const auto start = [&](bool full) {
        if (full) rc = insert_batch(batch_, static_cast<uint16_t>(capacity - 1), false);
        if (rc != 0) return false;
        ++batch_number_;
        return true;
      };
      const ReloadStep::Outcome outcome =
          step.take(batch_, std::span<const uint8_t>(work_.record, work_.record_size), used, p,
                    !variable, serial, start);
      if (outcome == ReloadStep::kRefused) return work_.set(kKeyDescUnsafe, member_);
      if (outcome == ReloadStep::kStopped) return rc;
    }
    p = next;
  }
  if (step.open()) {
    const int16_t rc = insert_batch(batch_, step.last(), false);
    if (rc != 0) return rc;
  }

  if (duplicates_ != 0) {
    print_and_log("\nPeringatan: %d rekord memiliki isi duplikat yang ditolak.\n", duplicates_);
    print_and_log("Nama File = %s\n", data.name);
  }
  if (serial_raised && hdrwrite(&data) != 0) return work_.set(e.error, d_);
  return work_.set(CLSFIL(d_, 0), d_);
}

}  // namespace

uint16_t batch_capacity(int16_t key_length) {
  return static_cast<uint16_t>(kWorkAreaSize / static_cast<size_t>(key_length + 6) - 1);
}

Batch::Batch(uint8_t* area, int16_t key_length, int key_type)
    : key_length_(static_cast<uint16_t>(key_length)),
      key_type_(key_type),
      byte_ordered_(key_type_byte_ordered(key_type)),
      capacity_(batch_capacity(key_length)) {
  positions_ = area;
  slots_ = area + size_t{capacity_} * 4;
  keys_ = slots_ + size_t{capacity_} * 2;
}

void Batch::store(uint16_t i, const uint8_t* key, uint32_t position) {
  std::memcpy(keys_ + size_t{i} * key_length_, key, key_length_);
  put32(positions_ + size_t{i} * 4, position);
  put16(slots_ + size_t{i} * 2, i);
}

uint16_t Batch::slot(int s) const {
  return get16(slots_ + static_cast<size_t>(s) * 2);
}

const uint8_t* Batch::key_at(int s) const {
  return keys_ + size_t{slot(s)} * key_length_;
}

uint32_t Batch::position_at(int s) const {
  return get32(positions_ + size_t{slot(s)} * 4);
}

int Batch::compare(int a, int b) const {
  if (byte_ordered_) return key_compare_bytes(key_at(a), key_at(b), key_length_);
  return key_compare(key_at(a), key_at(b), key_length_, key_type_);
}

int Batch::compare_to(int a, const uint8_t* pivot) const {
  if (byte_ordered_) return key_compare_bytes(key_at(a), pivot, key_length_);
  return key_compare(key_at(a), pivot, key_length_, key_type_);
}

void Batch::exchange(int a, int b) {
  uint8_t* x = slots_ + static_cast<size_t>(a) * 2;
  uint8_t* y = slots_ + static_cast<size_t>(b) * 2;
  const uint16_t t = get16(x);
  put16(x, get16(y));
  put16(y, t);
}

void Batch::sort(int lo, int hi) {
  if (hi > lo && byte_ordered_ && sort_distinct(lo, hi)) return;
  sort_in_steps(lo, hi);
}

void Batch::arrange(int last) {
  const size_t n = static_cast<size_t>(last) + 1;
  arranged_.resize(n * (key_length_ + 4));
  uint8_t* keys = arranged_.data();
  uint8_t* positions = keys + n * key_length_;
  for (size_t s = 0; s < n; ++s) {
    const uint16_t i = slot(static_cast<int>(s));
    std::memcpy(keys + s * key_length_, keys_ + size_t{i} * key_length_, key_length_);
    std::memcpy(positions + s * 4, positions_ + size_t{i} * 4, 4);
  }
  std::memcpy(keys_, keys, n * key_length_);
  std::memcpy(positions_, positions, n * 4);
  for (size_t s = 0; s < n; ++s) put16(slots_ + s * 2, static_cast<uint16_t>(s));
}

bool Batch::sort_distinct(int lo, int hi) {
  // Each entry carries its key's first eight bytes as a number that orders as they do, so
  // that most comparisons are of two numbers side by side instead of two keys far apart.
  const uint16_t head = std::min<uint16_t>(key_length_, 8);
  const uint16_t rest = static_cast<uint16_t>(key_length_ - head);
  const auto key = [this](uint16_t i) { return keys_ + size_t{i} * key_length_; };
  order_.clear();
  for (int s = lo; s <= hi; ++s) {
    const uint16_t i = slot(s);
    const uint8_t* k = key(i);
    uint64_t prefix = 0;
    for (uint16_t j = 0; j < 8; ++j) prefix = (prefix << 8) | (j < head ? k[j] : 0);
    order_.push_back({prefix, i});
  }
  const auto order = [&](const SortEntry& a, const SortEntry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return key_compare_bytes(key(a.slot) + head, key(b.slot) + head, rest);
  };
  std::sort(order_.begin(), order_.end(),
            [&](const SortEntry& a, const SortEntry& b) { return order(a, b) < 0; });
  for (size_t i = 1; i < order_.size(); ++i) {
    if (order(order_[i - 1], order_[i]) == 0) return false;
  }
  for (size_t i = 0; i < order_.size(); ++i) {
    put16(slots_ + (static_cast<size_t>(lo) + i) * 2, order_[i].slot);
  }
  return true;
}

void Batch::sort_in_steps(int lo0, int hi0) {
  // A partition with bubbling: each scan carries the greatest key of the left side (the
  // smallest of the right side) along with it, so a side whose scan met no pair out of order
  // is already sorted and a side of three needs one comparison. The sides are worked left
  // first, each to the end, as a recursion would; `pair` asks for that one comparison.
  struct Task {
    int lo;
    int hi;
    bool pair;
  };
  std::vector<Task> stack = {{lo0, hi0, false}};
  std::vector<uint8_t> pivot(key_length_);
  while (!stack.empty()) {
    const Task t = stack.back();
    stack.pop_back();
    if (t.pair) {
      if (compare(t.lo, t.hi) > 0) exchange(t.lo, t.hi);
      continue;
    }
    const int lo = t.lo;
    const int hi = t.hi;
    if (lo >= hi) continue;
    // The pivot is the key's content: it stays put while the entries move.
    std::memcpy(pivot.data(), key_at((lo + hi) / 2), key_length_);
    const uint8_t* p = pivot.data();
    int l = lo;
    int r = hi;
    bool left = false;
    bool right = false;
    for (;;) {
      while (compare_to(l, p) < 0 && l != r) {
        if (l > lo && compare(l - 1, l) > 0) {
          exchange(l - 1, l);
          left = true;
        }
        ++l;
      }
      while (compare_to(r, p) >= 0 && l != r) {
        if (r < hi && compare(r, r + 1) > 0) {
          exchange(r, r + 1);
          right = true;
        }
        --r;
      }
      if (l != r) {
        exchange(l, r);
        continue;
      }
      if (compare_to(r, p) >= 0) {
        if (r < hi && compare(r, r + 1) > 0) {
          exchange(r, r + 1);
          right = true;
        }
      } else if (l > lo && compare(l - 1, l) > 0) {
        exchange(l - 1, l);
        left = true;
        if (l - 1 > lo && compare(l - 2, l - 1) > 0) exchange(l - 2, l - 1);
      }
      break;
    }
    // Pushed right side first, so that the left side is worked first.
    const int mr = hi - r + 1;
    if (mr > 2 && right)
      stack.push_back(mr == 3 ? Task{r + 1, r + 2, true} : Task{r + 1, hi, false});
    const int ml = l - lo;
    if (ml > 2 && left) stack.push_back(ml == 3 ? Task{lo, lo + 1, true} : Task{lo, l - 2, false});
  }
}

int16_t key_reload(RebuildWork& work, int16_t member, int16_t d, const char* data_name) {
  Reload reload(work, member, d);
  return reload.run(data_name);
}

void set_reload_hook(ReloadHook hook) {
  g_hook = hook;
}
