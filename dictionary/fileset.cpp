/*
 * Opens, checks and closes a table's data and index files as one set on the engine, recording each
 * failure in one shared code-and-file pair. INTISAM must build the engine first. OPNSET claims the
 * numbers through GETSETNO, opens and checks both files, then runs SETMEMBER for each index, which
 * fills that member's engine slot through describe_index. A failure after an open closes what was
 * opened and leaves tfilno at -1. CLSISAM closes every slot OPNSET marked open and releases the
 * engine.
 */
#include "dictionary/fileset.h"

#include "engine/engine.h"
#include "engine/keys.h"
#include "runtime/runtime.h"

namespace {

// setisamerr writes both fields; INTISAM, OPNSET and CLSISAM clear only the code when they start.
IsamErrorPair g_isam_error;
std::string g_refusal;

// A set of at most this many indexes can be opened.
constexpr int16_t kMaxSetIndexes = 35;
constexpr int16_t kMaxFiles = 1000;
constexpr int16_t kMaxDictionaryFiles = 990;
// Names keep at most this many characters of the table name.
constexpr size_t kMaxTableName = 64;

std::string set_file_name(const IFIL& entry, const char* extension) {
  // A 70-character table name keeps its first 64 characters before ".dat" or ".idx" is added.
  return entry.tblname.substr(0, kMaxTableName) + extension;
}

bool slot_exists(int n) {
  return n >= 0 && n < engine().slot_count;
}

// Closes what OPNSET opened and forgets the set; returns the ISAM error code.
int16_t undo_open(IFIL& entry, int16_t n) {
  EngineState& e = engine();
  e.set_state[static_cast<size_t>(n)] = kSetClosed;
  if (entry.noofidx > 0 && slot_exists(n + 1)) e.set_state[static_cast<size_t>(n + 1)] = kSetClosed;
  entry.tfilno = -1;
  CLSFIL(n, entry.datmode);
  if (entry.noofidx > 0) CLSFIL(static_cast<int16_t>(n + 1), entry.idxmode);
  // Returns the code its caller already stored, whatever the closes report.
  return g_isam_error.code;
}

}  // namespace

IsamErrorPair& isam_error() {
  return g_isam_error;
}

int16_t setisamerr(int16_t code, int16_t file) {
  g_isam_error = {code, file};
  return code;
}

const std::string& key_description_refusal() {
  return g_refusal;
}

int16_t INTISAM(int16_t bufs, int16_t fils, int16_t sect) {
  // A negative total is what a dictionary written with the other word size gives.
  if (fils < 0) {
    status_message("program 32 bit pakai Struktur 64 atau sebaliknya\n");
    return setisamerr(kIsamTooManyFiles, 0);
  }
  g_isam_error.code = 0;
  // Checked before the 990 limit, so 1001 gives kIsamTooManyFiles while 991 to 1000 give
  // kIsamFileLimit.
  if (fils > kMaxFiles) return setisamerr(kIsamTooManyFiles, 0);
  if (fils > kMaxDictionaryFiles) return setisamerr(kIsamFileLimit, 0);
  // 20 files give 30 slots.
  const int16_t rc = INTREE(bufs, static_cast<int16_t>(fils + kEngineExtraSlots), sect);
  if (rc != 0) return setisamerr(rc, 0);
  EngineState& e = engine();
  for (int16_t n = 0; n < e.slot_count; ++n) {
    e.set_state[static_cast<size_t>(n)] = kSetClosed;
    e.data_file_of[static_cast<size_t>(n)] = -1;
  }
  return 0;
}

int16_t GETSETNO(IFIL& entry) {
  // Reset first, so any refusal leaves the entry unopened.
  entry.tfilno = -1;
  const EngineState& e = engine();
  const int16_t n = entry.datfilno;
  if (e.slot_count == 0) {
    seterr(kErrNoEngine);
    // Returned negated, like every refusal here, so a valid file number cannot be mistaken for an
    // error.
    return static_cast<int16_t>(-setisamerr(kErrNoEngine, n));
  }
  // The set spans the data file and one number per index: datfilno 10 with 3 indexes covers 10 to
  // 13.
  const int last = n + (entry.noofidx > 0 ? entry.noofidx : 0);
  if (n < 0 || last >= e.slot_count) return static_cast<int16_t>(-setisamerr(kErrFileNumber, n));
  for (int k = n; k <= last; ++k) {
    // Any slot in use, even one opened outside a set, refuses the whole claim before anything
    // opens.
    if (e.files[k].chnacs != kSlotFree) return static_cast<int16_t>(-setisamerr(kIsamInUse, n));
  }
  return n;
}

