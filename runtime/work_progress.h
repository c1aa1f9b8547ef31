// The progress of one piece of long work, counted a step (a record) at a time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/runtime.h"

// Tells the progress display (show_progress) how far the work named what has come, every
// few thousand steps, and takes the display away when the work ends (the object goes).
class WorkProgress {
 public:
  // total: the steps of the whole work, 0 when not known.
  WorkProgress(std::string what, uint64_t total) : what_(std::move(what)), total_(total) {}
  ~WorkProgress() { end_progress(); }
  WorkProgress(const WorkProgress&) = delete;
  WorkProgress& operator=(const WorkProgress&) = delete;

  // One more step done.
  void step() {
    if (++done_ % kEvery == 0) show_progress(what_.c_str(), done_, total_);
  }

 private:
  static constexpr uint64_t kEvery = 4096;
  std::string what_;
  uint64_t total_;
  uint64_t done_ = 0;
};
