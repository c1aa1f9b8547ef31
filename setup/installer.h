// The installer and updater: puts a release, unpacked below the installation folder, in
// place of the one in use. Its current folder is the installation folder.
#pragma once

#include <cstdint>
#include <string>

// The exit status of a run in which a step failed (a copy, a removal or rename of a folder,
// the backup of the structure in use); the closing line counts the failed steps.
constexpr int kStepsFailed = 1;

// The exit status of a run whose structure conversion failed: the application's -1, as 255 on
// every system, so that a batch file sees a failure.
constexpr int kConversionFailed = 255;

// Writes "copy from SOURCE ke TARGET_DIR" and copies the file into the folder, replacing a
// file of that name. A failure is reported with the system's error code; false then.
bool file_copy(const std::string& source, const std::string& target_dir);

// Copies posting.str, scrdef.str and every ???.str and ???k.str of one folder into
// another; the names found are written in lower case. Returns the number of failed copies.
int structure_copy(const std::string& source_dir, const std::string& target_dir);

// The 32-bit little-endian words of a file added up with wrap-around; a short tail is
// left out. -1 when the file cannot be opened.
int32_t word_sum(const std::string& path);

// True when a three-letter structure file or posting.str of the release differs by word
// sum from the one in use on the given drive.
bool structure_changed(char drive);

// Runs the whole installation and returns the exit status: 0 when every step succeeded,
// kConversionFailed, or kStepsFailed.
int run_installer();
