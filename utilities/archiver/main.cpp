// simubhtgl: picks out the program files of the current folder changed on or after a date
// (DDMMYY) and writes the tar command line that archives them, or lists them newest first.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "runtime/options.h"

namespace {

constexpr const char* kRecordFile = "simubhtgl.out";

constexpr const char* kUsage = "simubhtgl <option> DDMMYY";
constexpr const char* kUsageLine = "Cara memakai: simubhtgl <option> DDMMYY";

void usage() {
  std::printf(
      "%s\n"
      "\t-c: cek di layar dulu urut tanggal dan jam\n"
      "\t-k: disimpan beserta keynya\n",
      kUsageLine);
}

void help() {
  std::fputs(
      "simubhtgl: memilih file program di direktori ini (nama diawali sc, tanpa titik atau\n"
      "dengan ekstensi terakhir diawali .rts) yang diubah pada atau sesudah tanggal DDMMYY,\n"
      "lalu menulis perintah tar untuk menyimpannya dan mencatat waktunya di simubhtgl.out.\n"
      "\n"
      "Cara memakai: simubhtgl <option> DDMMYY\n"
      "\t-c: cek di layar dulu urut tanggal dan jam\n"
      "\t-k: disimpan beserta keynya\n"
      "\t-h: tampilkan cara memakai\n"
      "\t--help: tampilkan bantuan ini\n"
      "\t--version: tampilkan versi program\n"
      "DDMMYY: hari, bulan dan dua angka terakhir tahun; YY yang tidak melebihi dua angka\n"
      "terakhir tahun ini berarti 20YY, selebihnya 19YY.\n"
      "\n"
      "Status keluar:\n"
      "\t0: selesai\n"
      "\t2: option atau tanggal salah\n"
      "\t255 (-1): cara memakai (-h), file program tidak bisa dibuka atau dibaca, atau\n"
      "\t          simubhtgl.out tidak bisa dibuat\n"
      "\t254 (-2): direktori tidak bisa dibaca\n",
      stdout);
}

// A calendar day; year counted from 1900 as struct tm counts it.
struct Day {
  int year = 0, month = 0, day = 0;
  bool before(const Day& o) const {
    if (year != o.year) return year < o.year;
    if (month != o.month) return month < o.month;
    return day < o.day;
  }
};

// The current year. Tests fix "today" through the environment variable PV_TODAY
// (YYYY-MM-DD); nothing else sets it.
int current_year() {
  if (const char* today = std::getenv("PV_TODAY")) {
    int y = 0, m = 0, d = 0, used = 0;
    if (std::sscanf(today, "%4d-%2d-%2d%n", &y, &m, &d, &used) == 3 && today[used] == '\0' &&
        y >= 1900)
      return y;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// DDMMYY, six digits that make a day of the calendar. YY is the latest year with these last
// two digits that is not after the current year: 20YY when YY is not above the current
// year's last two digits, else 19YY.
bool parse_date(const char* text, Day& date) {
  if (std::strlen(text) != 6) return false;
  for (int i = 0; i < 6; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  auto two = [text](int at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  date.day = two(0);
  date.month = two(2);
  int yy = two(4);
  int now = current_year();
  date.year = now - (now % 100 - yy + 100) % 100 - 1900;
  return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= days_in_month(date.year + 1900, date.month);
}

// A program file's name begins with "sc" and has no "." or a last extension beginning ".rts".
bool is_program_name(const char* name) {
  if (std::strncmp(name, "sc", 2) != 0) return false;
  const char* dot = std::strrchr(name, '.');
  return dot == nullptr || std::strncmp(dot, ".rts", 4) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The long options first; the short ones and the date are read as the application reads
  // them.
  enum Option { kHelpOpt, kVersionOpt };
  static constexpr OptionDef kOptions[] = {{kHelpOpt, 0, "help"}, {kVersionOpt, 0, "version"}};
  const ParsedCommandLine cl = parse_command_line(argc, argv, kOptions, OptionPlacement::kLongOnly);
  if (cl.has(kHelpOpt)) {
    help();
    return 0;
  }
  if (cl.has(kVersionOpt)) {
    std::printf("%s\n", version_line("simubhtgl").c_str());
    return 0;
  }
  bool check = false, keys = false;
  // The arguments are read in order: -h before a mistake shows the usage text.
  for (const std::string& arg : cl.operands) {
    if (arg.size() < 2 || arg[0] != '-') continue;
    switch (arg[1]) {
      case 'c':
      case 'C':
        check = true;
        break;
      case 'k':
      case 'K':
        keys = true;
        break;
      case 'h':
      case 'H':
        usage();
        return -1;
      default:
        break;
    }
  }
  if (!cl.mistake.empty()) return usage_mistake("simubhtgl", cl.mistake, kUsage, 2);
  // The last argument is the date.
  if (cl.operands.empty()) {
    std::fprintf(stderr, "simubhtgl: tanggal DDMMYY tidak diberikan. %s\n", kUsageLine);
    return 2;
  }
  const std::string& date = cl.operands.back();
  Day since;
  if (!parse_date(date.c_str(), since)) {
    std::fprintf(stderr, "simubhtgl: %s bukan tanggal DDMMYY yang benar. %s\n", date.c_str(),
                 kUsageLine);
    return 2;
  }

  std::vector<FolderEntry> entries;
  if (!read_folder_entries(".", entries)) {
    std::printf("dtsimscr: Tidak bisa membuka direktori (%s). Error %d\r\n", ".", errno);
    return -2;
  }
  std::FILE* record = std::fopen(kRecordFile, "w");
  if (record == nullptr) {
    std::printf("Tidak bisa membuat file %s. Error %d\n", kRecordFile, errno);
    return -1;
  }
  if (check) {
    std::fputs("ls -lt ", record);
  } else {
    std::fputs("Program terakhir disimpan pada tanggal\n", record);
    std::fclose(record);
    record = nullptr;
    std::fflush(stdout);
    // A failing date is not noticed.
    [[maybe_unused]] const int dated = std::system("date >> simubhtgl.out");
    std::fputs("tar cv6 ", stdout);
  }

  for (const FolderEntry& entry : entries) {
    const char* name = entry.name.c_str();
    if (entry.inode == 0 || !is_program_name(name)) continue;
    // Only a regular file is a program; a FIFO, socket, device or folder of such a name
    // is passed over without waiting on it.
    std::time_t modified = 0;
    switch (regular_file_time(name, modified)) {
      case FileTime::kRegular:
        break;
      case FileTime::kNotRegular:
        continue;
      case FileTime::kOpenFailed:
        std::printf("File %s tidak ada\n", name);
        return -1;
      case FileTime::kStatusFailed:
        std::printf("simbaru: fstat errno = %d\n", errno);
        return -1;
    }
    std::tm local{};
    localtime_r(&modified, &local);
    if (Day{local.tm_year, local.tm_mon + 1, local.tm_mday}.before(since)) continue;
    if (check) {
      std::fprintf(record, "%s ", shell_quoted(name).c_str());
    } else if (keys) {
      std::string key = "key/" + std::string(name) + ".key";
      std::printf("%s %s ", shell_word(name).c_str(), shell_word(key).c_str());
    } else {
      std::printf("%s ", shell_word(name).c_str());
    }
    std::fflush(stdout);
  }

  if (check) {
    std::fputs("\n", record);
    std::fclose(record);
    std::fflush(stdout);
    // The listing's own status is not looked at.
    [[maybe_unused]] const int listed = std::system("sh simubhtgl.out");
  } else {
    std::fputs("\n", stdout);
  }
  return 0;
}
