// The engine state: file table, node buffers, counters and the engine error code. One
// instance per process, built by INTREE and released by release_engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/header.h"
#include "engine/keys.h"

// One file number's slot. Members of an index file use their host's OS handle, name and
// remembered position; the host of a member is its own slot minus its member number.
struct FileSlot {
  FileHeader hdr;         // this file's (or member's) header, as on disk
  char name[68];          // the path as given, zero-terminated, at most 67 characters
  int32_t sekpos;         // the OS handle's position as far as the engine knows; -1 unknown
  int16_t filnum;         // own file number once opened or created
  uint16_t use_stamp;     // LRU value; 0 = no stamp
  uint16_t serial_field;  // 1 + offset of the serial-number field in a record, 0 = none
  char chnacs;            // state, one of the kSlot* letters
  int fd;                 // OS handle; -1 for members and closed files
  // An index file under construction (host slot only): changed nodes stay in their buffers
  // until a buffer is reused or the file is closed, and the headers are written by the close.
  bool building;
  // Under construction: the first byte of the space grown ahead of need whose 0xFF has not
  // been written yet (0: none); the close writes it.
  int32_t fill_from;
};

inline constexpr size_t kMaxFileName = 67;

// Slot states.
inline constexpr char kSlotFree = 'n';
inline constexpr char kSlotOpen = 'y';
inline constexpr char kSlotReserved = 'm';  // a member not created yet
inline constexpr char kSlotVirtual = 'v';   // handle closed by a virtual close
inline constexpr char kSlotVirtualReserved = 'w';

// Buffer states.
inline constexpr char kNodeClean = 'n';    // as on disk
inline constexpr char kNodeChanged = 'y';  // changed and not yet written

// Room for the current entry written out in full: a 4-byte pointer and a 120-byte key.
inline constexpr size_t kExpandedKeySize = 4 + kMaxKeyLength;
// Slack after every node image, so that a node may hold one entry too many until split: the
// longest entry is a 4-byte pointer, the lead and pad counts and a 120-byte key.
inline constexpr size_t kNodeSlack = 4 + 2 + kMaxKeyLength;

// One node buffer. The node header fields live here while the node is cached and are
// copied into the image whenever the node is written.
struct NodeBuffer {
  uint32_t position;   // node position in the file
  int16_t file;        // the member's file number; -1 = free
  uint16_t use_stamp;  // LRU value, 0 = never used
  int16_t key_length;
  uint8_t compression;    // the member's key type & 0x0C
  uint8_t key_type;       // the member's key type
  int16_t capacity;       // keys per leaf / keys per non-leaf node
  uint16_t byte_limit;    // key bytes per leaf / bytes per node
  int16_t format;         // entry format 0, 1 or 3 (engine/header.h)
  char state;             // kNodeClean or kNodeChanged
  int16_t cursor;         // current entry, 1-based; 0 = none
  int16_t cursor_offset;  // offset of the current entry in the entry area
  int16_t cursor_length;  // stored length of the current entry
  uint8_t expanded[kExpandedKeySize];
  uint8_t pad_count;  // pad count of the expanded entry
  // The key of the entry in front of the current one, kept by the entry put that placed it
  // there; valid while before_cursor equals cursor (0: none).
  int16_t before_cursor;
  uint8_t before_pad;  // its pad count
  uint8_t before_key[kMaxKeyLength];
  uint32_t right;  // node header fields
  uint32_t left;
  int16_t count;
  uint16_t used;
  uint8_t leaf;
  uint8_t member;
  uint8_t* image;  // node size + kNodeSlack bytes of the buffer memory
  // 1 + its number in the buffers of files under construction; 0 for an ordinary buffer.
  uint32_t pool_number;
  uint8_t* entries() const { return image + kNodeHeaderSize; }
};

// Counts of the system calls the engine made; tests read them to see that a seek was
// skipped or that a close needed no system call.
struct OsCallCounts {
  long opens = 0;
  long closes = 0;
  long seeks = 0;
  long reads = 0;
  long writes = 0;
};

inline constexpr int kPathStackSize = 15;
// Non-permanent files may hold at most this many OS handles at once.
inline constexpr int16_t kHandleLimit = 510;

// Where ADDKEY's last descent in a file under construction went: per level the node passed,
// the key of the entry taken there and its child. A greater key that the entry of level j
// still covers, while no node was made since, takes the same entries down to level j.
struct DescentMemo {
  int16_t member = -1;  // -1: nothing remembered
  uint32_t root = 0;
  uint32_t made = 0;  // EngineState::nodes_made at the descent
  int depth = 0;
  uint32_t node[kPathStackSize] = {};
  uint32_t child[kPathStackSize] = {};
  uint8_t bound[kPathStackSize][kMaxKeyLength] = {};
  uint8_t last[kMaxKeyLength] = {};  // the key of that descent
};

struct EngineState {
  int16_t error = 0;         // the engine error code of the last call
  int16_t buffer_count = 0;  // node buffers
  int16_t slot_count = 0;    // file slots; 0 while the engine is not initialised
  int16_t sectors = 0;       // node size = sectors * 128
  int16_t handle_count = 0;  // OS handles held by non-permanent files
  uint16_t file_use_counter = 0;
  uint16_t node_use_counter = 0;
  FileSlot* files = nullptr;  // the file table, null while not initialised
  NodeBuffer* buffers = nullptr;
  uint8_t* buffer_memory = nullptr;
  uint32_t path[kPathStackSize] = {};  // node positions of a descent; entry 0 is always 0
  // Counts nodes made and files opened or closed: a descent remembered under another count
  // is not used.
  uint32_t nodes_made = 0;
  DescentMemo descent;
  // Per file number: the data file that owns the index (its file number), -1 when none is
  // recorded. The file-set layer fills it.
  std::vector<int16_t> data_file_of;
  // Per file number: 3 when the file-set layer opened the file (and must close it), else 0.
  std::vector<int16_t> set_state;
  // Per index member file number: how a key is built from a record of its data file.
  std::vector<KeyDescription> key_desc;
  OsCallCounts os;
  // The last read or write that failed: its file and the system's error number (0 when the
  // transfer only came up short, as at the end of a file).
  std::string failed_file;
  int failed_errno = 0;
  // How the handle limit's virtual close (engine/osfile) closes the file it picked: CLSFIL,
  // which also releases the file's node buffers, layers above osfile. Set by INTREE.
  int16_t (*close_file)(int16_t n, int16_t mode) = nullptr;

  int32_t node_size() const { return int32_t{sectors} * 128; }
};

// The engine state of the process.
extern EngineState g_engine_state;
inline EngineState& engine() {
  return g_engine_state;
}
