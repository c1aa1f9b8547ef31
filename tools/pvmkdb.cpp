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
    "  pvmkdb --help | --version\n"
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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("pvmkdb: Versi: %s\n", PV_VERSION);
      return 0;
    }
  }
  std::string error;
  if (argc == 3 && std::strcmp(argv[1], "demo") == 0) {
    if (!write_demo(argv[2], error)) {
      std::fprintf(stderr, "pvmkdb: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "demo") == 0) return usage("demo perlu tepat satu folder");
  std::string name, folder;
  long long records = -1;
  long long deleted_every = 0;
  KeyOrder order = KeyOrder::kRandom;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--table" || a == "--records" || a == "--order" || a == "--deleted") &&
        i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--table") {
        name = v;
      } else if (a == "--deleted") {
        char* end = nullptr;
        deleted_every = std::strtoll(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || deleted_every < 1 || deleted_every > INT32_MAX) {
          return usage("--deleted " + v + " bukan bilangan 1 atau lebih");
        }
      } else if (a == "--records") {
        char* end = nullptr;
        records = std::strtoll(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || records < 0) {
          return usage("--records " + v + " bukan bilangan 0 atau lebih");
        }
      } else if (v == "random") {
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
    } else if (folder.empty() && !a.empty() && a[0] != '-') {
      folder = a;
    } else if (!a.empty() && a[0] == '-') {
      return usage("option " + a + " tidak dikenal atau tanpa nilai");
    } else {
      return usage("argumen " + a + " berlebih");
    }
  }
  if (argc < 2) return usage("tidak ada argumen");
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
