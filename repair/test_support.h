// Helpers of the repair tests that run the driver on the real guard and compaction, and
// that run code in child processes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/test_support.h"
#include "platform/testing.h"
#include "repair/guard.h"
#include "runtime/runtime.h"
#include "tests/kit/fake_steps.h"

// The driver's steps with the real guard and control-file test underneath the recording.
struct GuardedSteps : FakeSteps {
  void run_guard() override {
    FakeSteps::run_guard();
    ::run_guard();
  }
  void open_control_files() override {
    FakeSteps::open_control_files();
    ::open_control_files();
  }
  void close_control_file(ControlFile file) override {
    FakeSteps::close_control_file(file);
    ::close_control_file(file);
  }
};

// A process end in a child: standard output flushed, no exit handlers of the test program.
inline void child_end(int status) {
  std::fflush(stdout);
  end_process_now(status);
}

struct ChildEnd {
  int status = -1000;  // the exit status, or -1000 less the signal
  std::string out;     // what it wrote to standard output
};

// Skips the test where no copy of a running process can be made (Windows), as its child
// processes run a part of the test itself.
#define SKIP_WITHOUT_PROCESS_COPIES()                                             \
  if (!process_copies_supported())                                                \
  GTEST_SKIP() << "runs a part of the test in a copy of the test process, which " \
                  "this system cannot make"

// Runs f in a child process; a child that returns from f exits with 100.
inline ChildEnd in_child(const std::function<void()>& f) {
  ProcessCopy copy;
  ChildEnd end;
  if (!copy.start([&] {
        set_end_process_handler(child_end);
        f();
        return 100;
      })) {
    ADD_FAILURE() << "no child process";
    return end;
  }
  copy.wait();
  end.out = copy.end().out;
  end.status = copy.end().signal != 0 ? -1000 - copy.end().signal : copy.end().status;
  return end;
}

using Bytes = std::vector<uint8_t>;

// A fixed-length data file as the application leaves it: its records in file order, some
// deleted (first byte 0xFF, on the deleted chain), and the serial number it has handed out.
// A constructor, not an aggregate: GCC 12 warns falsely (maybe-uninitialized) on tables of
// test cases that hold an aggregate with the set.
struct TableShape {
  TableShape(uint16_t record_length = 32, int record_count = 10, std::set<int> deleted_records = {},
             uint32_t serial_number = 5000, int16_t file_mode = kModePermanent,
             uint16_t extension_size = 0)
      : length(record_length),
        records(record_count),
        deleted(std::move(deleted_records)),
        serial(serial_number),
        mode(file_mode),
        extension(extension_size) {}

  uint16_t length;
  int records;
  std::set<int> deleted;
  uint32_t serial;
  int16_t mode;
  uint16_t extension;
};

// Record i: a first byte that is never the deleted mark, then a pattern of i.
inline Bytes record_bytes(uint16_t length, int i) {
  Bytes rec(length);
  rec[0] = static_cast<uint8_t>('A' + i % 26);
  for (size_t k = 1; k < rec.size(); ++k) rec[k] = static_cast<uint8_t>(i * 7 + k);
  return rec;
}

// Writes the table through the engine and returns its active records in file order.
inline std::vector<Bytes> write_table(const std::string& path, const TableShape& shape) {
  EXPECT_EQ(INTREE(8, 4, 8), kOk);
  EXPECT_EQ(DATMAKE(0, path.c_str(), shape.length, shape.extension, shape.mode), kOk);
  std::vector<Bytes> active;
  std::vector<uint32_t> positions;
  for (int i = 0; i < shape.records; ++i) {
    const uint32_t p = RECALLOC(0);
    EXPECT_NE(p, 0u);
    positions.push_back(p);
    Bytes rec = record_bytes(shape.length, i);
    EXPECT_EQ(WRTREC(0, p, rec.data()), kOk);
    if (!shape.deleted.contains(i)) active.push_back(rec);
  }
  FileHeader& h = engine().files[0].hdr;
  for (int i : shape.deleted) {
    Bytes rec(shape.length, 0);
    rec[0] = kDeletedMark;
    put32(rec.data() + kDeletedLink, h.deleted_head);
    EXPECT_EQ(WRTREC(0, positions[static_cast<size_t>(i)], rec.data()), kOk);
    h.deleted_head = positions[static_cast<size_t>(i)];
    --h.active_count;
  }
  h.serial_number = shape.serial;
  EXPECT_EQ(hdrwrite(&engine().files[0]), kOk);
  EXPECT_EQ(CLSFIL(0, 0), kOk);
  release_engine();
  return active;
}

// The records of a data file on disk, read from the first record position to the logical end.
struct FileImage {
  FileHeader hdr{};
  std::vector<Bytes> active;
  int deleted = 0;
  uint32_t first = 0;
};

inline FileImage read_table(const std::string& path) {
  FileImage image;
  const Bytes bytes = read_file(path);
  if (bytes.size() < kHeaderSize) return image;
  decode_header(bytes.data(), image.hdr);
  const uint16_t length = image.hdr.record_length;
  if (length < kMinRecordLength) return image;
  image.first = first_record_position(length);
  for (uint64_t p = image.first;
       p + length <= bytes.size() && int64_t(p + length - 1) <= image.hdr.logical_end;
       p += length) {
    Bytes rec(bytes.begin() + static_cast<long>(p), bytes.begin() + static_cast<long>(p + length));
    if (rec[0] == kDeletedMark) {
      ++image.deleted;
    } else {
      image.active.push_back(rec);
    }
  }
  return image;
}
