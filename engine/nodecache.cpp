#include "engine/nodecache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/errors.h"
#include "engine/instance.h"
#include "engine/osfile.h"
#include "platform/files.h"
#include "platform/system.h"
#include "runtime/runtime.h"

namespace {

// The buffers of the files under construction: as many as the rebuild's memory budget holds,
// made as they are needed, so that a small table takes little memory and a table whose index
// fits the budget is built without reading a node back. A node is found by its file number and
// position through a lookup (PoolLookup), and the least recently used buffer is the tail of a
// list kept in order of use; both take constant time. Every insertion touches the nodes on its way
// down, so the list keeps the descent path (in a sorted load, the right-hand spine) resident. Made
// at the first fetch or new node of a file under construction, dropped with the engine.
constexpr size_t kBudgetCeiling = size_t{1} << 30;
constexpr size_t kBudgetFloor = size_t{32} << 20;
constexpr size_t kDefaultBudget = SIZE_MAX;
size_t g_building_memory = kDefaultBudget;
// Buffers are made this many at a time, and at least this few are made whatever the budget.
constexpr size_t kChunkBuffers = 1024;
constexpr size_t kFewestBuffers = 64;
// Node images are held in blocks of about this size from the system.
constexpr size_t kImageBlockBytes = size_t{8} << 20;

// Buffer numbers by (file number, position): open addressing with linear probing in a table of
// at least twice as many slots as buffers; a removal shifts the following entries back, so a
// probe ends at the first empty slot.
class PoolIndex {
 public:
  static constexpr uint64_t kEmpty = ~uint64_t{0};

  // Room for count entries at half the slots at most; the entries held stay.
  void reserve(size_t count) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    if (size <= keys_.size()) return;
    std::vector<uint64_t> old_keys(size, kEmpty);
    std::vector<int32_t> old_values(size, -1);
    old_keys.swap(keys_);
    old_values.swap(values_);
    mask_ = size - 1;
    for (size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] != kEmpty) insert(old_keys[i], old_values[i]);
    }
  }
  // The buffer holding the key, or -1.
  int32_t find(uint64_t key) const {
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) return values_[i];
      if (keys_[i] == kEmpty) return -1;
    }
  }
  void insert(uint64_t key, int32_t value) {
    size_t i = home(key);
    while (keys_[i] != kEmpty && keys_[i] != key) i = (i + 1) & mask_;
    keys_[i] = key;
    values_[i] = value;
  }
  // Removes the key; false when it was not held.
  bool erase(uint64_t key) {
    size_t i = home(key);
    while (keys_[i] != key) {
      if (keys_[i] == kEmpty) return false;
      i = (i + 1) & mask_;
    }
    // Moves back every following entry whose home does not lie between the hole and it.
    for (size_t j = (i + 1) & mask_; keys_[j] != kEmpty; j = (j + 1) & mask_) {
      const size_t h = home(keys_[j]);
      if (((j - h) & mask_) >= ((j - i) & mask_)) {
        keys_[i] = keys_[j];
        values_[i] = values_[j];
        i = j;
      }
    }
    keys_[i] = kEmpty;
    values_[i] = -1;
    return true;
  }

 private:
  size_t home(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  std::vector<uint64_t> keys_;
  std::vector<int32_t> values_;
  size_t mask_ = 0;
};

// Buffer numbers by (file number, position). The nodes of an index file stand at multiples of
// the node size: they are found in a table per file number indexed by node number from the
// file number's lowest, one access where a hash table's probes would each wait for memory in a
// large build. A rebuild loads one member at a time, so each table spans little more than its
// member's own nodes (4 bytes a node). Any other position goes to a hash table, made when the
// first such node comes.
class PoolLookup {
 public:
  explicit PoolLookup(int32_t node_size) : node_size_(static_cast<uint32_t>(node_size)) {}

