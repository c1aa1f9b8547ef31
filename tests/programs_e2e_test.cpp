// Every program answers its help and version on standard output with status 0 and does
// nothing else; an option it does not know is one line on standard error, before anything is
// touched.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/line_ends.h"
#include "tests/terminal_screen.h"
#ifdef _WIN32
#include "platform/testing.h"
#endif

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Every entry below the folder with its size (0 for a folder) and time of change.
std::map<std::string, std::pair<uintmax_t, int64_t>> snapshot(const std::string& folder) {
  std::map<std::string, std::pair<uintmax_t, int64_t>> s;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const uintmax_t size = e.is_regular_file() ? e.file_size() : 0;
    s[e.path().string()] = {size, e.last_write_time().time_since_epoch().count()};
  }
  return s;
}

class ProgramsTest : public ScratchTest {};

// The manners every program shares: -h and --help print the help, -v and --version the
// version (which names the package), each with status 0 and nothing else done, wherever the
// program's own description does not fix them otherwise (dtapprbl's -h and -v, simubhtgl's
// -h); an option a program does not know is one line on standard error that names it and
// gives the usage, with the program's usage status, before anything is touched.
TEST_F(ProgramsTest, HelpVersionAndMistakesInEveryProgram) {
  struct Case {
    const char* program;
    int usage_status;     // of an option it does not know
    bool short_options;   // -h and -v are its help and version
    const char* unknown;  // a short option it does not know; null where its scan keeps them
  };
  const Case cases[] = {
      {"dtapprbl", 64, false, nullptr}, {"pvcheck", 2, true, "-y"},  {"pvmkdb", 2, true, "-y"},
      {"pvsetup", 2, true, "-y"},       {"pvuninst", 2, true, "-y"}, {"pvunpack", 2, true, nullptr},
#ifdef _WIN32
      {"pvindexw", 64, true, "-y"},
#else
      // The window's toolkit takes the single-dash options on Linux.
      {"pvindexw", 64, true, nullptr},   {"simubhtgl", 2, false, nullptr},
#endif
  };
  const std::string folder = demo("db");
  // A release waiting to be installed and a package: nothing may install or unpack them.
  for (const char* dir : {"bin", "prgbaru", "frmbaru", "keybaru", "strbaru"}) {
    fs::create_directories(folder + "/" + dir);
  }
  write_file(folder + "/rel01.PZ", {'x'});
  write_file(folder + "/sc001", {'x'});
  // The window's toolkit is told where its runtime folder is, so that it says nothing itself.
  const std::string runtime = dir_ + "/runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const Env environment = {{"TEMP", dir_ + "/temp"},
                           {"PRANVEL_DRIVE_C", dir_ + "/drive_c"},
                           {"USERPROFILE", dir_ + "/profile"},
                           {"QT_QPA_PLATFORM", "offscreen"},
                           {"XDG_RUNTIME_DIR", runtime}};
  const auto before = snapshot(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::vector<std::vector<std::string>> helps = {{"--help"}, {"--help", "all"}};
    std::vector<std::vector<std::string>> versions = {{"--version"}};
    if (c.short_options) {
      helps.push_back({"-h"});
      versions.push_back({"-v"});
    }
    for (const auto& args : helps) {
      SCOPED_TRACE(args.front());
      const Ran r = run(folder, c.program, args, environment);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(c.program), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    }
    for (const auto& args : versions) {
      SCOPED_TRACE(args.front());
      const Ran r = run(folder, c.program, args, environment);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, pvtest::as_output(std::string(c.program) +
                                         ": Versi: V15.05.28 (pranvel-tools 15.05.28)\n"));
      EXPECT_EQ(r.err, "");
    }
    std::vector<std::string> unknown = {"--no-such-option"};
    if (c.unknown != nullptr) unknown.push_back(c.unknown);
    for (const std::string& option : unknown) {
      SCOPED_TRACE(option);
      const Ran r = run(folder, c.program, {"all", option}, environment);
      EXPECT_EQ(r.status, c.usage_status);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind(std::string(c.program) + ": option " + option +
                                " tidak dikenal. Cara memakai: " + c.program,
                            0),
                0u)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(snapshot(dir_), before) << "something was touched";
  }
}

