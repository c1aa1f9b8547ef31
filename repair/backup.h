// Copies of a table's files taken before a repair changes them (dtapprbl --backup=DIR). Each
// run that has a table to copy makes a folder of its own below DIR, named by the run's start
// time; every copy in it is a new file under the name the table's file has, complete and on
// disk before the table is touched. Nothing is ever replaced.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// The name of the folder of a run that started at the local time when: "20250507-110812".
std::string backup_folder_name(std::time_t when);

// What the copies of one table came to.
struct TableBackup {
  std::vector<std::string> copied;  // the names of the copies made, in order
  std::string failure;              // why a copy could not be made; empty when none failed
};

// The copies of one run.
class RunBackup {
 public:
  // dir as the user named it, taken from the current folder at this moment (the run enters
  // its data folder later); when: the run's start.
  RunBackup(const std::string& dir, std::time_t when);

  // Copies the files named (paths from the current folder) into the run's folder, made with
  // the folders above it at the first call: each file that exists, or, when it does not, its
  // compressed form with ".Z" behind the name, which the repair would uncompress. A file that
  // has neither is left out. Stops at the first failure, after which no part of that copy is
  // left; the copies made before it stay.
  TableBackup copy(const std::vector<std::string>& files);

  // The run's folder: DIR/<backup_folder_name>, with "-2", "-3", ... behind the name when an
  // earlier run took it. Empty until the first copy made it.
  const std::string& folder() const { return folder_; }

 private:
  // Makes the run's folder; false with *why set when it cannot be made.
  bool make_folder(std::string* why);

  std::string root_;        // DIR from the current folder at the run's start
  std::string root_error_;  // why DIR could not be taken from the current folder
  std::time_t when_;
  std::string folder_;
};
