/*
 * Sorts fixed-length index entries in bounded memory. add copies each key and its position into a
 * chunk, and a full chunk is sorted and spilled as one run to an unnamed file. finish either sorts
 * a lone chunk in place, or spills the last chunk and gives every run a read buffer. next then
 * hands out entries from the in-memory order or merges the runs through a heap of run numbers, and
 * rewind restarts either kind of reading. The calls must go add, then finish, then next and rewind
 * as often as wanted.
 */
#include "check/keysort.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/keys.h"
#include "platform/files.h"

namespace {

constexpr size_t kDefaultBudget = size_t{48} << 20;
constexpr size_t kWriteBuffer = size_t{1} << 20;
constexpr size_t kRunBuffer = size_t{256} << 10;

}  // namespace

size_t sort_budget() {
  const char* text = std::getenv("PVCHECK_SORT_CHUNK");
  if (text == nullptr || *text == '\0') return kDefaultBudget;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  // The whole text must be a decimal number above zero; an empty value, trailing characters or 0
  // give the default.
  return *end == '\0' && n > 0 ? static_cast<size_t>(n) : kDefaultBudget;
}

// Each entry is its key followed by its 4-byte position. Capacity charges every entry its stride
// plus one Item of order, with a floor of 2 entries, so that the chunk and its order together stay
// within the budget.
KeySorter::KeySorter(size_t key_length, int key_type, size_t budget)
    : len_(key_length),
      type_(key_type),
      bytes_(key_type_byte_ordered(key_type)),
      stride_(key_length + sizeof(uint32_t)),
      capacity_(std::max<size_t>(2, budget / (key_length + sizeof(uint32_t) + sizeof(Item)))),
      budget_(budget) {}

KeySorter::~KeySorter() {
  close_if_open(fd_);
}

uint32_t KeySorter::position_of(const uint8_t* e) const {
  uint32_t p;
  // The position sits right after the key at any alignment, so it is copied out rather than read
  // through a cast pointer.
  std::memcpy(&p, e + len_, sizeof p);
  return p;
}

bool KeySorter::add(const uint8_t* key, uint32_t pos) {
  // A full chunk is written out first, which empties it to make room for this entry.
  if (filled_ == capacity_ && !spill()) return false;
  // Pages of the chunk are taken by the system as entries reach them.
  if (!chunk_) chunk_.reset(new uint8_t[capacity_ * stride_]);
  uint8_t* e = chunk_.get() + filled_ * stride_;
  std::memcpy(e, key, len_);
  std::memcpy(e + len_, &pos, sizeof pos);
  ++filled_;
  return true;
}

// Keys of a byte-ordered type are sorted as byte strings, the record position appended most
// significant byte first: by 8 bytes at a time taken as a number, from the first byte in which
// two keys of the chunk differ; entries equal in those bytes are sorted again by the next 8. The
// numbers sit in the sorted items, so that most comparisons read no entry.
uint64_t KeySorter::digit(const uint8_t* e, size_t from) const {
  // Eight whole key bytes are read at once and byte-swapped on little-endian hosts, so that their
  // numeric order matches their byte order.
  if (from + 8 <= len_) {
    uint64_t word;
    std::memcpy(&word, e + from, sizeof word);
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
  }
  uint64_t d = 0;
  const uint32_t pos = position_of(e);
  // Past the key come the four position bytes, most significant first, then zeros. With len_ 10
  // and from 8, the digit is key[8], key[9], the position's four bytes, then two zero bytes.
  for (size_t b = from; b < from + 8; ++b) {
    uint8_t byte = 0;
    if (b < len_) {
      byte = e[b];
    } else if (b < len_ + 4) {
      byte = static_cast<uint8_t>(pos >> (8 * (len_ + 3 - b)));
    }
    d = (d << 8) | byte;
  }
  return d;
}

void KeySorter::sort_by_digits(Item* first, Item* last, size_t from) {
  std::sort(first, last, [](const Item& a, const Item& b) { return a.prefix < b.prefix; });
  // Once a digit reaches past the key and its position, equal prefixes mean equal entries, and no
  // further pass is needed.
  if (from + 8 >= len_ + 4) return;
  for (Item* run = first; run != last;) {
    Item* end = run + 1;
    while (end != last && end->prefix == run->prefix) ++end;
    if (end - run > 1) {
      for (Item* it = run; it != end; ++it) it->prefix = digit(entry(it->index), from + 8);
      sort_by_digits(run, end, from + 8);
    }
    run = end;
  }
}

void KeySorter::sort_chunk() {
  const size_t count = filled_;
  // The order array is made once at full capacity and reused by every later chunk.
  if (!items_ && count > 0) items_.reset(new Item[capacity_]);
  sorted_ = count;
  if (!bytes_) {
    for (size_t i = 0; i < count; ++i) items_[i] = {0, static_cast<uint32_t>(i)};
    std::sort(items_.get(), items_.get() + count, [&](const Item& a, const Item& b) {
      const uint8_t* ea = entry(a.index);
      const uint8_t* eb = entry(b.index);
      return compare(ea, position_of(ea), eb, position_of(eb)) < 0;
    });
    return;
  }
  size_t common = len_;
  // common shrinks to the first byte where some key differs from entry 0, taken as the magnitude
  // of key_compare_bytes's result less one, so the first digit skips bytes that all keys share. If
  // every key is equal, common stays len_ and the digits hold only positions.
  for (size_t i = 1; i < count && common > 0; ++i) {
    const int c = key_compare_bytes(entry(0), entry(i), static_cast<uint16_t>(common));
    if (c != 0) common = static_cast<size_t>(std::abs(c) - 1);
  }
  for (size_t i = 0; i < count; ++i)
    items_[i] = {digit(entry(i), common), static_cast<uint32_t>(i)};
  sort_by_digits(items_.get(), items_.get() + count, common);
}

