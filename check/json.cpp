/*
 * Builds the JSON report text from strings. json_string and json_key escape texts and keys,
 * findings_json and table_json turn one table's check into an object, and JsonReport writes the
 * document to a stream. JsonReport's calls must come in order: begin, then table once per checked
 * table, then end. first_ decides whether a comma comes before each table, and every call flushes,
 * so a watching program sees each table as soon as it is written.
 */
#include "check/json.h"

#include "check/stats.h"
#include "check/text.h"

namespace {

// Any verdict other than clean or damaged, kUnchecked included, falls out of the switch and
// becomes "not_checked".
const char* verdict_name(TableVerdict v) {
  switch (v) {
    case TableVerdict::kClean:
      return "clean";
    case TableVerdict::kProblems:
      return "damaged";
    case TableVerdict::kUnchecked:
      break;
  }
  return "not_checked";
}

std::string findings_json(const Findings& f) {
  std::string s = "[";
  for (const CheckProblem& p : f.kept) {
    // Before the first object s holds only "[", so a comma goes before every later object and
    // never before the first.
    if (s.size() > 1) s += ",";
    s += "{\"file\":" + json_string(p.file) +
         fmt(",\"position\":%llu", static_cast<unsigned long long>(p.position)) +
         ",\"message\":" + json_string(p.text);
    // Only a refused key adds its index number, index name, key and the holder's number to the
    // problem's object.
    if (p.refused) {
      const RefusedKey& k = *p.refused;
      s += fmt(",\"index\":%d,\"index_name\":", k.index) + json_string(k.index_name) + "," +
           json_key(k.key) + fmt(",\"held_by\":%u", k.holder);
    }
    s += "}";
  }
  return s + "]";
}

}  // namespace

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      out += fmt("\\u%04x", c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string json_key(const std::string& key) {
  bool prints = true;
  std::string hex;
  for (const char ch : key) {
    const auto c = static_cast<unsigned char>(ch);
    // One byte outside 0x20..0x7E makes the whole key go out as hex. The hex is built for every
    // key anyway, so key bytes 41 00 give "key":null,"key_hex":"4100".
    prints = prints && c >= 0x20 && c < 0x7F;
    hex += fmt("%02X", c);
  }
  if (prints) return "\"key\":" + json_string(key);
  return "\"key\":null,\"key_hex\":\"" + hex + "\"";
}

std::string table_json(const TableCheck& t, const RepairCommand& repair) {
  std::string s =
      "{\"name\":" + json_string(t.table) + ",\"status\":\"" + verdict_name(t.verdict) + "\"";
  // An unchecked table carries only its reason, with no problems, notes, repair or indexes.
  if (t.verdict == TableVerdict::kUnchecked)
    return s + ",\"reason\":" + json_string(t.unchecked) + "}";
  // Refused duplicates are counted as the notes that are not structure notes.
  s += ",\"problems\":" + findings_json(t.problems) +
       fmt(",\"problem_count\":%zu,\"notes\":", t.problems.count) + findings_json(t.notes) +
       fmt(",\"note_count\":%zu,\"refused_duplicates\":%zu", t.notes.count,
           t.notes.count - t.structure_notes);
  // As the summary line: a command only for damage that a repair mends.
  std::string command = "null", refusal = "null";
  if (t.verdict == TableVerdict::kProblems && !t.problems.empty()) {
    // Damage that the repair cannot mend gets a fixed refusal text, which takes precedence over
    // any refusal the repair command carries; both members stay null for a clean table.
    if (!t.mendable) {
      refusal = json_string("dtapprbl tidak bisa memperbaiki semua masalah ini");
    } else if (repair.line.empty()) {
      refusal = json_string(repair.refusal);
    } else {
      command = json_string(repair.line);
    }
  }
  s += ",\"repair_command\":" + command + ",\"repair_refusal\":" + refusal;
  if (!t.index_stats.empty()) {
    s += ",\"indexes\":[";
    for (size_t i = 0; i < t.index_stats.size(); ++i) {
      const MemberStats& m = t.index_stats[i];
      s += (i == 0 ? "{\"number\":" : ",{\"number\":") + std::to_string(m.number) +
           ",\"name\":" + json_string(m.name) +
           fmt(",\"levels\":%d,\"nodes\":%lld,\"entries\":%lld,\"fill_percent\":%.1f,"
               "\"key_length\":%d}",
               m.levels, static_cast<long long>(m.nodes), static_cast<long long>(m.entries),
               node_fill(m), m.key_length);
    }
    s += "]";
  }
  return s + "}";
}

void JsonReport::begin() {
  std::fprintf(out_, "{\"program\":\"pvcheck\",\"version\":\"%s\",\"tables\":[", PV_VERSION);
  std::fflush(out_);
}

void JsonReport::table(const TableCheck& t, const RepairCommand& repair) {
  std::fputs(first_ ? "\n" : ",\n", out_);
  first_ = false;
  std::fputs(table_json(t, repair).c_str(), out_);
  std::fflush(out_);
}

void JsonReport::end(const std::string& error, int clean, int damaged, int unchecked, int status) {
  // With no table written, the array closes right after "["; otherwise the last table's line is
  // ended first.
  std::fputs(first_ ? "],\n" : "\n],\n", out_);
  std::fprintf(out_, "\"error\":%s,\n", error.empty() ? "null" : json_string(error).c_str());
  std::fprintf(out_,
               "\"summary\":{\"tables\":%d,\"clean\":%d,\"damaged\":%d,\"not_checked\":%d},\n"
               "\"exit_status\":%d}\n",
               clean + damaged + unchecked, clean, damaged, unchecked, status);
  std::fflush(out_);
}
