#include <cstring>

#include "engine/test_support.h"

namespace {

constexpr uint16_t kNode = 1024;

std::vector<uint8_t> node_bytes(uint32_t right, uint32_t left, int16_t count, uint16_t used,
                                uint8_t leaf, uint8_t member, uint8_t fill) {
  std::vector<uint8_t> b(kNode, fill);
  put32(b.data() + kNodeRight, right);
  put32(b.data() + kNodeLeft, left);
  put16(b.data() + kNodeCount, static_cast<uint16_t>(count));
  put16(b.data() + kNodeUsed, used);
  b[kNodeLeaf] = leaf;
  b[kNodeMember] = member;
  return b;
}

// An index file t.idx as file number 1 with one further member (file number 2), and a
// data file t.dat as file number 0. Nodes: 1024 leaf of member 0, 2048 non-leaf of member
// 1, 3072 leaf of member 1, 4096 leaf of member 0 (right of 1024).
class NodeCacheTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(INTREE(3, 8, 8), kOk);
    ASSERT_EQ(DATMAKE(0, "t.dat", 50, 0, 0), kOk);
    write_index();
    ASSERT_EQ(FILOPEN(1, "t.idx", 0), kOk);
  }
  void write_index() {
    FileHeader host{};
    host.version = kEngineVersion;
    host.node_size = kNode;
    host.file_mode = 0;
    host.file_type = kTypeIndex;
    host.logical_end = 5 * kNode - 1;
    host.physical_end = host.logical_end;
    host.key_length = 8;
    host.member_count = 1;
    host.keys_per_leaf = 84;
    host.key_bytes_per_leaf = 996;
    host.keys_per_nonleaf = 83;
    host.bytes_per_node = kNode - 14;
    FileHeader member = host;
    member.member_count = -1;
    member.member_number = 1;
    member.duplicate_flag = 1;
    member.key_type = 0x0C;
    member.keys_per_leaf = 101;
    member.key_bytes_per_leaf = 1000;
    member.keys_per_nonleaf = 72;
    member.file_mode = -1;
    member.logical_end = -1;
    member.physical_end = -1;
    member.extension_size = 0xFFFF;
    std::vector<uint8_t> file(kNode, 0);
    encode_header(host, file.data());
    encode_header(member, file.data() + kHeaderSize);
    for (const auto& n :
         {node_bytes(4096, 0, 3, 30, 1, 0, 'a'), node_bytes(0, 0, 2, 24, 0, 1, 'b'),
          node_bytes(0, 0, 1, 12, 1, 1, 'c'), node_bytes(0, 1024, 4, 40, 1, 0, 'd')}) {
      file.insert(file.end(), n.begin(), n.end());
    }
    write_file("t.idx", file);
  }
  int index_of(const NodeBuffer* b) { return static_cast<int>(b - engine().buffers); }
};

TEST_F(NodeCacheTest, FetchReadsANodeOnceAndTakesItsKind) {
  const long reads = engine().os.reads;
  NodeBuffer* b = node_fetch(1024, &slot(1));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(engine().os.reads, reads + 1);
  EXPECT_EQ(b->right, 4096u);
  EXPECT_EQ(b->count, 3);
  EXPECT_EQ(b->used, 30);
  EXPECT_EQ(b->leaf, 1);
  EXPECT_EQ(b->file, 1);
  EXPECT_EQ(b->state, kNodeClean);
  EXPECT_EQ(b->format, 1);
  EXPECT_EQ(b->capacity, 84);
  EXPECT_EQ(b->byte_limit, 996);
  EXPECT_EQ(b->key_length, 8);
  EXPECT_EQ(b->entries()[0], 'a');
  const uint16_t stamp = b->use_stamp;
  EXPECT_EQ(node_fetch(1024, &slot(1)), b);
  EXPECT_EQ(engine().os.reads, reads + 1);  // the second fetch only renews the stamp
  EXPECT_GT(b->use_stamp, stamp);

  // Member 1 allows duplicates: non-leaf format 3, leaf format 0; compression from its type.
  NodeBuffer* inner = node_fetch(2048, &slot(2));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->format, 3);
  EXPECT_EQ(inner->capacity, 72);
  EXPECT_EQ(inner->byte_limit, kNode - 14);
  EXPECT_EQ(inner->compression, 0x0C);
  NodeBuffer* leaf = node_fetch(3072, &slot(2));
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->format, 0);
  EXPECT_EQ(leaf->capacity, 101);
  EXPECT_EQ(leaf->byte_limit, 1000);
  EXPECT_EQ(leaf->file, 2);
}

