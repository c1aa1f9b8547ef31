// Files with any header values and any positions: the engine answers with error codes (or
// a fatal end for the states it names), never a crash or a transfer outside a buffer.
#include <random>

#include "engine/test_support.h"

namespace {

using DamagedFilesTest = EngineTest;

// Runs one engine call; a fatal end counts as an answer too.
template <class Call>
void answer(Call call) {
  try {
    call();
  } catch (const ProcessEnd& e) {
    EXPECT_EQ(e.status, 2);
  }
}

TEST_F(DamagedFilesTest, AnyHeaderAndAnyPositionGiveAnAnswer) {
  std::mt19937 twister(20261216);
  auto rng = [&twister] { return static_cast<uint32_t>(twister()); };
  auto pick = [&rng](std::vector<uint32_t> choices) { return choices[rng() % choices.size()]; };
  ASSERT_EQ(INTREE(3, 40, 8), kOk);
  testing::internal::CaptureStdout();
  for (int round = 0; round < 400; ++round) {
    // A header that passes FILOPEN's checks in most rounds, with damaged counters.
    std::vector<uint8_t> bytes(pick({0, 10, 64, 200, 700, 3000}));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    if (bytes.size() >= kHeaderSize && rng() % 4 != 0) {
      FileHeader h{};
      decode_header(bytes.data(), h);
      h.version = kEngineVersion;
      h.file_type = static_cast<int16_t>(rng() % 3);
      h.node_size = static_cast<uint16_t>(pick({0, 13, 128, 256, 1024, 2048}));
      h.key_length = static_cast<int16_t>(rng() % 130);
      h.update_flag = 0;
      h.member_number = 0;
      h.member_count = static_cast<int16_t>(h.file_type == kTypeIndex ? rng() % 4 : 0);
      h.record_length = static_cast<uint16_t>(pick({0, 4, 5, 64, 100, 65535, rng()}));
      h.extension_size = static_cast<uint16_t>(pick({0, 512, 4096, rng()}));
      h.logical_end = static_cast<int32_t>(pick({0, 127, 199, 2999, 0x7FFFFFF0, rng()}));
      h.physical_end = static_cast<int32_t>(pick({0, 127, 4095, rng()}));
      h.deleted_head = pick({0, 10, 200, 300, 0x80000000u, rng()});
      encode_header(h, bytes.data());
      for (int k = 1; k <= h.member_count && bytes.size() >= kHeaderSize * (k + 1); ++k) {
        FileHeader m{};
        decode_header(bytes.data() + kHeaderSize * k, m);
        m.member_number = static_cast<int16_t>(k);
        encode_header(m, bytes.data() + kHeaderSize * k);
      }
    }
    write_file("d.dat", bytes);
    const int16_t n = static_cast<int16_t>(rng() % 30);
    const int16_t mode = static_cast<int16_t>(pick({0, 1, 8}));
    if (FILOPEN(n, "d.dat", mode) != kOk) {
      EXPECT_EQ(slot(n).chnacs, kSlotFree);
      continue;
    }
    std::vector<uint8_t> buf(70000);
    for (int call = 0; call < 6; ++call) {
      const uint32_t p = pick({0, 1, 6, 64, 128, 200, 262, 1024, 2999, 0x7FFFFFFF, rng()});
      answer([&] { RECREAD(n, p, buf.data()); });
      answer([&] { WRTREC(n, p, buf.data()); });
      answer([&] { RECALLOC(n); });
      answer([&] { VRECREAD(n, p, buf.data(), static_cast<uint16_t>(rng())); });
      answer([&] {
        if (FileSlot* s = file_check(n); s != nullptr && p != 0) node_fetch(p, s);
      });
      answer([&] {
        if (FileSlot* s = file_check(n); s != nullptr) {
          if (NodeBuffer* b = node_alloc(s); b != nullptr) node_put(b, 0);
        }
      });
    }
    answer([&] { CLSFIL(n, 0); });
    if (slot(n).chnacs != kSlotFree) {  // a fatal end left it open
      release_engine();
      ASSERT_EQ(INTREE(3, 40, 8), kOk);
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(engine().handle_count, 0);
}

}  // namespace
