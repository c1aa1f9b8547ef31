// The operating-system level of the engine, over platform's file handles: open and create
// with the compressed-file fallback, positioned transfers that skip a needless seek, the
// writes of file headers and the area headers of variable-length data files, growth ahead of
// need, and the limit on open handles with its transparent virtual close. It stands on
// engine/instance.h alone: the close that the virtual close makes is the one the state holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/state.h"

// Opens the file named in the slot (no header checks). Unless the mode is shared (1) or
// read-only (8) the open takes an exclusive lock at offset 64; else it reads the header.
// Returns the handle, or -1 with errno telling why (EAGAIN/EACCES: held by another handle).
int osopen(FileSlot* slot, int16_t mode);
// Creates the file named in the slot (it must not exist) and opens it read-write.
int oscreate(FileSlot* slot);
// Closes the slot's handle; the close's result (negative on failure).
int osclose(FileSlot* slot);

// Moves the handle of the slot's host to pos unless it is there already. 0 or 35.
int16_t ctseek(FileSlot* slot, int32_t pos);

inline constexpr int kRead = 0;
inline constexpr int kWrite = 1;
// Reads (kRead) or writes (kWrite) len bytes at pos through the slot's host; len 0 means
// the record length. Returns 0, 35, 36 or 37.
int16_t posio(int direction, FileSlot* slot, int32_t pos, void* buf, uint32_t len);

// Reads a file front to back through one large buffer: one system call per chunk instead of
// one per record. Bytes are read with positioned reads, so the handle's position that posio
// relies on does not move. Writes made through posio meanwhile are not seen in the buffer:
// a caller reads each byte at most once, or after its own write of it.
class ChunkReader {
 public:
  explicit ChunkReader(size_t chunk_size = size_t{1} << 20) : chunk_(chunk_size) {}

  // Reads len bytes at pos through the slot's host, like posio(kRead, ...): 0, or 35, 36
  // or 37 with the engine error code set (bytes beyond the file's end are read by posio,
  // which gives its own failure).
  int16_t read(FileSlot* slot, int32_t pos, void* buf, uint32_t len);

 private:
  std::vector<uint8_t> chunk_;
  const FileSlot* host_ = nullptr;  // whose bytes the buffer holds
  int64_t start_ = 0;               // file position of the buffer's first byte
  size_t held_ = 0;                 // bytes held
};

// posio at a position given with each transfer (pread/pwrite): the handle's position and the
// engine's note of it stay as they were, so no seek is needed before or after. Same results
// and failure message as posio.
int16_t posio_at(int direction, FileSlot* slot, int32_t pos, void* buf, uint32_t len);

// Writes the headers of the slot's host and of all its members, with one write; nothing while
// the host is under construction (its close writes them).
int16_t hdrwrite(FileSlot* slot);

// Reads (writes) the 6-byte area header in front of area position p.
int16_t area_read(FileSlot* slot, uint32_t p, uint8_t* header);
int16_t area_write(FileSlot* slot, uint32_t p, const uint8_t* header);

// How a file's ends move when n bytes are reserved at its end (extfil's bookkeeping).
struct Growth {
  bool grown = false;     // false: the file would pass 2 GB
  uint32_t position = 0;  // the first reserved byte
  int64_t fill_from = 0;  // the new space to fill with 0xFF: fill_from..fill_to (none when
  int64_t fill_to = -1;   // fill_to < fill_from)
};
// Moves the header's logical end on by n bytes and its physical end ahead of need by the
// extension size, as extfil does, without writing anything. On failure (the file would pass
// 2 GB) the header is unchanged and the engine error code is set.
Growth grow_ends(FileHeader& h, uint32_t n);

// Reserves n bytes at the end of the slot's file, growing it ahead of need by the extension
// size filled with 0xFF. Returns the position of the first new byte, 0 on failure. The
// caller writes the headers. A file under construction has its 0xFF written by its close,
// behind its last node (every byte before it is a node, written then too).
uint32_t extfil(FileSlot* slot, uint32_t n);

// Writes 0xFF over bytes from..to of the slot's file (none when to < from). Returns the
// engine error code.
int16_t fill_ones(FileSlot* slot, int64_t from, int64_t to);

// Gives the slot the next use stamp (0 for a permanent file) and returns it.
uint16_t inrfil(FileSlot* slot);

// Closes the least recently used open file virtually. 1 when a file was closed, else 0.
int lruclose();

// Makes a virtually closed file usable again. 0, or 38.
int16_t reopen_file(FileSlot* slot);

// Whether a file or directory of that name exists; trailing blanks and tabs of the path
// are removed in place.
bool path_probe(std::string& path);

// After a 16-bit use counter wrapped: the smallest nonzero stamp among the candidates
// becomes 1 and every nonzero stamp keeps its order. Returns the counter value from which
// stamping goes on.
uint16_t renumber_stamps(uint16_t* const* stamps, const uint8_t* candidate, int count);