  // The buffer holding node p of the file, or -1.
  int32_t find(int16_t file, uint32_t p) const {
    if (!direct(p)) return others_ == 0 ? -1 : other_.find(key(file, p));
    const size_t f = static_cast<uint16_t>(file);
    if (f >= direct_.size()) return -1;
    const Nodes& nodes = direct_[f];
    const size_t k = p / node_size_;
    if (k < nodes.first || k - nodes.first >= nodes.at.size()) return -1;
    return nodes.at[k - nodes.first];
  }
  void insert(int16_t file, uint32_t p, int32_t value) {
    if (!direct(p)) {
      const uint64_t k = key(file, p);
      if (others_ == 0 || other_.find(k) < 0) other_.reserve(++others_);
      return other_.insert(k, value);
    }
    const size_t f = static_cast<uint16_t>(file);
    if (f >= direct_.size()) direct_.resize(f + 1);
    Nodes& nodes = direct_[f];
    const size_t k = p / node_size_;
    if (nodes.at.empty()) {
      nodes.first = k;
    } else if (k < nodes.first) {
      nodes.at.insert(nodes.at.begin(), nodes.first - k, -1);
      nodes.first = k;
    }
    const size_t i = k - nodes.first;
    if (i >= nodes.at.size()) nodes.at.resize(std::max(i + 1, nodes.at.size() * 2), -1);
    if (nodes.at[i] < 0) ++nodes.held;
    nodes.at[i] = value;
  }
  void erase(int16_t file, uint32_t p) {
    if (!direct(p)) {
      if (others_ != 0 && other_.erase(key(file, p))) --others_;
      return;
    }
    const size_t f = static_cast<uint16_t>(file);
    if (f >= direct_.size()) return;
    Nodes& nodes = direct_[f];
    const size_t k = p / node_size_;
    if (k < nodes.first || k - nodes.first >= nodes.at.size()) return;
    int32_t& at = nodes.at[k - nodes.first];
    if (at < 0) return;
    at = -1;
    // A file number freed of its nodes may next be given to another file.
    if (--nodes.held == 0) nodes.at.clear();
  }

 private:
  struct Nodes {
    size_t first = 0;         // the node number of at[0]
    std::vector<int32_t> at;  // buffer numbers, -1 for none
    size_t held = 0;          // entries of `at` that are not -1
  };
  bool direct(uint32_t p) const { return node_size_ != 0 && p % node_size_ == 0; }
  static uint64_t key(int16_t file, uint32_t p) {
    return (static_cast<uint64_t>(static_cast<uint16_t>(file)) << 32) | p;
  }
  uint32_t node_size_;
  std::vector<Nodes> direct_;  // per file number
  PoolIndex other_;
  size_t others_ = 0;  // entries of the hash table
};

// Up to kChunkBuffers buffers; only the last chunk, made when the budget ends, holds fewer.
struct PoolChunk {
  NodeBuffer buffers[kChunkBuffers];
};

// The node images of the pool's buffers, image i at a place computed from i alone. They lie
// many to a block of several large pages, so that the address cache covers many nodes and a
// new node seldom waits for the system to give its page; a page is only taken when touched.
class ImageBlocks {
 public:
  explicit ImageBlocks(size_t image) : image_(image) {
    const size_t unit = big_block_unit();
    block_ = std::max<size_t>(1, kImageBlockBytes / unit) * unit;
    if (block_ < image_) block_ = (image_ + unit - 1) / unit * unit;
    per_block_ = block_ / image_;
  }
  ~ImageBlocks() {
    for (const Block& b : blocks_) big_block_free(b.bytes, b.size);
  }
  ImageBlocks(const ImageBlocks&) = delete;
  ImageBlocks& operator=(const ImageBlocks&) = delete;

  // Room for images 0..count-1, of at most limit images in all; false when the memory cannot
  // be had. The block that reaches the limit is cut to the units it needs.
  bool provide(size_t count, size_t limit) {
    const size_t unit = big_block_unit();
    while (blocks_.size() * per_block_ < count) {
      const size_t left = limit - std::min(limit, blocks_.size() * per_block_);
      size_t size = block_;
      if (left < per_block_) size = std::max<size_t>(1, (left * image_ + unit - 1) / unit) * unit;
      uint8_t* bytes = big_block_allocate(size);
      if (bytes == nullptr) return false;
      blocks_.push_back({bytes, size});
    }
    return true;
  }
  uint8_t* image(size_t i) const { return blocks_[i / per_block_].bytes + i % per_block_ * image_; }