TEST_F(NodeCacheTest, LeastRecentlyUsedBufferIsReplaced) {
  // Never-used buffers (stamp 0) first, in table order.
  NodeBuffer* a = node_fetch(1024, &slot(1));
  NodeBuffer* b = node_fetch(4096, &slot(1));
  NodeBuffer* c = node_fetch(2048, &slot(2));
  EXPECT_EQ(index_of(a), 0);
  EXPECT_EQ(index_of(b), 1);
  EXPECT_EQ(index_of(c), 2);
  ASSERT_EQ(node_fetch(1024, &slot(1)), a);
  NodeBuffer* d = node_fetch(3072, &slot(2));
  EXPECT_EQ(d, b);  // 4096 was used least recently
  EXPECT_EQ(d->position, 3072u);
  // 4096 is read again into the oldest buffer, which now holds 2048.
  const long reads = engine().os.reads;
  EXPECT_EQ(node_fetch(4096, &slot(1)), c);
  EXPECT_EQ(engine().os.reads, reads + 1);

  // CLSFIL releases every buffer of the file; the buffers keep their stamps.
  uint16_t stamps[3];
  for (int i = 0; i < 3; ++i) stamps[i] = engine().buffers[i].use_stamp;
  ASSERT_EQ(CLSFIL(1, 0), kOk);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(engine().buffers[i].file, -1);
    EXPECT_EQ(engine().buffers[i].use_stamp, stamps[i]);
  }
  // Reopened, its nodes are read again, into the buffers in stamp order (a is oldest).
  ASSERT_EQ(FILOPEN(1, "t.idx", 0), kOk);
  const long again = engine().os.reads;
  EXPECT_EQ(node_fetch(1024, &slot(1)), a);
  EXPECT_EQ(engine().os.reads, again + 1);
  EXPECT_EQ(node_fetch(2048, &slot(2)), b);
}

TEST_F(NodeCacheTest, NodeStampsAreRenumberedWhenTheCounterWraps) {
  NodeBuffer* a = node_fetch(1024, &slot(1));
  NodeBuffer* b = node_fetch(4096, &slot(1));
  NodeBuffer* c = node_fetch(2048, &slot(2));
  a->use_stamp = 10;
  b->use_stamp = 20;
  c->use_stamp = 30;
  engine().node_use_counter = 0xFFFF;
  ASSERT_EQ(node_fetch(4096, &slot(1)), b);
  EXPECT_EQ(a->use_stamp, 1);
  EXPECT_EQ(c->use_stamp, 21);
  EXPECT_EQ(b->use_stamp, 0xFFFF - 9 + 1);
  // The order holds: the next miss replaces a.
  EXPECT_EQ(node_fetch(3072, &slot(2)), a);
}

TEST_F(NodeCacheTest, NodePutWritesAtOnce) {
  NodeBuffer* b = node_fetch(1024, &slot(1));
  ASSERT_NE(b, nullptr);
  b->used = 44;
  b->entries()[0] = 'Z';
  ASSERT_EQ(node_put(b, 5), kOk);
  EXPECT_EQ(b->state, kNodeClean);
  const std::vector<uint8_t> bytes = read_file("t.idx");
  EXPECT_EQ(get16s(bytes.data() + 1024 + kNodeCount), 5);
  EXPECT_EQ(get16(bytes.data() + 1024 + kNodeUsed), 44);
  EXPECT_EQ(get32(bytes.data() + 1024 + kNodeRight), 4096u);
  EXPECT_EQ(bytes[1024 + kNodeHeaderSize], 'Z');
  EXPECT_EQ(bytes[1024 + kNode - 1], 'a');
}

