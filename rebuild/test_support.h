// Shared by the rebuild tests: a fixture over a scratch folder holding a sample database, the
// capture of standard output and the log, and the common judge of a rebuilt table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "engine/btree.h"
#include "engine/engine.h"
#include "engine/keys.h"
#include "engine/test_support.h"
#include "engine/walker.h"
#include "rebuild/rebuild.h"
#include "rebuild/reload.h"
#include "runtime/runtime.h"
#include "tools/mkdb.h"

using Bytes = std::vector<uint8_t>;

// One active record of a data file as the files hold it.
struct ActiveRecord {
  uint32_t position = 0;
  Bytes bytes;  // fixed length: the record; variable length: the used bytes
};

// The active records of a data file, read straight from its bytes within its logical end.
inline std::vector<ActiveRecord> active_records(const std::string& path) {
  const Bytes b = read_file(path);
  std::vector<ActiveRecord> out;
  if (b.size() < kHeaderSize) return out;
  FileHeader h{};
  decode_header(b.data(), h);
  const int64_t end = h.logical_end;
  if (h.file_type == kTypeVariableData) {
    for (int64_t p = int64_t{h.node_size} + kAreaHeaderSize;
         p < end && p <= static_cast<int64_t>(b.size());) {
      const uint8_t* a = &b[static_cast<size_t>(p) - kAreaHeaderSize];
      const uint16_t used = get16(a + kAreaUsed);
      if (get16(a + kAreaMark) == kAreaActive) {
        out.push_back({static_cast<uint32_t>(p), Bytes(b.begin() + p, b.begin() + p + used)});
      }
      p += get16(a + kAreaSpace) + kAreaHeaderSize;
    }
    return out;
  }
  const uint16_t len = h.record_length;
  for (int64_t p = first_record_position(len); p + len - 1 <= end; p += len) {
    if (b[static_cast<size_t>(p)] == kDeletedMark) continue;
    out.push_back({static_cast<uint32_t>(p), Bytes(b.begin() + p, b.begin() + p + len)});
  }
  return out;
}

// The key description of an index definition, as the file-set layer sets it up.
inline KeyDescription description_of(const IIDX& x) {
  KeyDescription desc;
  desc.padchar = static_cast<uint8_t>(x.ipadchar & 0xFF);
  desc.nullflag = x.inullflag;
  size_t s = 0;
  for (; s < x.pseg.size() && s < kMaxKeySegments; ++s) {
    desc.seg[s] = {x.pseg[s].segpos, x.pseg[s].seglen, x.pseg[s].segkind};
  }
  if (s < kMaxKeySegments) desc.seg[s].pos = -1;
  return desc;
}

// One reported refusal: the number shown and the key bytes between the brackets.
struct ReportedDuplicate {
  int number = 0;
  Bytes key;
};

// What the output says about one index: its refused keys and the count of the warning line
// (-1 when there is none).
struct IndexReport {
  std::vector<ReportedDuplicate> duplicates;
  int warned = -1;
};

// Splits the output of a rebuild by the progress lines of the table's indexes and reads the
// duplicate reports of each index.
inline std::vector<IndexReport> index_reports(const IFIL& entry, const std::string& out) {
  std::vector<IndexReport> reports(entry.pidx.size());
  std::vector<size_t> starts;
  size_t from = 0;
  for (const IIDX& x : entry.pidx) {
    const size_t at = out.find("Membuat index " + x.iname, from);
    starts.push_back(at);
    if (at != std::string::npos) from = at + 1;
  }
  const std::string dup = "\nIndex Duplikat untuk rekord ke ";
  const std::string warn = "\nPeringatan: ";
  for (size_t k = 0; k < entry.pidx.size(); ++k) {
    if (starts[k] == std::string::npos) continue;
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : out.size();
    const size_t len = static_cast<size_t>(entry.pidx[k].ikeylen);
    size_t at = starts[k];
    while ((at = out.find(dup, at)) != std::string::npos && at < end) {
      ReportedDuplicate r;
      at += dup.size();
      r.number = std::atoi(out.c_str() + at);
      at = out.find(", isinya [", at) + 10;
      r.key.assign(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + len));
      at += len;
      EXPECT_EQ(out.substr(at, 2), "]\n");
      reports[k].duplicates.push_back(r);
    }
    const size_t w = out.find(warn, starts[k]);
    if (w != std::string::npos && w < end)
      reports[k].warned = std::atoi(out.c_str() + w + warn.size());
  }
  return reports;
}

