// pvmkdb: writes a sample database into a folder.
//   pvmkdb demo <folder>
//   pvmkdb --table NAME --records N [--order random|sorted|reverse|organ-pipe|shuffled]
//          [--deleted K] <folder>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/options.h"
#include "tools/mkdb.h"

namespace {

constexpr const char* kUsage =
    "pvmkdb demo <folder>  atau  pvmkdb --table NAMA --records N "
    "[--order random|sorted|reverse|organ-pipe|shuffled] [--deleted K] <folder>";

constexpr const char* kHelp =
    "pvmkdb " PV_VERSION
    " - menulis database contoh Pranvel ke sebuah folder.\n"
    "\n"
    "Cara memakai:\n"
    "  pvmkdb demo <folder>\n"
    "      posting.str, struktur dan file data sembilan tabel contoh (termasuk sts, msg, usr,\n"
    "      rekord kosong, kunci duplikat dan satu tabel panjang rekord variabel), tanpa index\n"
    "  pvmkdb --table NAMA --records N [--order random|sorted|reverse|organ-pipe|shuffled]\n"
    "         [--deleted K] <folder>\n"
    "      satu tabel besar: rekord 128 byte, tiga index; --deleted K menghapus setiap rekord\n"
    "      ke-K (di rantai rekord kosong). Urutan kunci unik: random (bawaan) melangkah dengan\n"
    "      jarak tetap modulo N; shuffled diacak dengan seed tetap, selalu tabel yang sama\n"
    "  pvmkdb -h | --help | -v | --version\n"
    "\n"
    "File yang sudah ada tidak pernah ditimpa.\n"
    "Status keluar: 0 ditulis; 1 tidak bisa menulis (atau file sudah ada); 2 argumen salah.\n";

// One line on standard error naming the mistake and the usage.
int usage(const std::string& mistake) {
  std::fprintf(stderr, "pvmkdb: %s. Cara memakai: %s\n", mistake.c_str(), kUsage);
  return 2;
}

// A table name becomes file names and the prefix of its fields: 3 to 8 letters or digits.
bool valid_name(const std::string& name) {
  if (name.size() < 3 || name.size() > 8) return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Records of 128 bytes after the first 128: the file must stay within signed 32 bits.
constexpr long long kMaxLargeRecords = (INT32_MAX - 128LL) / 128;

}  // namespace

int main(int argc, char** argv) {
  enum Option { kHelpOpt, kVersionOpt, kTableOpt, kRecordsOpt, kOrderOpt, kDeletedOpt };
  static constexpr OptionDef kOptions[] = {
      {kHelpOpt, 'h', "help"},       {kVersionOpt, 'v', "version"},
      {kTableOpt, 0, "table", true}, {kRecordsOpt, 0, "records", true},
      {kOrderOpt, 0, "order", true}, {kDeletedOpt, 0, "deleted", true},
  };
  const ParsedCommandLine cl = parse_command_line(argc, argv, kOptions, OptionPlacement::kAnywhere);
  if (cl.has(kHelpOpt)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (cl.has(kVersionOpt)) {
    std::printf("%s\n", version_line("pvmkdb").c_str());
    return 0;
  }
  if (!cl.mistake.empty()) return usage(cl.mistake);
  std::string error;
  const std::vector<std::string>& operands = cl.operands;
  if (!operands.empty() && operands[0] == "demo") {
    if (operands.size() != 2 || !cl.options.empty()) return usage("demo perlu tepat satu folder");
    if (!write_demo(operands[1], error)) {
      std::fprintf(stderr, "pvmkdb: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (argc < 2) return usage("tidak ada argumen");
  if (operands.size() > 1) return usage("argumen " + operands[1] + " berlebih");
  const std::string folder = operands.empty() ? "" : operands[0];
  const std::string name = cl.value(kTableOpt);
  long long records = -1;
  long long deleted_every = 0;
  KeyOrder order = KeyOrder::kRandom;
  if (cl.has(kRecordsOpt)) {
    const std::string v = cl.value(kRecordsOpt);
    char* end = nullptr;
    records = std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || records < 0) {
      return usage("--records " + v + " bukan bilangan 0 atau lebih");
    }
  }
  if (cl.has(kDeletedOpt)) {
    const std::string v = cl.value(kDeletedOpt);
    char* end = nullptr;
    deleted_every = std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || deleted_every < 1 || deleted_every > INT32_MAX) {
      return usage("--deleted " + v + " bukan bilangan 1 atau lebih");
    }
  }
  if (cl.has(kOrderOpt)) {
    const std::string v = cl.value(kOrderOpt);
    if (v == "random") {
      order = KeyOrder::kRandom;
    } else if (v == "sorted") {
      order = KeyOrder::kSorted;
    } else if (v == "reverse") {
      order = KeyOrder::kReverse;
    } else if (v == "organ-pipe") {
      order = KeyOrder::kOrganPipe;
    } else if (v == "shuffled") {
      order = KeyOrder::kShuffled;
    } else {
      return usage("urutan " + v + " tidak dikenal");
    }
  }
  if (folder.empty()) return usage("folder tidak diberikan");
  if (name.empty()) return usage("--table tidak diberikan");
  if (records < 0) return usage("--records tidak diberikan");
  if (!valid_name(name)) {
    std::fprintf(stderr, "pvmkdb: nama tabel %s harus 3 sampai 8 huruf atau angka\n", name.c_str());
    return 2;
  }
  if (records > kMaxLargeRecords) {
    std::fprintf(stderr, "pvmkdb: paling banyak %lld rekord\n", kMaxLargeRecords);
    return 2;
  }
  if (!write_large(folder, name, static_cast<int>(records), order, error,
                   static_cast<int>(deleted_every))) {
    std::fprintf(stderr, "pvmkdb: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
