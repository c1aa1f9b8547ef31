// pvunpack: unpacks a package (a gzip-compressed tar archive named NAME.PZ or NAME.pz) into
// the current folder: renames it to NAME.pez, decompresses that to NAME.pe with gzip and
// extracts it with tar. Each step is shown as a command line before it runs.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/shellword.h"
#include "platform/spawn.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Renames without replacing an existing file, as the interpreter's rename does.
bool rename_new(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: check first, then rename.
  if (exists(to)) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// A file name as a program argument: a name beginning with "-" gets "./" before it so that
// no program reads it as an option.
std::string as_argument(const std::string& name) {
  return name[0] == '-' ? "./" + name : name;
}

// Shows a step's command line, then runs the program with the same separate arguments.
int run_step(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    line += shell_word(a);
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return run_program(argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("Cara Memakai: %s file.PZ\n", argv[0]);
    return -1;
  }
  const std::string name = argv[1];
  const std::string::size_type dot = name.find('.');
  if (dot == std::string::npos || (name.compare(dot, std::string::npos, ".PZ") != 0 &&
                                   name.compare(dot, std::string::npos, ".pz") != 0)) {
    std::printf("Nama file harus diakhiri dengan .PZ atau .pz\n");
    return -1;
  }
  const std::string base = name.substr(0, dot);
  const std::string packed = base + ".pez", archive = base + ".pe";

  std::printf("ren %s %s\n", shell_word(name).c_str(), shell_word(packed).c_str());
  std::fflush(stdout);
  if (!rename_new(name, packed)) {
    std::printf("Gagal mengganti nama %s menjadi %s. Error %d\n", name.c_str(), packed.c_str(),
                errno);
    return 1;
  }
  // gzip takes "z" off the name: NAME.pez becomes NAME.pe.
  if (run_step({"gzip", "-d", "-S", "z", as_argument(packed)}) != 0 || !exists(archive)) {
    bool restored = !exists(packed) || rename_new(packed, name);
    std::printf("Gagal menguraikan %s dengan gzip\n", packed.c_str());
    if (!restored)
      std::printf("Gagal mengganti nama %s menjadi %s. Error %d\n", packed.c_str(), name.c_str(),
                  errno);
    return 1;
  }
  if (run_step({"tar", "xvfm", as_argument(archive)}) != 0) {
    std::printf("Gagal membuka arsip %s dengan tar\n", archive.c_str());
    return 1;
  }
  std::printf("Proses penguraian %s selesai\n", name.c_str());
  return 0;
}