// The common judge: after a rebuild of the table in the current folder, every index must walk
// as a valid structure and hold exactly the non-null keys of the active records, less the
// refused duplicates, which must be exactly those reported in out. Returns the reports.
inline std::vector<IndexReport> expect_table_rebuilt(const IFIL& entry, const std::string& out) {
  const std::string base = entry.tblname.substr(0, 64);
  const std::vector<ActiveRecord> records = active_records(base + ".dat");
  std::vector<IndexReport> reports = index_reports(entry, out);
  const FileHeader dh = header_on_disk(base + ".dat");
  for (size_t k = 0; k < entry.pidx.size(); ++k) {
    const IIDX& x = entry.pidx[k];
    SCOPED_TRACE(entry.tblname + " index " + x.iname);
    const KeyDescription desc = description_of(x);
    const bool dup = x.iallowdup == 1;
    const size_t len = static_cast<size_t>(x.ikeylen);
    std::vector<WalkedKey> expected;
    for (const ActiveRecord& r : records) {
      WalkedKey w;
      w.key.resize(len);
      const int n =
          key_build(desc, r.bytes, r.bytes.size(), dh.record_length, dup, r.position, w.key);
      EXPECT_GE(n, 0);
      if (n <= 0) continue;
      w.position = r.position;
      expected.push_back(w);
    }
    std::vector<WalkedKey> walked;
    const WalkResult result = walk_index_keys(base + ".idx", static_cast<int>(k), &walked);
    EXPECT_TRUE(result.ok()) << result.describe();
    EXPECT_EQ(result.key_length, x.ikeylen);
    EXPECT_EQ(result.duplicate_flag, x.iallowdup);
    EXPECT_EQ(result.key_type, static_cast<uint8_t>(x.ikeytype));
    EXPECT_EQ(result.active_count, static_cast<int32_t>(walked.size()));

    // Every walked key is the key of the active record it names, each record at most once.
    std::map<uint32_t, Bytes> key_of;
    for (const WalkedKey& w : expected) key_of[w.position] = w.key;
    std::map<uint32_t, int> seen;
    for (const WalkedKey& w : walked) {
      auto it = key_of.find(w.position);
      if (it == key_of.end()) {
        ADD_FAILURE() << "a key for position " << w.position << ", which holds no active record";
        continue;
      }
      EXPECT_EQ(w.key, it->second) << "position " << w.position;
      EXPECT_EQ(++seen[w.position], 1) << "position " << w.position;
    }
    // The keys left out are exactly the refused ones that were reported.
    std::multiset<Bytes, ByteOrder> missing;
    for (const WalkedKey& w : expected) {
      if (seen.count(w.position) == 0) missing.insert(w.key);
    }
    std::multiset<Bytes, ByteOrder> reported;
    for (const ReportedDuplicate& r : reports[k].duplicates) reported.insert(r.key);
    EXPECT_EQ(missing, reported);
    if (dup) {
      EXPECT_TRUE(reported.empty());
    }
    // A refused key is one that the index holds.
    std::set<Bytes, ByteOrder> held;
    for (const WalkedKey& w : walked) held.insert(w.key);
    for (const Bytes& key : reported) EXPECT_TRUE(held.count(key)) << "refused key not held";
    EXPECT_EQ(reports[k].warned, reported.empty() ? -1 : static_cast<int>(reported.size()));
  }
  return reports;
}

// The engine fixture with the dictionary emptied around each test, a sample database in the
// scratch folder, and standard output captured per rebuild.
class RebuildTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    pst_release();
  }
  void TearDown() override {
    if (log_ != nullptr) {
      run_context().log = nullptr;
      std::fclose(log_);
    }
    set_reload_hook(nullptr);
    CLSISAM();
    pst_release();
    EngineTest::TearDown();
  }
  // Writes the demo database here and reads its dictionary and every table structure.
  void demo() {
    std::string error;
    ASSERT_TRUE(write_demo(".", error)) << error;
    restore();
  }
  void restore() {
    ASSERT_EQ(pst_restore(0), 0);
    for (IFIL& e : dictionary().catalog) ASSERT_EQ(DT_OPNCRTIFIL(e), 0) << e.tblname;
  }
  IFIL& table(const std::string& name) {
    const int16_t i = DT_FINDFIL(name.c_str());
    if (i < 0) throw std::runtime_error("no table " + name);
    return dictionary().catalog[static_cast<size_t>(i)];
  }
  // Opens the run's log as pvindex.out.
  void open_log() {
    log_ = std::fopen("pvindex.out", "w+");
    run_context().log = log_;
  }
  std::string log_text() {
    std::fflush(log_);
    const Bytes b = read_file("pvindex.out");
    return std::string(b.begin(), b.end());
  }
  // Runs REBUILD with standard output captured into out_.
  int16_t rebuild(IFIL& entry, int16_t mode = kRebuildAll) {
    ::testing::internal::CaptureStdout();
    int16_t rc = -1;
    try {
      rc = REBUILD(entry, mode);
    } catch (...) {
      out_ = ::testing::internal::GetCapturedStdout();
      throw;
    }
    out_ = ::testing::internal::GetCapturedStdout();
    return rc;
  }
  // Rebuilds the table in mode 0, expects success and judges every index.
  std::vector<IndexReport> rebuild_and_judge(IFIL& entry) {
    EXPECT_EQ(rebuild(entry), 0) << out_;
    return expect_table_rebuilt(entry, out_);
  }

  std::string out_;
  FILE* log_ = nullptr;
};