 private:
  struct Block {
    uint8_t* bytes;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t image_;
  size_t block_ = 0;      // the bytes of a whole block
  size_t per_block_ = 0;  // the images of a whole block
};

struct BuildingPool {
  std::vector<std::unique_ptr<PoolChunk>> chunks;
  size_t count = 0;  // buffers made
  size_t limit = 0;  // the most the budget holds
  // The buffers holding nodes, in a list in order of use; the others wait in `unused`. The
  // order matters only to choose a buffer to reuse: it is kept from the first reuse on, and
  // until then the list is in order of first use.
  std::vector<int32_t> newer;   // per buffer: toward the most recently used; -1 at the head
  std::vector<int32_t> older;   // per buffer: toward the least recently used; -1 at the tail
  std::vector<uint8_t> listed;  // per buffer: 1 while it is in the list
  int32_t head = -1;
  int32_t tail = -1;
  std::vector<int32_t> unused;  // buffers holding no node, taken from the back
  bool reusing = false;         // a buffer holding a node has been taken for another
  int32_t node_size = 0;
  PoolLookup where;  // (file number, position) -> buffer
  ImageBlocks images;

  explicit BuildingPool(int32_t size)
      : node_size(size), where(size), images(static_cast<size_t>(size) + kNodeSlack) {}

  NodeBuffer& buffer(size_t i) { return chunks[i / kChunkBuffers]->buffers[i % kChunkBuffers]; }
};

std::unique_ptr<BuildingPool> g_pool;

bool in_pool(const NodeBuffer* b) {
  return b->pool_number != 0;
}

int32_t pool_index(const NodeBuffer* b) {
  return static_cast<int32_t>(b->pool_number - 1);
}

void pool_unlink(int32_t i) {
  BuildingPool& p = *g_pool;
  p.listed[static_cast<size_t>(i)] = 0;
  const int32_t n = p.newer[static_cast<size_t>(i)];
  const int32_t o = p.older[static_cast<size_t>(i)];
  if (n >= 0)
    p.older[static_cast<size_t>(n)] = o;
  else
    p.head = o;
  if (o >= 0)
    p.newer[static_cast<size_t>(o)] = n;
  else
    p.tail = n;
}

// Puts buffer i, which is not in the list, at its head.
void pool_link(int32_t i) {
  BuildingPool& p = *g_pool;
  p.listed[static_cast<size_t>(i)] = 1;
  p.newer[static_cast<size_t>(i)] = -1;
  p.older[static_cast<size_t>(i)] = p.head;
  if (p.head >= 0) p.newer[static_cast<size_t>(p.head)] = i;
  p.head = i;
  if (p.tail < 0) p.tail = i;
}

// Moves buffer i to the head of the use order, once buffers are being reused.
void pool_touch(int32_t i) {
  BuildingPool& p = *g_pool;
  if (!p.reusing || p.head == i || !p.listed[static_cast<size_t>(i)]) return;
  pool_unlink(i);
  pool_link(i);
}

// Takes buffer i, holding no node now, out of the list and gives it back to the unused ones.
void pool_free(int32_t i) {
  BuildingPool& p = *g_pool;
  if (p.listed[static_cast<size_t>(i)]) pool_unlink(i);
  p.unused.push_back(i);
}

// What one buffer of the pool costs: its node image, its record, its places in the use list
// and the lookup.
size_t buffer_cost(size_t image) {
  return image + sizeof(NodeBuffer) + 2 * sizeof(int32_t) + 4 * sizeof(uint64_t);
}

// Makes one more chunk of buffers, unused; false when the budget is spent or the memory cannot
// be had.
bool pool_grow(BuildingPool& p) {
  if (p.count >= p.limit) return false;
  const size_t n = std::min(kChunkBuffers, p.limit - p.count);
  auto chunk = std::unique_ptr<PoolChunk>(new (std::nothrow) PoolChunk);
  if (!chunk) return false;
  const size_t first = p.count;
  if (!p.images.provide(first + n, p.limit)) return false;
  p.newer.resize(first + n, -1);
  p.older.resize(first + n, -1);
  p.listed.resize(first + n, 0);
  for (size_t k = 0; k < n; ++k) {
    NodeBuffer& b = chunk->buffers[k];
    b = NodeBuffer{};
    b.file = -1;
    b.state = kNodeClean;
    b.image = p.images.image(first + k);
    b.pool_number = static_cast<uint32_t>(first + k + 1);
  }
  // The first of them is taken first.
  for (size_t k = n; k > 0; --k) p.unused.push_back(static_cast<int32_t>(first + k - 1));
  p.chunks.push_back(std::move(chunk));
  p.count += n;
  return true;
}

// The pool, made when needed; null when its memory cannot be had (the files under
// construction then share the ordinary buffers).
BuildingPool* building_pool() {
  EngineState& e = engine();
  if (g_pool && g_pool->node_size == e.node_size()) return g_pool.get();
  if (g_pool) return nullptr;  // a pool of another node size still holds nodes
  const size_t image = static_cast<size_t>(e.node_size()) + kNodeSlack;
  auto pool = std::make_unique<BuildingPool>(e.node_size());
  pool->limit = std::max(kFewestBuffers, building_memory() / buffer_cost(image));
  if (!pool_grow(*pool)) return nullptr;
  g_pool = std::move(pool);
  return g_pool.get();
}

void give_stamp(NodeBuffer* b) {
  if (in_pool(b)) {
    pool_touch(pool_index(b));
    return;
  }
  EngineState& e = engine();
  ++e.node_use_counter;
  if (e.node_use_counter == 0) {
    std::vector<uint16_t*> stamps;
    for (int16_t i = 0; i < e.buffer_count; ++i) stamps.push_back(&e.buffers[i].use_stamp);
    std::vector<uint8_t> all(stamps.size(), 1);
    e.node_use_counter =
        renumber_stamps(stamps.data(), all.data(), static_cast<int>(stamps.size()));
    ++e.node_use_counter;
  }
  b->use_stamp = e.node_use_counter;
}

// A file's node size must hold a node header and fit a buffer (a fixed-length data file has
// node size 0 and no nodes).
int16_t node_size_check(int32_t size) {
  if (size < static_cast<int32_t>(kNodeHeaderSize)) return kErrWrongType;
  if (size > engine().node_size()) return kErrNodeSize;
  return 0;
}

}  // namespace