TEST_F(NodeCacheTest, NodeAllocationTakesTheEndOfTheIndexFile) {
  NodeBuffer* b = node_alloc(&slot(2));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->position, 5u * kNode);
  EXPECT_EQ(b->state, kNodeChanged);
  EXPECT_EQ(b->file, 2);
  EXPECT_EQ(b->member, 1);
  EXPECT_EQ(b->count, 0);
  EXPECT_EQ(b->compression, 0x0C);
  EXPECT_EQ(header_on_disk("t.idx").logical_end, 6 * kNode - 1);  // headers written
  b->leaf = 1;
  node_set_kind(b, &slot(2), true);
  EXPECT_EQ(b->format, 0);
  ASSERT_EQ(node_put(b, 0), kOk);
  const std::vector<uint8_t> bytes = read_file("t.idx");
  ASSERT_EQ(bytes.size(), 6u * kNode);
  EXPECT_EQ(bytes[5 * kNode + kNodeMember], 1);
  EXPECT_EQ(bytes[5 * kNode + kNodeLeaf], 1);
  // The cached new node is found again without a read.
  const long reads = engine().os.reads;
  EXPECT_EQ(node_fetch(5 * kNode, &slot(2)), b);
  EXPECT_EQ(engine().os.reads, reads);
}

TEST_F(NodeCacheTest, NodeAllocationInAVariableLengthDataFile) {
  ASSERT_EQ(DATMAKE(4, "v.dat", 10, 0, kModeVariable), kOk);
  NodeBuffer* b = node_alloc(&slot(4));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->position, 262u);
  EXPECT_EQ(b->member, 0);
  EXPECT_EQ(header_on_disk("v.dat").logical_end, 256 + 6 + 256 - 1);
  ASSERT_EQ(node_put(b, 0), kOk);
  const std::vector<uint8_t> bytes = read_file("v.dat");
  ASSERT_EQ(bytes.size(), 518u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 256, bytes.begin() + 262),
            (std::vector<uint8_t>{0xFB, 0xFB, 0x00, 0x01, 0x00, 0x01}));
  uint8_t rec[300];
  EXPECT_EQ(VRECLEN(4, 262, rec, 300), 0);
  EXPECT_EQ(engine().error, kErrNotActive);
}

TEST_F(NodeCacheTest, AChangedBufferIsWrittenBeforeReuse) {
  NodeBuffer* fresh = node_alloc(&slot(1));
  ASSERT_NE(fresh, nullptr);
  fresh->leaf = 1;
  fresh->entries()[0] = 'N';
  // Fill the other buffers with newer stamps; the changed one is then the oldest.
  fresh->use_stamp = 0;
  ASSERT_NE(node_fetch(1024, &slot(1)), nullptr);
  ASSERT_NE(node_fetch(4096, &slot(1)), nullptr);
  ASSERT_NE(node_fetch(2048, &slot(2)), fresh);
  const std::vector<uint8_t> bytes = read_file("t.idx");
  ASSERT_EQ(bytes.size(), 6u * kNode);
  EXPECT_EQ(bytes[5 * kNode + kNodeHeaderSize], 'N');
  EXPECT_EQ(bytes[5 * kNode + kNodeLeaf], 1);
}

