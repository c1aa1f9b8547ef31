#include "repair/backup.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"

namespace {

// The size of each read of a copy.
constexpr std::size_t kChunk = std::size_t{1} << 20;
// A run's folder takes "-2" up to this number behind its name before the run gives up.
constexpr int kMaxFolderNumber = 9999;

// The system's reason for an error number; a failure that left none is a write failure.
std::string reason(int error) {
  return error != 0 ? system_error_text(error) : "kesalahan tulis";
}

std::string joined(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// Copies what is left of from into to; 0, or the error number of the failure.
int copy_contents(int from, int to) {
  std::vector<unsigned char> buffer(kChunk);
  for (;;) {
    errno = 0;
    const long n = read_some(from, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno != 0 ? errno : EIO;
    errno = 0;
    if (!write_all(to, buffer.data(), static_cast<std::size_t>(n))) return errno;
  }
}

enum class Copied { kCopied, kMissing, kFailed };

// Copies the file at path to target, a new file, and puts both its contents and its name on
// disk. kMissing when path does not exist; kFailed with *why set, no part of target left.
Copied copy_file(const std::string& path, const std::string& target, std::string* why) {
  const int from = open_read_only(path);
  if (from < 0 && errno == ENOENT) return Copied::kMissing;
  int error = from < 0 ? errno : 0;
  int to = -1;
  if (from >= 0) {
    to = create_owner_file(target);
    if (to < 0) error = errno;
  }
  if (to >= 0) {
    error = copy_contents(from, to);
    if (error == 0 && !sync_handle(to)) error = errno;
    if (!close_handle(to) && error == 0) error = errno;
    if (error == 0 && !sync_folder_of(target)) error = errno;
    // Only a copy that this call made is removed: an existing name is never touched.
    if (error != 0) remove_name(target);
  }
  if (from >= 0) close_handle(from);
  if (from >= 0 && to >= 0 && error == 0) return Copied::kCopied;
  *why = "salinan cadangan " + path + " ke " + target + " gagal: " + reason(error);
  return Copied::kFailed;
}

}  // namespace

std::string backup_folder_name(std::time_t when) {
  char text[32] = {};
  const std::tm* local = std::localtime(&when);
  if (local == nullptr || std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", local) == 0) {
    return std::to_string(static_cast<long long>(when));
  }
  return text;
}

RunBackup::RunBackup(const std::string& dir, std::time_t when) : when_(when) {
  // The path from the current folder as the system resolves it, so that the reports name the
  // folder plainly.
  if (const std::string refusal = path_refusal(dir); !refusal.empty()) {
    root_error_ = "direktori cadangan " + dir + " tidak bisa dipakai: " + refusal;
  } else if (!full_path(dir, &root_)) {
    root_error_ = "direktori cadangan " + dir + " tidak bisa dicari: " + reason(errno);
  }
}

bool RunBackup::make_folder(std::string* why) {
  if (!root_error_.empty()) {
    *why = root_error_;
    return false;
  }
  const bool root_was_there = name_exists(root_);
  if (!make_folders(root_) || (!root_was_there && !sync_folder_of(root_))) {
    *why = "direktori cadangan " + root_ + " tidak bisa dibuat: " + reason(errno);
    return false;
  }
  const std::string name = backup_folder_name(when_);
  for (int number = 1; number <= kMaxFolderNumber; ++number) {
    const std::string folder =
        joined(root_, number == 1 ? name : name + "-" + std::to_string(number));
    if (make_new_folder(folder)) {
      if (!sync_folder_of(folder)) break;
      folder_ = folder;
      return true;
    }
    if (errno != EEXIST) break;
  }
  *why = "direktori cadangan di " + root_ + " tidak bisa dibuat: " + reason(errno);
  return false;
}

TableBackup RunBackup::copy(const std::vector<std::string>& files) {
  TableBackup result;
  if (folder_.empty() && !make_folder(&result.failure)) return result;
  for (const std::string& file : files) {
    for (const std::string& path : {file, file + ".Z"}) {
      const std::string name = base_name(path);
      const Copied c = copy_file(path, joined(folder_, name), &result.failure);
      if (c == Copied::kFailed) return result;
      if (c == Copied::kCopied) {
        result.copied.push_back(name);
        break;
      }
    }
  }
  return result;
}