void node_set_kind(NodeBuffer* b, const FileSlot* member, bool leaf) {
  const FileHeader& h = member->hdr;
  const bool duplicates = h.duplicate_flag == 1;
  b->key_type = h.key_type;
  if (leaf) {
    b->capacity = h.keys_per_leaf;
    b->byte_limit = static_cast<uint16_t>(h.key_bytes_per_leaf);
    b->format = duplicates ? 0 : 1;
  } else {
    b->capacity = h.keys_per_nonleaf;
    b->byte_limit = h.bytes_per_node;
    b->format = duplicates ? 3 : 1;
  }
}

void set_data_file_of(int16_t n, int16_t data_file) {
  EngineState& e = engine();
  if (n >= 0 && static_cast<size_t>(n) < e.data_file_of.size()) {
    e.data_file_of[static_cast<size_t>(n)] = data_file;
  }
}

const char* data_file_name_for(FileSlot* member) {
  EngineState& e = engine();
  FileSlot* host = host_of(member);
  for (const int16_t n : {member->filnum, host->filnum}) {
    if (n < 0 || n >= e.slot_count) continue;
    const int16_t d = e.data_file_of[static_cast<size_t>(n)];
    if (d >= 0 && d < e.slot_count && e.files[d].chnacs != kSlotFree) return e.files[d].name;
  }
  // No data file recorded (or it is closed): an index file <table>.idx belongs to the data
  // file <table>.dat beside it. Any other host is the data file itself (the space index of
  // a variable-length data file) or a file of unknown table, named as it is.
  static std::string derived;
  const size_t len = std::strlen(host->name);
  if (len > 4 && std::strcmp(host->name + len - 4, ".idx") == 0) {
    derived.assign(host->name, len - 4);
    derived += ".dat";
    return derived.c_str();
  }
  return host->name;
}

int16_t node_read(NodeBuffer* b, uint32_t p, FileSlot* member) {
  b->position = p;
  b->file = member->filnum;
  b->key_length = member->hdr.key_length;
  b->compression = member->hdr.key_type & 0x0C;
  b->state = kNodeClean;
  node_clear_cursor(b);
  give_stamp(b);
  FileSlot* host = host_of(member);
  const int32_t size = host->hdr.node_size;
  const int16_t unfit = node_size_check(size);
  if (unfit != 0) {
    b->file = -1;
    return seterr(unfit);
  }
  const int16_t rc =
      posio_at(kRead, host, static_cast<int32_t>(p), b->image, static_cast<uint32_t>(size));
  if (rc != 0) {
    b->file = -1;  // holds no usable node
    return rc;
  }
  b->right = get32(b->image + kNodeRight);
  b->left = get32(b->image + kNodeLeft);
  b->count = get16s(b->image + kNodeCount);
  b->used = get16(b->image + kNodeUsed);
  b->leaf = b->image[kNodeLeaf];
  b->member = b->image[kNodeMember];
  if (b->member != member->hdr.member_number) {
    b->file = -1;
    show_info(format_message("Harap lakukan dtapprbl %s dulu\n", data_file_name_for(member)));
    enginefatal(kFatalReadMember);
  }
  node_set_kind(b, member, b->leaf == 1);
  return 0;
}

