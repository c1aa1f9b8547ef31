// A window that keeps the lines and information boxes a run shows, in order.
#pragma once

#include <string>
#include <vector>

#include "runtime/runtime.h"

struct RecordingWindow : WindowSink {
  std::vector<std::string> lines;
  std::vector<std::string> boxes;
  void append_line(const char* text) override { lines.emplace_back(text); }
  int information(const char* text) override {
    boxes.emplace_back(text);
    return 0;
  }
};