int16_t OPNSET(IFIL& entry) {
  g_isam_error.code = 0;
  const int16_t n = GETSETNO(entry);
  if (n < 0) return static_cast<int16_t>(-n);
  // Checked after the claim, so the pair names the data file number.
  if (entry.noofidx > kMaxSetIndexes) return setisamerr(kIsamTooManyIndexes, n);

  const std::string dat = set_file_name(entry, ".dat");
  if (FILOPEN(n, dat.c_str(), entry.datmode) != 0) return setisamerr(engine().error, n);
  EngineState& e = engine();
  // Only the data file is open at this point, so only it is closed.
  if (e.files[n].hdr.record_length != entry.reclen) {
    CLSFIL(n, entry.datmode);
    return setisamerr(kIsamRecordLength, n);
  }
  if (entry.noofidx > 0) {
    const int16_t x = static_cast<int16_t>(n + 1);
    const std::string idx = set_file_name(entry, ".idx");
    if (FILOPEN(x, idx.c_str(), entry.idxmode) != 0) {
      // An engine open failure becomes kIsamIndexOpen, stored with the index file number; other
      // engine codes pass through.
      const int16_t code = e.error == kErrOpen ? kIsamIndexOpen : e.error;
      CLSFIL(n, entry.datmode);
      return setisamerr(code, x);
    }
    // With a data directory the index file may hold another number of members: the repair
    // that runs there rebuilds it anyway.
    if (run_context().data_dir.empty() && e.files[x].hdr.member_count != entry.noofidx - 1) {
      // Stored before undo_open, which returns the stored code.
      setisamerr(kIsamMembers, n);
      return undo_open(entry, n);
    }
    // Later member numbers keep set state closed, so CLSISAM closes only these two slots.
    e.set_state[static_cast<size_t>(x)] = kSetOpen;
  }
  e.set_state[static_cast<size_t>(n)] = kSetOpen;
  // Set before the member loop, because SETMEMBER takes the data file number from tfilno.
  entry.tfilno = n;
  for (int i = 0; i < entry.noofidx; ++i) {
    if (SETMEMBER(i, entry) != 0) return undo_open(entry, n);
  }
  return 0;
}

int16_t describe_index(const IFIL& entry, int i, KeyDescription& desc, std::string& refusal) {
  // Emptied first, so each refusal leaves nothing a key could be built from.
  desc = KeyDescription{};
  refusal.clear();
  // A table whose structure was not loaded has no definition to set up.
  if (i < 0 || static_cast<size_t>(i) >= entry.pidx.size()) return kIsamNoDefinition;
  const IIDX& d = entry.pidx[static_cast<size_t>(i)];
  if (d.inoofseg > kMaxKeySegments) return kIsamTooManySegments;
  desc.padchar = static_cast<uint8_t>(d.ipadchar & 0xFF);
  desc.nullflag = d.inullflag;
  int r = d.ikeylen;
  const int nsegs = d.inoofseg < 0 ? 0 : d.inoofseg;
  for (int s = 0; s < nsegs && static_cast<size_t>(s) < d.pseg.size(); ++s) {
    const ISEG& g = d.pseg[static_cast<size_t>(s)];
    desc.seg[s] = {g.segpos, g.seglen, g.segkind};
    r -= g.seglen;
  }
  // The segment lengths must use up ikeylen, leaving only the record-position bytes when
  // duplicates are allowed: segments of 6 and 4 with duplicates need ikeylen 10 +
  // kRecordPositionBytes.
  if (r != (d.iallowdup == 1 ? static_cast<int>(kRecordPositionBytes) : 0)) {
    desc = KeyDescription{};
    return kIsamKeyLength;
  }
  // The end mark after the last segment (a full list of 7 needs none).
  if (nsegs < kMaxKeySegments) desc.seg[nsegs].pos = -1;
  const KeyDescCheck check =
      check_key_description(desc, nsegs, d.ikeylen, d.ikeytype, entry.reclen);
  if (check.status != 0) {
    // Nothing may build a key from it: the description is left empty.
    desc = KeyDescription{};
    refusal = check.reason;
    return check.status;
  }
  return 0;
}

int16_t SETMEMBER(int i, IFIL& entry) {
  // Cleared first, so the reason describes this call alone.
  g_refusal.clear();
  const int16_t n = entry.tfilno;
  // Member i sits at data number + 1 + i: data file 10, member 2 is slot 12.
  const int16_t k = static_cast<int16_t>(n + 1 + i);
  EngineState& e = engine();
  if (n < 0 || i < 0 || !slot_exists(k)) return setisamerr(kErrFileNumber, k);
  KeyDescription& desc = e.key_desc[static_cast<size_t>(k)];
  const int16_t status = describe_index(entry, i, desc, g_refusal);
  if (status != 0) return setisamerr(status, k);
  // The owning data file is recorded only once the description is accepted.
  e.data_file_of[static_cast<size_t>(k)] = n;
  const IIDX& d = entry.pidx[static_cast<size_t>(i)];
  for (int s = 0; s < d.inoofseg && static_cast<size_t>(s) < d.pseg.size(); ++s) {
    const ISEG& g = d.pseg[static_cast<size_t>(s)];
    if ((g.segkind & kSegKindMask) == kSegSerial) {
      // Stored as the position plus one: a serial segment at 16 gives 17. With several serial
      // segments, the last one wins.
      e.files[n].serial_field = static_cast<uint16_t>(g.segpos + 1);
    }
  }
  return 0;
}

int16_t CLSISAM() {
  EngineState& e = engine();
  // Without a file table there is nothing to close, and the ISAM pair is left as it was.
  if (e.files == nullptr) {
    e.error = 0;
    return 0;
  }
  g_isam_error.code = 0;
  int16_t result = 0;
  for (int16_t n = 0; n < e.slot_count; ++n) {
    if (e.set_state[static_cast<size_t>(n)] == kSetClosed) continue;
    e.set_state[static_cast<size_t>(n)] = kSetClosed;
    // Closing goes on after a failure; only the first failure is stored and returned.
    if (CLSFIL(n, e.files[n].hdr.file_mode) != 0 && result == 0) {
      result = setisamerr(engine().error, n);
    }
  }
  // Released even when a close failed.
  release_engine();
  return result;
}