namespace {

// Copies the node's header fields into its image, after the checks every node write makes;
// the host file and the node size, or the engine error code.
int16_t node_image(NodeBuffer* b, FileSlot** host, int32_t* size) {
  EngineState& e = engine();
  if (b->file < 0 || b->file >= e.slot_count) enginefatal(kFatalWriteMember);
  FileSlot* slot = &e.files[b->file];
  if (b->member != slot->hdr.member_number) enginefatal(kFatalWriteMember);
  *host = host_of(slot);
  put32(b->image + kNodeRight, b->right);
  put32(b->image + kNodeLeft, b->left);
  put16(b->image + kNodeCount, static_cast<uint16_t>(b->count));
  put16(b->image + kNodeUsed, b->used);
  b->image[kNodeLeaf] = b->leaf;
  b->image[kNodeMember] = b->member;
  *size = (*host)->hdr.node_size;
  return node_size_check(*size);
}

// The most bytes of adjacent nodes that go out in one write.
constexpr size_t kRunBytes = size_t{1} << 20;

// Writes the changed nodes in order of position, adjacent ones in one write, and marks them
// written. Returns the first engine error code (the nodes after a failed write are still
// tried).
int16_t write_in_runs(std::vector<NodeBuffer*>& changed) {
  std::sort(changed.begin(), changed.end(),
            [](const NodeBuffer* a, const NodeBuffer* b) { return a->position < b->position; });
  std::vector<uint8_t> run;
  FileSlot* run_host = nullptr;
  uint32_t run_start = 0;
  std::vector<NodeBuffer*> in_run;
  int16_t result = 0;
  auto flush = [&] {
    if (in_run.empty()) return;
    const int16_t rc = posio_at(kWrite, run_host, static_cast<int32_t>(run_start), run.data(),
                                static_cast<uint32_t>(run.size()));
    if (rc == 0) {
      for (NodeBuffer* b : in_run) b->state = kNodeClean;
    } else if (result == 0) {
      result = rc;
    }
    run.clear();
    in_run.clear();
  };
  for (NodeBuffer* b : changed) {
    FileSlot* host = nullptr;
    int32_t size = 0;
    const int16_t unfit = node_image(b, &host, &size);
    if (unfit != 0) {
      if (result == 0) result = seterr(unfit);
      continue;
    }
    const bool adjacent = !in_run.empty() && host == run_host &&
                          b->position == run_start + run.size() &&
                          run.size() + static_cast<size_t>(size) <= kRunBytes;
    if (!adjacent) {
      flush();
      run_host = host;
      run_start = b->position;
    }
    run.insert(run.end(), b->image, b->image + size);
    in_run.push_back(b);
  }
  flush();
  return result;
}

}  // namespace

int16_t node_write(NodeBuffer* b) {
  FileSlot* host = nullptr;
  int32_t size = 0;
  const int16_t unfit = node_image(b, &host, &size);
  if (unfit != 0) return seterr(unfit);
  const int16_t rc = posio_at(kWrite, host, static_cast<int32_t>(b->position), b->image,
                              static_cast<uint32_t>(size));
  if (rc == 0) b->state = kNodeClean;
  return rc;
}

int16_t node_put(NodeBuffer* b, int16_t count) {
  if (count < 0) enginefatal(kFatalNegativeCount);
  give_stamp(b);
  b->state = kNodeChanged;
  b->count = count;
  // A file under construction keeps the change until the buffer is reused or it is closed.
  EngineState& e = engine();
  if (b->file >= 0 && b->file < e.slot_count && host_of(&e.files[b->file])->building) return 0;
  return node_write(b);
}

