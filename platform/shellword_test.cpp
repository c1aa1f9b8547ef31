/*
 * Checks shell_word and shell_quoted in two ways. The first test compares exact forms for plain
 * and awkward names. The second gives sh words built from names full of shell syntax and checks
 * that each word is read back as exactly its name and that no embedded command runs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/processes.h"

namespace {

TEST(ShellWord, PlainNamesStandAsTheyAre) {
  for (const char* name : {"sc001", "sc002.rts", "key/sc002.rts.key", "a-b_c+d,e:f@g%h"})
    EXPECT_EQ(shell_word(name), name);
  EXPECT_EQ(shell_word("sc a"), "'sc a'");
  EXPECT_EQ(shell_word("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_word(""), "''");
  EXPECT_EQ(shell_quoted("sc001"), "'sc001'");
}

// Whatever a name holds, the shell reads its word back as exactly that one name and runs
// nothing else.
TEST(ShellWord, TheShellReadsEveryWordBackAsOneName) {
  char folder[] = "/tmp/pvwordXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string out = std::string(folder) + "/out", ran = std::string(folder) + "/ran";
  // The names with touch would create the file ran if the shell ever ran them as commands.
  const std::string names[] = {"sc a b",
                               "sc;touch " + ran,
                               "sc'q",
                               "sc\"q",
                               "sc$(touch " + ran + ")",
                               "sc`x`",
                               "sc\\n",
                               "sc*",
                               "sc\nnext",
                               "-sc",
                               "sc~",
                               "sc!x",
                               "sc&x|y>z",
                               "sc é",
                               "''",
                               ""};
  for (const std::string& name : names) {
    for (const std::string& word : {shell_word(name), shell_quoted(name)}) {
      // printf '%s|' prints each argument followed by a bar, so the output is name| only when the
      // word became exactly one argument; two arguments would show two bars.
      std::string script = "printf '%s|' " + word + " > " + out;
      ASSERT_EQ(run_program({"sh", "-c", script}), 0) << word;
      std::ifstream in(out, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), name + "|") << word;
    }
  }
  // ran must not exist, meaning no name made the shell run its embedded touch.
  EXPECT_NE(access(ran.c_str(), F_OK), 0);
  std::remove(out.c_str());
  rmdir(folder);
}

}  // namespace