// A long option's value is written after "=" or as the next argument.
TEST_F(ProgramsTest, ALongOptionTakesItsValueEitherWay) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--table=besar", "--records=300", "big1"},
        std::vector<std::string>{"--table", "besar", "--records", "300", "big2"}}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(run(dir_, "pvmkdb", args).status, 0);
    const Ran r = run(dir_ + "/" + args.back(), "dtapprbl", {"--memory", "64M", "besar"}, env());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

// dtapprbl reads its arguments as they stand (an option after a table name is a table name,
// a bare -d is the working folder), and says on standard error what was probably meant: an
// option after a table, or a folder after a bare -d.
TEST_F(ProgramsTest, AMisplacedOptionKeepsItsMeaningAndIsWarnedOf) {
  const std::string folder = demo("db");
  fs::create_directory(folder + "/data");
  const std::string w = "dtapprbl: peringatan: ";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"pelgn", "-c"},
       w + "-c sesudah nama tabel dibaca sebagai nama tabel, bukan sebagai option\n" + w +
           "option ditulis sebelum tabel: dtapprbl -c pelgn\n",
       4},
      {{"-d", "data", "pelgn"},
       w + "-d tanpa nama direktori berarti direktori kerja, dan data dibaca sebagai nama "
           "tabel; nama direktori ditulis langsung sesudah -d: -ddata\n",
       4},
      {{"-c", "pelgn"}, "", 0},
      {{"-d", "pelgn"}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const Ran r = run(folder, "dtapprbl", c.args, env());
    EXPECT_EQ(r.err, pvtest::as_output(c.err));
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find("Sedang me-rebuild pelgn"), std::string::npos) << r.out;
  }
}

// Into a file or a pipe each line of a run is whole as soon as its work starts: a reader that
// takes the output line by line sees "Membuat index" while that index is being built, not
// when the next line begins. The stream is the one a terminal gets.
TEST_F(ProgramsTest, EachLineIsWholeWhenItsWorkStarts) {
  const std::string folder = dir_ + "/big";
  ASSERT_EQ(run(dir_, "pvmkdb", {"--table=besar", "--records=300000", folder}).status, 0);
  ProgramSetup setup;
  setup.folder = folder;
  setup.settings = env();
  setup.program = pvtest::program_file("dtapprbl");
  Program program;
  ASSERT_TRUE(program.start({"dtapprbl", "besar"}, setup));
  // Each time the output ends with a whole line "Membuat index ...", that line is the last.
  std::set<std::string> seen_last;
  while (!program.wait(2)) {
    const std::string out = program.output_so_far();
    const size_t start = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    if (out.size() >= 2 && out.back() == '\n' && start != std::string::npos) {
      const std::string line = out.substr(start + 1, out.size() - start - 2);
      if (line.rfind("Membuat index ", 0) == 0) seen_last.insert(line);
    }
  }
  EXPECT_EQ(program.end().status, 0);
  EXPECT_FALSE(seen_last.empty()) << "no index line was ever whole while its index was built";
  EXPECT_EQ(masked(program.end().out),
            run_out("\nGagal membuka sts.dat = 2\nGagal membuka msg.dat = 2\nGagal membuka "
                    "usr.dat = 2\n\n\nSedang me-rebuild besar ...\nMembuat index bes_kode\nMembuat "
                    "index bes_grup\nMembuat index bes_nilai"));
}