NodeBuffer* node_reclaim() {
  EngineState& e = engine();
  NodeBuffer* pick = &e.buffers[0];
  for (int16_t i = 1; i < e.buffer_count; ++i) {
    if (e.buffers[i].use_stamp < pick->use_stamp) pick = &e.buffers[i];
  }
  if (pick->state == kNodeChanged && node_write(pick) != 0) return nullptr;
  return pick;
}

namespace {

bool under_construction(FileSlot* member) {
  return host_of(member)->building;
}

// A buffer of the pool for a node, out of the list (the caller lists it once it holds the
// node, or gives it back): an unused one, else one more made within the budget, else the least
// recently used, written first when it holds a changed node and taken out of the lookup; null
// when that write fails.
NodeBuffer* pool_reclaim(BuildingPool& pool) {
  if (pool.unused.empty()) pool_grow(pool);
  if (!pool.unused.empty()) {
    const int32_t i = pool.unused.back();
    pool.unused.pop_back();
    return &pool.buffer(static_cast<size_t>(i));
  }
  pool.reusing = true;
  NodeBuffer* pick = &pool.buffer(static_cast<size_t>(pool.tail));
  if (pick->state == kNodeChanged && node_write(pick) != 0) return nullptr;
  pool.where.erase(pick->file, pick->position);
  pick->file = -1;
  pool_unlink(pool.tail);
  return pick;
}

}  // namespace

NodeBuffer* node_fetch(uint32_t p, FileSlot* member) {
  if (p == 0) enginefatal(kFatalNodeZero);
  EngineState& e = engine();
  BuildingPool* pool = under_construction(member) ? building_pool() : nullptr;
  if (pool != nullptr) {
    const int32_t at = pool->where.find(member->filnum, p);
    if (at >= 0) {
      pool_touch(at);
      return &pool->buffer(static_cast<size_t>(at));
    }
  }
  for (int16_t i = 0; i < e.buffer_count; ++i) {
    NodeBuffer* b = &e.buffers[i];
    if (b->file == member->filnum && b->position == p) {
      give_stamp(b);
      return b;
    }
  }
  if (pool != nullptr) {
    NodeBuffer* b = pool_reclaim(*pool);
    if (b == nullptr) return nullptr;
    if (node_read(b, p, member) != 0) {
      pool->unused.push_back(pool_index(b));
      return nullptr;
    }
    pool->where.insert(b->file, b->position, pool_index(b));
    pool_link(pool_index(b));
    return b;
  }
  NodeBuffer* b = node_reclaim();
  if (b == nullptr || node_read(b, p, member) != 0) return nullptr;
  return b;
}

const NodeBuffer* node_peek(uint32_t p, FileSlot* member) {
  if (!g_pool || !under_construction(member)) return nullptr;
  const int32_t at = g_pool->where.find(member->filnum, p);
  return at < 0 ? nullptr : &g_pool->buffer(static_cast<size_t>(at));
}

void node_prefetch(uint32_t p, FileSlot* member) {
  if (!g_pool || !under_construction(member)) return;
  const int32_t at = g_pool->where.find(member->filnum, p);
  if (at < 0) return;
  // The buffer's image is found from its number alone, so that both waits overlap.
  const size_t i = static_cast<size_t>(at);
  const uint8_t* bytes = g_pool->images.image(i);
  const NodeBuffer& b = g_pool->chunks[i / kChunkBuffers]->buffers[i % kChunkBuffers];
  // Its record's first fields, and the node header fields that a search reads first.
  __builtin_prefetch(&b);
  __builtin_prefetch(&b.count);
  __builtin_prefetch(&b.pool_number);
  for (size_t line = 0; line < static_cast<size_t>(g_pool->node_size); line += 64) {
    __builtin_prefetch(bytes + line);
  }
}

