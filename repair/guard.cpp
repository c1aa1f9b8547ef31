#include "repair/guard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/header.h"
#include "engine/osfile.h"
#include "engine/state.h"
#include "platform/files.h"
#include "runtime/runtime.h"

namespace {

// Held until the process ends; the locks belong to the ".LOCK" handle.
int g_lock_fd = -1;
int g_shm_fd = -1;
// The handles of the .LOCK files of the data and program folders, locks held alike.
std::vector<int> g_folder_locks;

// The control files, in the order they are opened.
constexpr const char* kControlNames[] = {"sts.dat", "msg.dat", "usr.dat"};
constexpr int kControlCount = 3;
FileSlot g_control[kControlCount];
bool g_control_ready = false;

// Opens a lock file for reading and writing, creating it empty when it does not exist. Any
// other failure is tried once more when a virtual close freed a handle. -1 when it fails.
int open_lock_file(const char* name) {
  const int fd = open_read_write(name);
  if (fd >= 0) return fd;
  if (errno == ENOENT) return open_or_create(name);
  const int error = errno;
  if (lruclose() == 1) return open_read_write(name);
  errno = error;
  return -1;
}

// ".LOCK" that cannot be had at all tells nothing about other programs: the run cannot be
// guarded, and says why.
[[noreturn]] void cannot_guard(const char* what, const std::string& path, int error) {
  const std::string text =
      std::string("\n") + what + " " + path + ": " + system_error_text(error) + "\n";
  show_info(text.c_str());
  end_process(kExitCannotGuard);
}

// Locks byte 1 and bytes 2 to 201 of a .LOCK through its handle; ends the process when another
// repair or an application program holds them.
void take_guard_locks(int fd, const std::string& path) {
  const LockResult repair = lock_range(fd, kLockRepairByte, 1);
  if (repair == LockResult::kFailed) cannot_guard("Tidak bisa mengunci", path, errno);
  if (repair == LockResult::kRefused) {
    const char* text = "\ndtapprbl/dtubhver sedang dijalankan di terminal lain\n";
    console_write(text);
    end_run_on_failure(kExitOtherRepair, text);
  }
  if (lock_range(fd, kLockApplicationStart, kLockApplicationLength) != LockResult::kLocked) {
    show_info(format_message("Program run sedang jalan, harap dimatikan dulu\n"));
    end_process(kExitApplicationRuns);
  }
}

// Whether path names the same file as one of the paths.
bool is_one_of(const std::string& path, const std::vector<std::string>& paths) {
  for (const std::string& other : paths) {
    std::error_code ec;
    if (std::filesystem::equivalent(path, other, ec)) return true;
  }
  return false;
}

void prepare_control_slots() {
  if (g_control_ready) return;
  for (int i = 0; i < kControlCount; ++i) {
    FileSlot& s = g_control[i];
    s = FileSlot{};
    std::strcpy(s.name, kControlNames[i]);
    // Permanent: the handle does not count against the engine's limit of open files.
    s.hdr.file_mode = kModePermanent;
    s.fd = -1;
  }
  g_control_ready = true;
}

// Whether a failed exclusive open was refused because another handle holds the file's lock.
// A refused lock leaves EAGAIN (or EACCES, which a plain open that was denied also leaves:
// then the file cannot be opened at all).
bool held_by_another(const char* name, int error) {
  if (error == EAGAIN) return true;
  if (error != EACCES) return false;
  const int fd = open_read_write(name);
  if (fd < 0) return false;
  close_handle(fd);
  return true;
}

}  // namespace

void run_guard(const std::vector<std::string>& folders) {
  if (g_lock_fd < 0) {
    g_lock_fd = open_lock_file(kLockFileName);
    if (g_lock_fd < 0) cannot_guard("Tidak bisa membuka atau membuat", kLockFileName, errno);
  }
  if (g_shm_fd < 0) g_shm_fd = open_lock_file(kLockCompanionName);  // no lock is taken in it
  take_guard_locks(g_lock_fd, kLockFileName);

  // A repair started from another folder for the same data holds these too, so that two
  // repairs of one data folder never run at once. The same .LOCK is held once: a second
  // handle's lock would be refused by the first.
  std::vector<std::string> held = {kLockFileName};
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + kLockFileName;
    if (!folder_can_be_listed(folder) || is_one_of(path, held)) continue;
    const int fd = open_lock_file(path.c_str());
    if (fd < 0) cannot_guard("Tidak bisa membuka atau membuat", path, errno);
    g_folder_locks.push_back(fd);
    held.push_back(path);
    take_guard_locks(fd, path);
  }
}

void open_control_files() {
  prepare_control_slots();
  for (int i = 0; i < kControlCount; ++i) {
    FileSlot& s = g_control[i];
    // The lock of a handle kept from an earlier run would refuse a second exclusive open.
    if (s.fd >= 0) continue;
    s.fd = osopen(&s, kModePermanent);
    if (s.fd >= 0) continue;
    const int error = errno;
    console_printf("Gagal membuka %s = %d\n", kControlNames[i], error);
    if (held_by_another(kControlNames[i], error)) {
      const char* text = "\nMasih ada program yang jalan di terminal lain, harap dimatikan dulu\n";
      console_write(text);
      end_run_on_failure(kExitControlFileHeld, format_message("File %s dipakai program lain.\n%s",
                                                              kControlNames[i], text + 1));
    }
  }
}

void close_control_file(ControlFile file) {
  prepare_control_slots();
  FileSlot& s = g_control[static_cast<int>(file)];
  if (s.fd < 0) return;
  osclose(&s);
  s.fd = -1;
}

int control_file_handle(ControlFile file) {
  prepare_control_slots();
  return g_control[static_cast<int>(file)].fd;
}

void reset_guard_for_tests() {
  for (ControlFile f : {ControlFile::kSts, ControlFile::kMsg, ControlFile::kUsr}) {
    close_control_file(f);
  }
  if (g_lock_fd >= 0) close_handle(g_lock_fd);
  if (g_shm_fd >= 0) close_handle(g_shm_fd);
  for (const int fd : g_folder_locks) close_handle(fd);
  g_folder_locks.clear();
  g_lock_fd = -1;
  g_shm_fd = -1;
}