// dtapprbl's --memory takes a size; anything else is a usage error, and nothing is touched.
TEST_F(ProgramsTest, MemoryBudgetMustBeASize) {
  const std::string folder = demo("db");
  const auto before = snapshot(dir_);
  for (const char* bad : {"--memory=", "--memory=0", "--memory=12X", "--memory=-5M", "--memory=1MB",
                          "--memory=99999999999999999999G"}) {
    SCOPED_TRACE(bad);
    const Ran r = run(folder, "dtapprbl", {bad, "all"});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string("dtapprbl: ") + bad + " bukan ukuran memori", 0), 0u)
        << r.err;
  }
  EXPECT_EQ(snapshot(dir_), before) << "something was touched";
  for (const char* good : {"--memory=64k", "--memory=300M", "--memory=1G", "--memory=5000000"}) {
    SCOPED_TRACE(good);
    const Ran r = run(folder, "dtapprbl", {good, "all"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Runs a shell command line in cwd on a terminal of its own (script(1) gives it one) whose
// lines are the given columns wide (0: a terminal that does not tell); what the terminal was
// sent.
std::string on_a_terminal(const std::string& cwd, const std::string& line, const Env& env,
                          int columns) {
  std::fflush(stdout);
  ProgramSetup setup;
  setup.folder = cwd;
  setup.settings = env;
  const std::string command = "stty cols " + std::to_string(columns) + "; " + line;
  return run_and_capture({"script", "-q", "-e", "-c", command, "/dev/null"}, setup).out;
}

// What a terminal of the given columns (0: the 80 taken for one that does not tell) shows
// after the bytes, the dates masked.
pvtest::TerminalScreen screen_of(const std::string& bytes, int columns) {
  pvtest::TerminalScreen screen(columns > 0 ? columns : 80);
  screen.write(masked(bytes));
  return screen;
}

#ifdef _WIN32
// A screen's rows as text, a line end after each but the last (the cursor's row).
std::string text_of(const std::vector<std::string>& rows) {
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) text += (i > 0 ? "\n" : "") + rows[i];
  return text;
}

// On a Windows console dtapprbl shows how far each index load has come on the line of that
// index, never into the line's last column, and takes it away again: the screen ends as the
// run's own lines leave it, with no escape byte on it, and the console keeps its mode. Where
// the console shows escape sequences as they are, as Wine's does although it takes the
// virtual-terminal setting, the notes are written with carriage returns. With standard output
// in a file the notes stand at the start of the console's line, and the file is what a run
// without a console writes.
TEST_F(ProgramsTest, ProgressOfAnIndexLoadOnAConsole) {
  const std::string folder = dir_ + "/big";
  ASSERT_EQ(run(dir_, "pvmkdb", {"--table", "besar", "--records", "600000", folder}).status, 0);
  const Ran plain = dtapprbl({"all"}, folder);
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_EQ(plain.err, "");
  const std::string log_plain = log(folder);
  // The lines as a screen shows them: no carriage returns, no spaces at a line's end.
  const std::string lines = std::regex_replace(std::regex_replace(plain.out, std::regex("\r"), ""),
                                               std::regex(" +\n"), "\n");
  for (const auto& [name, value] : env()) ASSERT_TRUE(set_environment(name, value));

  constexpr int kColumns = 50;
  for (const bool output_to_file : {false, true}) {
    SCOPED_TRACE(output_to_file ? "standard output into a file" : "standard output on it");
    ConsoleScreen console(kColumns);
    const unsigned long mode = console.mode();
    const std::string out_file = output_to_file ? folder + "/out.txt" : "";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        console.start(pvtest::program_file("dtapprbl"), {"dtapprbl", "all"}, folder, out_file));
    std::vector<std::string> notes;
    bool escape = false;
    for (int waited = 0; !console.wait(50); waited += 50) {
      ASSERT_LT(waited, 120000) << "dtapprbl did not end";
      for (const std::string& row : console.rows()) {
        if (row.find(" (Membuat index bes_") != std::string::npos) notes.push_back(row);
        escape = escape || row.find('\x1b') != std::string::npos;
      }
    }
    const double seconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count() /
                           1000.0;
    EXPECT_EQ(console.status(), 0);
    if (seconds > 1.5) {
      EXPECT_FALSE(notes.empty()) << seconds << " s";
    }
    for (const std::string& row : notes) {
      EXPECT_LT(row.size(), static_cast<size_t>(kColumns)) << row;
      EXPECT_EQ(row.find(" (Membuat index bes_") == 0, output_to_file) << row;
    }
    EXPECT_FALSE(escape);
    const std::string screen = masked(text_of(console.rows()));
    if (output_to_file) {
      EXPECT_EQ(screen, "");
      EXPECT_EQ(masked(file_text(out_file)), plain.out);
    } else {
      EXPECT_EQ(screen, lines);
    }
    EXPECT_EQ(console.mode(), mode);
    EXPECT_EQ(log(folder), log_plain);
  }
}
#endif

// On a terminal, dtapprbl shows how far each index load has come after the line of that index,
// erasing it again, so that the terminal shows the lines of a run without a terminal; a note
// never reaches the line's last column, where it would wrap onto the next line and stay there.
// Nothing of it reaches pvindex.out or a redirected output; with standard output redirected
// the notes stand at the start of the terminal's line.
TEST_F(ProgramsTest, ProgressOfAnIndexLoadOnATerminalOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "the terminal is made by script(1), which Windows does not have";
#endif
  const std::string folder = dir_ + "/big";
  ASSERT_EQ(run(dir_, "pvmkdb", {"--table", "besar", "--records", "120000", folder}).status, 0);
  const Ran plain = dtapprbl({"all"}, folder);
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_EQ(plain.err, "");
  const std::string log_plain = log(folder);
  EXPECT_EQ(log_plain.find("dari"), std::string::npos);
  const std::string program = pvtest::program_dir() + "/dtapprbl";
  const std::string lines =
      std::regex_replace(plain.out, std::regex("\ndtapprbl:"), "\n" + program + ":");

  struct Case {
    const char* name;
    int columns;
    const char* redirect;
    bool notes;      // notes are shown when the loads last long enough
    bool on_screen;  // the run's lines are on the terminal
  };
  const Case cases[] = {
      {"a width not told", 0, "", true, true},
      {"50 columns", 50, "", true, true},
      {"50 columns, standard output into a file", 50, " >out.txt", true, false},
      {"50 columns, standard error into a file", 50, " 2>err.txt", false, true},
      {"20 columns, which the index lines fill", 20, "", false, true},
  };
  static const std::regex note(
      "\x1b"
      "7 \\(Membuat index bes_");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const std::string shown =
        on_a_terminal(folder, program + " all" + c.redirect, env(), c.columns);
    const double seconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count() /
                           1000.0;
    const auto notes = std::distance(std::sregex_iterator(shown.begin(), shown.end(), note),
                                     std::sregex_iterator());
    // Loading three indexes for more than a second and a half shows notes.
    if (c.notes && seconds > 1.5) {
      EXPECT_GT(notes, 0) << seconds << " s\n" << shown;
    }
    if (!c.notes) {
      EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    }
    // Erased, the notes leave what the run's own lines leave; none wrapped.
    const pvtest::TerminalScreen screen = screen_of(shown, c.columns);
    const pvtest::TerminalScreen expected = screen_of(c.on_screen ? lines : "", c.columns);
    EXPECT_EQ(screen.rows(), expected.rows()) << shown;
    EXPECT_EQ(screen.wraps(), expected.wraps()) << shown;
    if (!c.on_screen) {
      EXPECT_EQ(masked(file_text(folder + "/out.txt")), lines);
    }
    if (c.redirect == std::string(" 2>err.txt")) {
      EXPECT_EQ(file_text(folder + "/err.txt"), "");
    }
    EXPECT_EQ(log(folder), log_plain);
  }
}