NodeBuffer* node_alloc(FileSlot* member) {
  ++engine().nodes_made;
  FileSlot* host = host_of(member);
  const uint16_t size = host->hdr.node_size;
  if (node_size_check(size) != 0) {
    seterr(node_size_check(size));
    return nullptr;
  }
  uint32_t p;
  if (host->hdr.file_type == kTypeVariableData) {
    p = extfil(member, size + kAreaHeaderSize);
    if (p == 0) return nullptr;
    p += kAreaHeaderSize;
    uint8_t area[kAreaHeaderSize];
    put16(area + kAreaMark, kAreaNode);
    put16(area + kAreaSpace, size);
    put16(area + kAreaUsed, size);
    if (area_write(member, p, area) != 0) return nullptr;
  } else {
    p = extfil(member, size);
    if (p == 0) return nullptr;
  }
  if (hdrwrite(member) != 0) return nullptr;
  BuildingPool* pool = under_construction(member) ? building_pool() : nullptr;
  NodeBuffer* b = pool != nullptr ? pool_reclaim(*pool) : node_reclaim();
  if (b == nullptr) return nullptr;
  node_clear_cursor(b);
  std::memset(b->image, 0, size);
  b->used = 0;
  b->count = 0;
  b->compression = member->hdr.key_type & 0x0C;
  b->file = member->filnum;
  b->key_length = member->hdr.key_length;
  b->position = p;
  b->state = kNodeChanged;
  b->right = 0;
  b->left = 0;
  b->member = static_cast<uint8_t>(member->hdr.member_number);
  if (pool != nullptr) {
    pool->where.insert(b->file, p, pool_index(b));
    pool_link(pool_index(b));
  }
  return b;
}

int16_t release_file_buffers(int16_t first, int16_t last) {
  EngineState& e = engine();
  const FileSlot& host = e.files[first];
  int16_t result = 0;
  for (int16_t i = 0; i < e.buffer_count; ++i) {
    NodeBuffer* b = &e.buffers[i];
    if (b->file < first || b->file > last) continue;
    if (b->state == kNodeChanged) {
      if (host.hdr.update_flag == 0) enginefatal(kFatalChangedNode);
      const int16_t rc = node_write(b);
      if (rc != 0 && result == 0) result = rc;
    }
    b->file = -1;
  }
  if (g_pool) {
    // The nodes of a file under construction go out at its close: in order of position, in
    // large writes.
    std::vector<int32_t> held;
    std::vector<NodeBuffer*> changed;
    for (size_t i = 0; i < g_pool->count; ++i) {
      NodeBuffer& b = g_pool->buffer(i);
      if (b.file < first || b.file > last) continue;
      held.push_back(static_cast<int32_t>(i));
      if (b.state != kNodeChanged) continue;
      if (host.hdr.update_flag == 0) enginefatal(kFatalChangedNode);
      changed.push_back(&b);
    }
    const int16_t rc = write_in_runs(changed);
    if (rc != 0 && result == 0) result = rc;
    for (const int32_t i : held) {
      NodeBuffer& b = g_pool->buffer(static_cast<size_t>(i));
      g_pool->where.erase(b.file, b.position);
      b.file = -1;
      b.state = kNodeClean;
      pool_free(i);
    }
  }
  return result;
}

void discard_file_buffers(int16_t first, int16_t last) {
  EngineState& e = engine();
  for (int16_t i = 0; i < e.buffer_count; ++i) {
    NodeBuffer& b = e.buffers[i];
    if (b.file >= first && b.file <= last) {
      b.file = -1;
      b.state = kNodeClean;
    }
  }
  if (!g_pool) return;
  for (size_t i = 0; i < g_pool->count; ++i) {
    NodeBuffer& b = g_pool->buffer(i);
    if (b.file < first || b.file > last) continue;
    g_pool->where.erase(b.file, b.position);
    b.file = -1;
    b.state = kNodeClean;
    pool_free(static_cast<int32_t>(i));
  }
}

void drop_building_buffers() {
  g_pool.reset();
}

void set_building_memory(size_t bytes) {
  g_building_memory = bytes;
}

size_t default_building_memory() {
  const uint64_t quarter = physical_memory() / 4;
  if (quarter == 0) return kBudgetFloor;
  return static_cast<size_t>(
      std::min<uint64_t>(kBudgetCeiling, std::max<uint64_t>(kBudgetFloor, quarter)));
}

size_t building_memory() {
  return g_building_memory != kDefaultBudget ? g_building_memory : default_building_memory();
}

size_t building_memory_held() {
  if (!g_pool) return 0;
  return g_pool->count * buffer_cost(static_cast<size_t>(g_pool->node_size) + kNodeSlack);
}

void node_clear_cursor(NodeBuffer* b) {
  b->cursor = 0;
  b->cursor_offset = 0;
  b->cursor_length = 0;
  b->before_cursor = 0;
}
