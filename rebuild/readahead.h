// The batches of a key reload read, keyed and sorted ahead by a second thread, while the
// reload's own thread inserts the batches before them. It reads a fixed-length data file
// through its handle alone and touches no engine state, so the reload stays the engine's only
// user. A batch is handed over once the key after it has been met (or the file has ended), as
// the reload inserts it then; where the read-ahead cannot go on (a read failure, a refused key
// description) it stops and names the place from which the reload reads on by itself, so that
// every failure is met, reported and counted there, in the order of a reload without it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/keys.h"

struct ReadAheadSetup {
  int fd = -1;  // the data file's handle
  uint16_t record_length = 0;
  uint32_t first = 0;         // the first record position
  int32_t logical_end = 0;    // records start below it
  KeyDescription desc;        // the member's key description
  bool dupflag = false;       // the member allows duplicates
  uint16_t serial_field = 0;  // the data file's serial-field offset (0: none)
  int16_t key_length = 0;
  int key_type = 0;
};

struct ReadAheadPacket {
  enum Kind {
    kBatch,  // a sorted batch to insert
    kEnd,    // the data file has ended; every batch has been handed over
    kStop,   // the read-ahead stopped: the reload reads on by itself from resume_at
  };
  Kind kind = kEnd;
  std::vector<uint8_t> area;  // kBatch: a work area whose slot numbers stand sorted
  uint16_t last = 0;          // kBatch: the last place of the batch
  bool serial_seen = false;   // a serial value was read from a record before the hand-over
  uint32_t serial = 0;        // the greatest of them
  uint64_t records = 0;       // records read so far
  uint32_t resume_at = 0;     // kStop: no key of a batch not handed over lies before it
  uint64_t chunk_reads = 0;   // reads of the data file made for this packet
};

class ReadAhead {
 public:
  // Starts the second thread; when the system gives none, the first packet is a kStop at
  // the first record.
  explicit ReadAhead(const ReadAheadSetup& setup);
  // Stops the second thread, if it still runs, and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next packet, waiting for it; after kEnd or kStop there is none.
  ReadAheadPacket next();

 private:
  void run();
  // Hands a packet over, waiting while two are waiting already; false once stopped.
  bool hand_over(ReadAheadPacket&& packet);

  ReadAheadSetup setup_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ReadAheadPacket> ready_;
  bool stopping_ = false;
  std::thread thread_;
};