bool KeySorter::spill() {
  sort_chunk();
  if (fd_ < 0) {
    fd_ = unnamed_file();
    if (fd_ < 0) {
      failed_ = true;
      return false;
    }
  }
  // The write buffer holds about 1 MB of entries, at least one and never more than the chunk has;
  // with a 16-byte stride that is 65536 entries per write.
  std::vector<uint8_t> out(std::min(std::max(kWriteBuffer / stride_, size_t{1}), sorted_) *
                           stride_);
  size_t at = 0;
  for (size_t i = 0; i < sorted_; ++i) {
    std::memcpy(out.data() + at, entry(items_[i].index), stride_);
    at += stride_;
    if (at == out.size() || i + 1 == sorted_) {
      if (!write_all(fd_, out.data(), at)) {
        failed_ = true;
        return false;
      }
      at = 0;
    }
  }
  // A run is known by its offset in the file and its entry count. The chunk and its order are then
  // emptied for new entries.
  Run run;
  run.offset = written_;
  run.count = sorted_;
  runs_.push_back(std::move(run));
  written_ += static_cast<int64_t>(sorted_ * stride_);
  filled_ = 0;
  sorted_ = 0;
  return true;
}

bool KeySorter::finish() {
  if (runs_.empty()) {
    // With no run written, the chunk is read straight through its sorted order and no file is
    // touched.
    sort_chunk();
  } else {
    if (filled_ > 0 && !spill()) return false;
    // The chunk and its order are freed, so the run buffers can use that memory.
    chunk_.reset();
    items_.reset();
    // The read-ahead of all runs together stays within half the budget.
    const size_t per_run = std::max<size_t>(1, budget_ / 2 / runs_.size() / stride_);
    // Each buffer holds at most 256 KB of entries. With a 48 MB budget, 10 runs and a 16-byte
    // stride, per_run is 157286 entries, but each buffer takes only 16384.
    const size_t entries = std::min(per_run, std::max<size_t>(1, kRunBuffer / stride_));
    for (Run& r : runs_) r.buffer.resize(entries * stride_);
  }
  return rewind();
}

bool KeySorter::fill(Run& r) {
  r.at = 0;
  r.filled = 0;
  // A drained run returns false without setting failed_; only a short read marks a failure.
  if (r.done == r.count) return false;
  const size_t n = std::min(r.buffer.size() / stride_, r.count - r.done);
  const int64_t off = r.offset + static_cast<int64_t>(r.done * stride_);
  if (read_at(fd_, off, r.buffer.data(), n * stride_) != static_cast<long>(n * stride_)) {
    // A short read that set no errno is reported as EIO, so callers still have a cause to show.
    if (errno == 0) errno = EIO;
    failed_ = true;
    return false;
  }
  r.filled = n;
  r.done += n;
  return true;
}

const uint8_t* KeySorter::head(int r) const {
  const Run& run = runs_[static_cast<size_t>(r)];
  return run.buffer.data() + run.at * stride_;
}

bool KeySorter::run_less(int a, int b) const {
  return compare(head(a), position_of(head(a)), head(b), position_of(head(b))) < 0;
}

bool KeySorter::rewind() {
  next_item_ = 0;
  heap_.clear();
  for (size_t i = 0; i < runs_.size(); ++i) {
    Run& r = runs_[i];
    // Every run restarts at its first entry, so both finish and rewind lead to a full pass. A run
    // that cannot be filled stays out of the heap.
    r.done = 0;
    if (fill(r)) heap_.push_back(static_cast<int>(i));
    if (failed_) return false;
  }
  // The heap's front is the run with the smallest head.
  std::make_heap(heap_.begin(), heap_.end(), [this](int a, int b) { return run_less(b, a); });
  return true;
}

bool KeySorter::next(const uint8_t** key, uint32_t* pos) {
  if (runs_.empty()) {
    if (next_item_ >= sorted_) return false;
    // The entries are read in an order of their own: the one a few places on is fetched ahead.
    constexpr size_t kAhead = 8;
    if (next_item_ + kAhead < sorted_) __builtin_prefetch(entry(items_[next_item_ + kAhead].index));
    const uint8_t* e = entry(items_[next_item_++].index);
    *key = e;
    *pos = position_of(e);
    return true;
  }
  if (heap_.empty() || failed_) return false;
  const auto greater = [this](int a, int b) { return run_less(b, a); };
  // pop_heap moves the run with the smallest head to the back. Its entry is taken there, and the
  // run then either advances and goes back into the heap or, once drained, leaves it.
  std::pop_heap(heap_.begin(), heap_.end(), greater);
  const int r = heap_.back();
  Run& run = runs_[static_cast<size_t>(r)];
  // The entry is copied out: the run's buffer may be refilled below.
  current_.assign(head(r), head(r) + stride_);
  if (++run.at < run.filled || fill(run)) {
    std::push_heap(heap_.begin(), heap_.end(), greater);
  } else {
    heap_.pop_back();
    // failed_ tells a read failure apart from a drained run; on a failure, next returns false and
    // failed() reports it.
    if (failed_) return false;
  }
  *key = current_.data();
  *pos = position_of(current_.data());
  return true;
}
