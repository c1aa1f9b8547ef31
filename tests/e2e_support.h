// Shared by the end-to-end tests of the repair: a scratch folder, the built programs run in
// it with their standard output captured, the date texts masked, the expected run texts,
// and the common judge of every rebuilt table.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/testing.h"
#include "rebuild/test_support.h"
#include "runtime/runtime.h"
#include "tests/kit/run_test.h"
#include "tests/line_ends.h"
#include "tests/program_dir.h"

namespace e2e {

// How a program ended and what it wrote to standard output and standard error.
struct Ran {
  int status = -1000;  // the exit status (0 to 255), or -1000 less the signal
  std::string out;
  std::string err;
};

using Env = std::vector<std::pair<std::string, std::string>>;  // an empty value unsets

// Runs the program at path (looked up in PATH when it holds no slash) in cwd with argv[0] =
// name. Its standard input is a pipe that stays open and silent, so a program that waits for
// a key hangs, and is killed after the given seconds.
inline Ran run_path(const std::string& cwd, const std::string& path, const std::string& name,
                    const std::vector<std::string>& args, const Env& env = {}, int seconds = 60) {
  std::fflush(stdout);
  ProgramSetup setup;
  setup.folder = cwd;
  setup.input_kind = ProgramInput::kOpenPipe;
  for (const auto& [key, value] : env) {
    if (value.empty()) {
      setup.removed.push_back(key);
    } else {
      setup.settings.emplace_back(key, value);
    }
  }
  if (path != name) setup.program = path;
  std::vector<std::string> argv = {name};
  argv.insert(argv.end(), args.begin(), args.end());
  Program program;
  Ran r;
  if (!program.start(argv, setup)) {
    ADD_FAILURE() << name << " could not be started";
    return r;
  }
  if (!program.wait(seconds * 1000)) {
    ADD_FAILURE() << name << " did not end: it waits for something";
    program.kill();
  }
  const ProgramEnd& end = program.end();
  r.status = end.signal != 0 ? -1000 - end.signal : end.status;
  r.out = end.out;
  r.err = end.err;
  return r;
}

// Runs the built program (in pvtest::program_dir) in cwd as run_path does, killed after 60 s.
inline Ran run(const std::string& cwd, const std::string& program,
               const std::vector<std::string>& args, const Env& env = {}) {
  return run_path(cwd, pvtest::program_file(program), program, args, env);
}

// The date texts ("Wed May  7 11:08") replaced by "<date>".
inline std::string masked(const std::string& text) {
  static const std::regex date(
      "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[ 123][0-9] [012][0-9]:[0-5][0-9]");
  return std::regex_replace(text, date, "<date>");
}

inline std::string file_text(const std::string& path) {
  if (!std::filesystem::exists(path)) return "<none>";
  const Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

// One table of a run as the test expects it: its name, the names of its indexes in order,
// and what its rebuild adds after them (duplicate reports).
struct Table {
  std::string name;
  std::vector<std::string> indexes;
  std::string after;
};

// A table's part of the log.
inline std::string log_part(const Table& t) {
  std::string s = "\n\nSedang me-rebuild " + t.name + " ...";
  for (const std::string& i : t.indexes) s += "\nMembuat index " + i;
  return s + t.after;
}
inline std::string log_parts(const std::vector<Table>& tables) {
  std::string s;
  for (const Table& t : tables) s += log_part(t);
  return s;
}
// The tables' part of dtapprbl's standard output: the empty line and the lines of the window
// start a new line each, so it is what the log holds.
inline std::string out_parts(const std::vector<Table>& tables) {
  return log_parts(tables);
}

// dtapprbl's standard output for a run, its tables' part given, dates masked.
inline std::string run_out(const std::string& middle, const std::string& program = "dtapprbl") {
  return pvtest::as_output("\n" + program + ": versi: V15.05.28\n<date>" + middle +
                           "\n<date>\n\nHasil pvindex juga disimpan di file pvindex.out\n");
}
// pvindex.out of a completed run, dates masked: a text file, with the line ends of standard
// output.
inline std::string run_log(const std::string& middle) {
  return pvtest::as_output("pvindex versi V15.05.28\nMulai: <date>" + middle +
                           "\n\n\nSelesai: <date>\n");
}

// The log as a text-mode reader reads it: on Windows each "\r\n" is one "\n".
inline std::string as_read(const std::string& log) {
#ifdef _WIN32
  std::string text;
  for (size_t i = 0; i < log.size(); ++i) {
    if (!(log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n')) text += log[i];
  }
  return text;
#else
  return log;
#endif
}

// The demo database's duplicate key report: the unique index of dupkunci holds each key of
// K00, K01, K02 twice.
inline const std::string kDupReport =
    "\nIndex Duplikat untuk rekord ke 2, isinya [K00   ]\n"
    "\nIndex Duplikat untuk rekord ke 4, isinya [K01   ]\n"
    "\nIndex Duplikat untuk rekord ke 6, isinya [K02   ]\n"
    "\nPeringatan: 3 rekord memiliki isi duplikat yang ditolak.\n"
    "Nama File = dupkunci.dat\n";

// The tables of the demo database in catalog order.
inline const std::vector<Table> kDemo = {
    {"sts", {"sts_kode"}, ""},
    {"msg", {"msg_no"}, ""},
    {"usr", {}, ""},
    {"pelgn", {"pel_kode", "pel_nama", "pel_kota", "pel_no"}, ""},
    {"barang", {"bar_kode", "bar_harga", "bar_stok", "bar_balik"}, ""},
    {"catatan", {"cat_no", "cat_ref"}, ""},
    {"dupkunci", {"dup_kode"}, kDupReport},
    {"kosong", {"kos_id"}, ""},
    {"memo", {"mem_id", "mem_judul"}, ""},
};

inline Table demo_table(const std::string& name) {
  for (const Table& t : kDemo) {
    if (t.name == name) return t;
  }
  ADD_FAILURE() << "no demo table " << name;
  return Table{};
}

inline std::vector<std::string> demo_names() {
  std::vector<std::string> names;
  for (const Table& t : kDemo) names.push_back(t.name);
  return names;
}

// The judge of a repair: for every table named, in the current folder, which holds its files
// (dictionary and structures in structures, or here when empty), the data file is closed
// cleanly and every index walks as a valid structure holding exactly the non-null keys of the
// active records, less the refused duplicates, which are exactly those the log reports for it.
inline void judge_here(const std::string& written, const std::vector<std::string>& tables,
                       const std::string& structures) {
  const std::string log = as_read(written);
  // The dictionary is read with the directories set for it; the rest of the run context (the
  // windowed flag of a window test) is left as it is.
  RunContext& ctx = run_context();
  const std::string saved_program = ctx.program_dir;
  const std::string saved_data = ctx.data_dir;
  ctx.program_dir = structures;
  ctx.data_dir.clear();
  ASSERT_EQ(pst_read(), 0);
  for (const std::string& name : tables) {
    SCOPED_TRACE("table " + name);
    const int16_t i = DT_FINDFIL(name.c_str());
    ASSERT_GE(i, 0);
    IFIL& entry = dictionary().catalog[static_cast<size_t>(i)];
    ASSERT_EQ(DT_OPNCRTIFIL(entry), 0);
    const std::string start = "\n\nSedang me-rebuild " + name + " ...";
    const size_t from = log.find(start);
    ASSERT_NE(from, std::string::npos) << log;
    const size_t to = log.find("\n\nSedang me-rebuild ", from + start.size());
    const std::string part = log.substr(from, to == std::string::npos ? to : to - from);
    const FileHeader h = header_on_disk(name + ".dat");
    EXPECT_EQ(h.update_flag, 0);
    EXPECT_EQ(h.version, kEngineVersion);
    expect_table_rebuilt(entry, part);
    if (entry.noofidx > 0) {
      EXPECT_EQ(header_on_disk(name + ".idx").member_count, entry.noofidx - 1);
    }
  }
  pst_release();
  ctx.program_dir = saved_program;
  ctx.data_dir = saved_data;
}

// The judge run in folder, which is the current directory only while it runs, also when it
// stops at a failure: a folder still current cannot be removed on Windows.
inline void judge(const std::string& folder, const std::string& written,
                  const std::vector<std::string>& tables, const std::string& structures = "") {
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  judge_here(written, tables, structures);
  std::filesystem::current_path(back);
}

// The run fixture of the test kit, whose scratch folder is also the current directory of the
// programs.
class ScratchTest : public RunTest {
 protected:
  ScratchTest() : RunTest("pve2e") {}

  // Writes the demo database with pvmkdb into dir_/sub; returns the folder.
  std::string demo(const std::string& sub = "") {
    const std::string folder = sub.empty() ? dir_ : dir_ + "/" + sub;
    const Ran r = run(dir_, "pvmkdb", {"demo", folder});
    EXPECT_EQ(r.status, 0) << r.out;
    return folder;
  }

  // The environment of every program run: a TEMP of its own and drive C in the scratch folder.
  Env env() const { return {{"TEMP", dir_}, {"PRANVEL_DRIVE_C", dir_ + "/drive_c"}}; }

  Ran dtapprbl(const std::vector<std::string>& args, const std::string& cwd = "") {
    Ran r = run(cwd.empty() ? dir_ : cwd, "dtapprbl", args, env());
    r.out = masked(r.out);
    return r;
  }
  // pvindex.out of the folder, dates masked.
  std::string log(const std::string& folder = "") const {
    return masked(file_text((folder.empty() ? dir_ : folder) + "/pvindex.out"));
  }
};

}  // namespace e2e