TEST_F(NodeCacheTest, ClsfilOfACleanFileWithAChangedNodeIsFatal) {
  ASSERT_NE(node_alloc(&slot(2)), nullptr);
  testing::internal::CaptureStdout();
  try {
    CLSFIL(1, 0);
    FAIL() << "returned";
  } catch (const ProcessEnd& e) {
    EXPECT_EQ(e.status, 2);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nISAM fatal error #206.");
}

TEST_F(NodeCacheTest, ClsfilWritesAChangedNodeOfAFileBeingRepaired) {
  NodeBuffer* b = node_alloc(&slot(2));
  ASSERT_NE(b, nullptr);
  b->entries()[0] = 'R';
  slot(1).hdr.update_flag = 0xFF;
  ASSERT_EQ(CLSFIL(1, 0), kOk);
  EXPECT_EQ(b->file, -1);
  const std::vector<uint8_t> bytes = read_file("t.idx");
  ASSERT_EQ(bytes.size(), 6u * kNode);
  EXPECT_EQ(bytes[5 * kNode + kNodeHeaderSize], 'R');
  EXPECT_EQ(header_on_disk("t.idx").update_flag, 0);
}

// A node read for another member than its own: the rebuild request names the table's
// data file when one is recorded, else the data file beside the index file; then fatal
// error 231.
TEST_F(NodeCacheTest, ANodeOfAnotherMemberEndsTheRun) {
  // The fatal end of one case leaves its line open: the next case's message begins a new one.
  const char* line_end = "";
  for (auto [recorded, named] : {std::pair{-1, "t.dat"}, {0, "t.dat"}}) {
    set_data_file_of(1, static_cast<int16_t>(recorded));
    testing::internal::CaptureStdout();
    try {
      node_fetch(2048, &slot(1));  // a node of member 1 read for member 0
      FAIL() << "returned";
    } catch (const ProcessEnd& e) {
      EXPECT_EQ(e.status, 2);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(line_end) +
                                                          "Harap lakukan dtapprbl " + named +
                                                          " dulu\n\nISAM fatal error #231.");
    line_end = "\n";
  }
}

struct RecordingWindow : WindowSink {
  std::vector<std::string> lines, boxes;
  void append_line(const char* text) override { lines.emplace_back(text); }
  int information(const char* text) override {
    boxes.emplace_back(text);
    return 0;
  }
};

// In the windowed program the rebuild request is an information box, and so is the fatal end
// that follows it; the fatal number still goes to standard output.
TEST_F(NodeCacheTest, TheRebuildRequestIsABoxInTheWindow) {
  RecordingWindow window;
  set_window_sink(&window);
  run_context().windowed = 1;
  testing::internal::CaptureStdout();
  try {
    node_fetch(3072, &slot(1));
    ADD_FAILURE() << "returned";
  } catch (const ProcessEnd& e) {
    EXPECT_EQ(e.status, 2);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nISAM fatal error #231.");
  set_window_sink(nullptr);
  EXPECT_EQ(window.boxes, (std::vector<std::string>{"Harap lakukan dtapprbl t.dat dulu\n",
                                                    "ISAM fatal error #231."}));
}

TEST_F(NodeCacheTest, InconsistentNodeRequestsAreFatal) {
  struct Case {
    const char* what;
    void (*call)(FileSlot* files);
    const char* output;
  };
  const Case cases[] = {
      {"position 0", [](FileSlot* f) { node_fetch(0, &f[1]); }, "\nISAM fatal error #237."},
      {"negative count", [](FileSlot* f) { node_put(node_fetch(1024, &f[1]), -1); },
       "\nISAM fatal error #216."},
      {"buffer of another member",
       [](FileSlot* f) {
         NodeBuffer* b = node_fetch(1024, &f[1]);
         b->member = 1;
         node_put(b, 1);
       },
       "\nISAM fatal error #230."},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    try {
      c.call(engine().files);
      ADD_FAILURE() << c.what << " returned";
    } catch (const ProcessEnd& e) {
      EXPECT_EQ(e.status, 2) << c.what;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.what;
  }
}

TEST_F(NodeCacheTest, AFailedReadLeavesNoUsableNode) {
  const long reads = engine().os.reads;
  EXPECT_EQ(node_fetch(9 * kNode, &slot(1)), nullptr);  // past the end of the file
  EXPECT_EQ(engine().error, kErrRead);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(engine().buffers[i].file, -1);
  EXPECT_EQ(node_fetch(9 * kNode, &slot(1)), nullptr);
  EXPECT_EQ(engine().os.reads, reads + 2);
}

}  // namespace

namespace {

// A fixed-length data file has no nodes, and a node larger than a buffer is never read.
TEST_F(NodeCacheTest, NodeSizeMustFitTheBuffers) {
  EXPECT_EQ(node_fetch(200, &slot(0)), nullptr);  // t.dat: node size 0
  EXPECT_EQ(engine().error, kErrWrongType);
  EXPECT_EQ(node_alloc(&slot(0)), nullptr);
  EXPECT_EQ(engine().error, kErrWrongType);
  slot(1).hdr.node_size = 2048;
  EXPECT_EQ(node_fetch(1024, &slot(1)), nullptr);
  EXPECT_EQ(engine().error, kErrNodeSize);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(engine().buffers[i].file, -1);
}

}  // namespace
