// Small text helpers of the check's report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/format_check.h"

// A text of the report, printf-style: cut after 511 bytes, as the report's texts always were
// (a key of many bytes shown as \xHH can make a problem's text longer than that).
std::string fmt(const char* f, ...) PV_PRINTF_FORMAT(1, 2);

// A key as the report shows it, in brackets: printable bytes as they are, others as \xHH.
std::string show_key(const uint8_t* key, size_t len);
