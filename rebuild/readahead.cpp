#include "rebuild/readahead.h"

#include <cerrno>
#include <span>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "rebuild/reload.h"

namespace {

// The data file is read in chunks of this many bytes.
constexpr size_t kChunk = size_t{1} << 20;
// Batches waiting to be inserted, at most.
constexpr size_t kWaiting = 2;

}  // namespace

ReadAhead::ReadAhead(const ReadAheadSetup& setup) : setup_(setup) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No second thread to be had: the reload reads everything by itself.
    ReadAheadPacket stop;
    stop.kind = ReadAheadPacket::kStop;
    stop.resume_at = setup.first;
    ready_.push_back(std::move(stop));
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

ReadAheadPacket ReadAhead::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty(); });
  ReadAheadPacket packet = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  return packet;
}

bool ReadAhead::hand_over(ReadAheadPacket&& packet) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || ready_.size() < kWaiting; });
  if (stopping_) return false;
  ready_.push_back(std::move(packet));
  changed_.notify_all();
  return true;
}

void ReadAhead::run() {
  const ReadAheadSetup& s = setup_;
  const uint16_t capacity = batch_capacity(s.key_length);
  std::vector<uint8_t> chunk(kChunk);
  int64_t chunk_start = 0;
  size_t held = 0;
  uint64_t reads = 0;
  // The record at p from the chunk, reading the next chunk when it is not held; null when the
  // file gives fewer bytes than the record has.
  auto record_at = [&](uint32_t p) -> const uint8_t* {
    const int64_t at = p;
    if (at < chunk_start || at + s.record_length > chunk_start + static_cast<int64_t>(held)) {
      chunk_start = at;
      held = 0;
      while (held < chunk.size()) {
        ++reads;
        const long r = read_some_at(s.fd, at + static_cast<int64_t>(held), chunk.data() + held,
                                    chunk.size() - held);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        held += static_cast<size_t>(r);
      }
      if (held < s.record_length) return nullptr;
    }
    return chunk.data() + (at - chunk_start);
  };

  ReadAheadPacket packet;
  packet.area.resize(kWorkAreaSize);
  Batch batch(packet.area.data(), s.key_length, s.key_type);
  ReloadStep step(s.desc, s.dupflag, s.record_length, s.serial_field,
                  static_cast<uint16_t>(s.key_length), capacity);
  uint32_t open_at = s.first;  // the record of the first key of the batch not handed over
  uint64_t records = 0;
  // Hands the packet over as `kind` and starts the next one; false once stopped.
  auto send = [&](ReadAheadPacket::Kind kind) {
    packet.kind = kind;
    packet.records = records;
    packet.chunk_reads = reads;
    reads = 0;
    const bool taken = hand_over(std::move(packet));
    packet = ReadAheadPacket{};
    return taken;
  };
  // Sorts places 0..last of the batch and hands it over; a new batch follows.
  auto send_batch = [&](uint16_t last) {
    batch.sort(0, last);
    batch.arrange(last);
    packet.last = last;
    if (!send(ReadAheadPacket::kBatch)) return false;
    packet.area.resize(kWorkAreaSize);
    batch = Batch(packet.area.data(), s.key_length, s.key_type);
    return true;
  };
  auto stop_at = [&](uint32_t resume_at) {
    packet.resume_at = resume_at;
    send(ReadAheadPacket::kStop);
  };

  if (s.record_length == 0) return stop_at(s.first);
  for (uint32_t p = s.first; int64_t{p} < int64_t{s.logical_end}; p += s.record_length) {
    const uint8_t* record = record_at(p);
    if (record == nullptr) return stop_at(step.open() ? open_at : s.first);
    ++records;
    const auto serial = [&packet](uint32_t value) {
      if (!packet.serial_seen || value > packet.serial) packet.serial = value;
      packet.serial_seen = true;
    };
    const auto start = [&](bool full) {
      if (full && !send_batch(static_cast<uint16_t>(capacity - 1))) return false;
      open_at = p;
      return true;
    };
    const ReloadStep::Outcome outcome =
        step.take(batch, std::span<const uint8_t>(record, s.record_length), s.record_length, p,
                  true, serial, start);
    if (outcome == ReloadStep::kRefused) return stop_at(step.open() ? open_at : s.first);
    if (outcome == ReloadStep::kStopped) return;
  }
  if (step.open() && !send_batch(step.last())) return;
  send(ReadAheadPacket::kEnd);
}
