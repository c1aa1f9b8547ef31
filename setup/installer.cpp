#include "setup/installer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/winfile.h"

namespace {

constexpr const char* kInstallDir = "c:\\pranvel";
constexpr const char* kBinDir = "c:\\pranvel\\bin";
constexpr char kStructureDrive = 'C';
// The structure-conversion program, run from the installation folder.
constexpr const char* kConversionProgram = "bin\\pvubhver";
constexpr win::DWORD kFinalPauseMs = 2000;

// The run-time files that go from bin into the installation folder, in this order.
constexpr const char* kRunTimeFiles[] = {
    "qt-mt336.dll",
    "msvcm80.dll",
    "msvcp80.dll",
    "msvcr80.dll",
    "microsoft.vc80.crt.manifest",
    "pvrun.exe",
    "pvrun.exe.manifest",
    "pvpar.exe",
    "pvpar.exe.manifest",
    "pvgen.exe",
    "pvgen.exe.manifest",
    "pvindex.exe",
    "pvindex.exe.manifest",
    "pvubhver.exe",
    "pvubhver.exe.manifest",
    "vi.bat",
    "grep.exe",
};

// The folders in use and the release's folders that replace them.
struct Replacement {
  const char* in_use;
  const char* release;
};
constexpr Replacement kReplacements[] = {
    {"prg", "prgbaru"}, {"frm", "frmbaru"}, {"key", "keybaru"}};

bool can_open(const std::string& path) {
  return win::ReadOnlyFile(path).is_open();
}

// Commands may write to the same output: what was written so far goes first.
int run(const std::string& line) {
  std::fflush(stdout);
  return run_command(line);
}

std::string lower_case(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Returns the number of failed copies.
int copy_matches(const std::string& source_dir, const char* pattern,
                 const std::string& target_dir) {
  win::WIN32_FIND_DATAA found;
  win::HANDLE search = win::FindFirstFileA((source_dir + "/" + pattern).c_str(), &found);
  if (search == win::INVALID_HANDLE_VALUE) return 0;
  int failed = 0;
  do {
    if (!file_copy(lower_case(source_dir + "/" + found.cFileName), target_dir)) ++failed;
  } while (win::FindNextFileA(search, &found));
  win::FindClose(search);
  return failed;
}

// Names differ from each other only by case on the system the release was made for.
bool same_name(const char* a, const char* b) {
  return lower_case(a) == lower_case(b);
}

// Ends a run that stops early or in which steps failed: the closing line counts the failed
// steps. Returns the exit status.
int end_run(int failed, int status) {
  if (failed > 0) std::printf("\n%d langkah gagal\n", failed);
  std::fflush(stdout);
  return status;
}

}  // namespace

bool file_copy(const std::string& source, const std::string& target_dir) {
  std::printf("copy from %s ke %s\n", source.c_str(), target_dir.c_str());
  std::string from = source;
  size_t cut = from.rfind('\\');
  if (cut == std::string::npos) cut = from.rfind('/');
  std::string name = from;
  if (cut != std::string::npos) {
    from[cut] = '\\';
    name = from.substr(cut + 1);
  }
  std::string target = target_dir + "\\" + name;
  if (!win::CopyFileA(from.c_str(), target.c_str(), win::kFalse)) {
    std::printf("Gagal mengopi dari %s ke %s, err=%d\n", from.c_str(), target.c_str(),
                static_cast<int>(win::GetLastError()));
    return false;
  }
  return true;
}

int structure_copy(const std::string& source_dir, const std::string& target_dir) {
  int failed = 0;
  if (!file_copy(source_dir + "/posting.str", target_dir)) ++failed;
  if (!file_copy(source_dir + "/scrdef.str", target_dir)) ++failed;
  failed += copy_matches(source_dir, "???.str", target_dir);
  failed += copy_matches(source_dir, "???k.str", target_dir);
  return failed;
}

int32_t word_sum(const std::string& path) {
  // The bytes are summed as stored, with no text-mode translation, on both sides alike.
  win::ReadOnlyFile file(path);
  if (!file.is_open()) return -1;
  uint32_t sum = 0;
  unsigned char buf[4096];
  size_t have = 0;  // bytes in buf not yet summed
  for (;;) {
    long n = file.read(buf + have, sizeof buf - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    size_t whole = have - have % 4;
    for (size_t i = 0; i < whole; i += 4) {
      sum += static_cast<uint32_t>(buf[i]) | static_cast<uint32_t>(buf[i + 1]) << 8 |
             static_cast<uint32_t>(buf[i + 2]) << 16 | static_cast<uint32_t>(buf[i + 3]) << 24;
    }
    std::memmove(buf, buf + whole, have - whole);
    have -= whole;
  }
  return static_cast<int32_t>(sum);
}

bool structure_changed(char drive) {
  char release_dir[32];
  std::snprintf(release_dir, sizeof release_dir, "%c:\\pranvel\\strbaru", drive);
  win::WIN32_FIND_DATAA found;
  win::HANDLE search = win::FindFirstFileA((std::string(release_dir) + "\\*.str").c_str(), &found);
  if (search == win::INVALID_HANDLE_VALUE) return false;
  bool changed = false;
  do {
    const char* name = found.cFileName;
    if ((std::strlen(name) > 3 && name[3] == '.') || same_name(name, "posting.str")) {
      changed = word_sum(std::string(kInstallDir) + "\\" + name) !=
                word_sum(std::string(release_dir) + "\\" + name);
    }
  } while (!changed && win::FindNextFileA(search, &found));
  win::FindClose(search);
  return changed;
}

namespace {

// Whether the current folder is the installation folder.
bool in_installation_folder() {
  std::error_code error;
  return std::filesystem::equivalent(".", to_local_path(kInstallDir), error);
}

}  // namespace

int run_installer() {
  // The release is put in place relative to the current folder and the run-time files go to the
  // installation folder: started anywhere else, it would mix two folders. Nothing is touched.
  if (!in_installation_folder()) {
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
    std::fprintf(stderr,
                 "pvsetup harus dijalankan di direktori instalasi %s (sekarang di %s); tidak ada "
                 "yang diubah\n",
                 kInstallDir, here.c_str());
    return kStepsFailed;
  }
  // An update that changes the structure needs the conversion program: without it the
  // release would replace the programs and leave the structure it needs unconverted.
  if (can_open("./posting.str") && structure_changed(kStructureDrive) &&
      !program_found(kConversionProgram)) {
    std::fprintf(stderr,
                 "Program %s tidak ada: struktur database berubah dan harus diubah dengan "
                 "program itu; tidak ada yang diubah\n",
                 kConversionProgram);
    return kStepsFailed;
  }
  int failed = 0;
  if (!can_open("./prgbaru/scr000")) std::printf("tidak ada direktori prgbaru\n");
  const char* profile = std::getenv("USERPROFILE");
  std::string desktop =
      std::string(profile != nullptr && *profile != '\0' ? profile : kInstallDir) + "\\Desktop";

  // The way back from bin is a hold on the installation folder, not "..": bin may be a link
  // into another folder, whose parent is no place to replace folders in. Without bin the
  // copies fail and are reported; the installer stays where it is.
  {
    SavedFolder installation;
    bool in_bin = installation.held() && change_folder("./bin");
    if (!in_bin) {
      std::printf("Gagal masuk ke direktori bin\n");
      ++failed;
    }
    for (const char* file : kRunTimeFiles) {
      if (!file_copy(file, kInstallDir)) ++failed;
    }
    if (!can_open(desktop + "\\pranvel.lnk") && !file_copy("pranvel.lnk", desktop)) ++failed;
    if (!can_open(desktop + "\\pvyindex.lnk") && !file_copy("pvindex.lnk", desktop)) ++failed;
    if (in_bin && !installation.restore()) {
      std::printf("Gagal kembali ke direktori instalasi\n");
      return end_run(failed + 1, kStepsFailed);
    }
  }

  // An old folder goes only when the release brings the one that replaces it. What counts
  // is where the folders stand afterwards, not the command's status: a folder that was not
  // there to remove is no failure, a release folder that was not there to rename neither.
  if (can_open("./posting.str")) {
    for (const Replacement& r : kReplacements) {
      if (win::directory_exists_nocase(r.release)) {
        run(std::string("rmdir/s/q ") + r.in_use);
        if (win::exists_nocase(r.in_use)) {
          std::printf("Gagal menghapus direktori %s\n", r.in_use);
          ++failed;
        }
      } else {
        std::printf("tidak ada direktori %s, direktori %s yang lama tidak dihapus\n", r.release,
                    r.in_use);
      }
    }
  }
  for (const Replacement& r : kReplacements) {
    run(std::string("ren ") + r.release + " " + r.in_use);
    if (win::exists_nocase(r.release)) {
      std::printf("Gagal mengganti nama direktori %s menjadi %s\n", r.release, r.in_use);
      ++failed;
    }
  }

  if (!can_open("./posting.str")) {
    failed += structure_copy("strbaru", ".");
  } else {
    std::printf("\nSedang memeriksa apakah struktur file berubah...");
    if (structure_changed(kStructureDrive)) {
      std::printf("\nStruktur database berubah, memperbaiki data...\n");
      // Nothing of the structure in use is overwritten unless all of it is safe in strlama.
      int backup_failed = 0;
      if (!make_folder("strlama")) {
        std::printf("Gagal membuat direktori strlama\n");
        backup_failed = 1;
      } else {
        backup_failed = structure_copy(".", "strlama");
      }
      if (backup_failed > 0) {
        std::printf("Pencadangan struktur lama ke strlama gagal, struktur baru tidak dipasang\n");
        return end_run(failed + backup_failed, kStepsFailed);
      }
      failed += structure_copy("strbaru", ".");
      const int converted = run(std::string(kConversionProgram) + " -a");
      if (converted != 0) {
        failed += structure_copy("strlama", ".");
        if (converted == kCommandNotFound) {
          std::printf("Program %s tidak ada, struktur database tidak diubah\n", kConversionProgram);
        } else {
          std::printf(
              "Ubah Struktur database gagal, matikan dulu semua run, kemudian ulang lagi\n");
        }
        return end_run(failed + 1, kConversionFailed);
      }
    } else {
      std::printf("\nStruktur database tidak berubah, instalasi selesai\n");
    }
  }

  if (!can_open("frm/scr999.frm")) {
    std::printf("\nSedang menjalankan %s\\pvpar all...", kBinDir);
    run(std::string(kBinDir) + "\\pvpar -zzz all");
  }
  std::printf("\nInstalasi selesai\n");
  int status = end_run(failed, failed > 0 ? kStepsFailed : 0);
  win::Sleep(kFinalPauseMs);
  return status;
}