// The compaction, the data file's rescan and pvcheck's parts of a table show how far they have
// come on a terminal as the index loads do, and take it away: the screen ends as the lines of
// a run without a terminal leave it, nothing wraps, and nothing of it reaches a redirected
// output or the log.
TEST_F(ProgramsTest, ProgressOfACompactionAndOfACheckOnATerminalOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "the terminal is made by script(1), which Windows does not have";
#endif
  const std::string made = dir_ + "/made";
  ASSERT_EQ(run(dir_, "pvmkdb", {"--table", "besar", "--records", "200000", "--deleted", "7", made})
                .status,
            0);
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const char* redirect;
    const char* notes;  // the regular expression of the notes the run may show
  };
  const Case cases[] = {
      {"dtapprbl -c -f",
       "dtapprbl",
       {"-c", "-f", "besar"},
       "",
       "\x1b"
       "7 \\((Memampatkan besar\\.dat|Memeriksa data besar\\.dat|Membuat index bes_)"},
      {"dtapprbl -c -f, standard error into a file",
       "dtapprbl",
       {"-c", "-f", "besar"},
       " 2>err.txt",
       "\x1b"},
      {"pvcheck",
       "pvcheck",
       {"besar"},
       "",
       "\x1b"
       "7 \\(Memeriksa (data besar\\.dat|rantai hapus besar\\.dat|besar\\.idx index)"},
      {"pvcheck, standard output into a file",
       "pvcheck",
       {"besar"},
       " >out.txt",
       "\x1b"
       "7 \\(Memeriksa "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table as the program finds it: as made for dtapprbl, repaired for pvcheck.
    const std::string folder = dir_ + "/t";
    std::filesystem::remove_all(folder);
    std::filesystem::copy(made, folder);
    const bool check = std::string(c.program) == "pvcheck";
    if (check) {
      ASSERT_EQ(dtapprbl({"-c", "besar"}, folder).status, 0);
    }
    // The same run without a terminal, on a copy of the same files.
    const std::string plain_folder = dir_ + "/plain";
    std::filesystem::remove_all(plain_folder);
    std::filesystem::copy(folder, plain_folder);
    const Ran plain =
        check ? run(plain_folder, "pvcheck", c.args, env()) : dtapprbl(c.args, plain_folder);
    EXPECT_EQ(plain.err, "");
    const std::string program = pvtest::program_dir() + "/" + c.program;
    const std::string lines =
        std::regex_replace(masked(plain.out), std::regex("\ndtapprbl:"), "\n" + program + ":");

    std::string line = program;
    for (const std::string& a : c.args) line += " " + a;
    const auto start = std::chrono::steady_clock::now();
    const std::string shown = on_a_terminal(folder, line + c.redirect, env(), 60);
    const double seconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count() /
                           1000.0;
    const std::regex note(c.notes);
    const auto notes = std::distance(std::sregex_iterator(shown.begin(), shown.end(), note),
                                     std::sregex_iterator());
    if (std::string(c.redirect) == " 2>err.txt") {
      EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
      EXPECT_EQ(file_text(folder + "/err.txt"), "");
    } else {
      // Every note is one of the run's parts; a run of some seconds shows some.
      if (seconds > 3) {
        EXPECT_GT(notes, 0) << seconds << " s\n" << shown;
      }
      static const std::regex any_note(
          "\x1b"
          "7 \\([^)]*\\)");
      for (auto i = std::sregex_iterator(shown.begin(), shown.end(), any_note);
           i != std::sregex_iterator(); ++i) {
        EXPECT_TRUE(std::regex_search(i->str(), note)) << i->str();
      }
    }
    const bool on_screen = std::string(c.redirect) != " >out.txt";
    const pvtest::TerminalScreen screen = screen_of(shown, 60);
    const pvtest::TerminalScreen expected = screen_of(on_screen ? lines : "", 60);
    EXPECT_EQ(screen.rows(), expected.rows()) << shown;
    EXPECT_EQ(screen.wraps(), expected.wraps()) << shown;
    if (!on_screen) {
      EXPECT_EQ(masked(file_text(folder + "/out.txt")), lines);
    }
    const std::string record = check ? "/pvcheck.out" : "/pvindex.out";
    EXPECT_EQ(masked(file_text(folder + record)), masked(file_text(plain_folder + record)));
  }
}

}  // namespace
}  // namespace e2e
