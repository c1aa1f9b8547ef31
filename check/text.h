// Small text helpers of the check's report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/format_check.h"

// printf into a std::string; texts longer than 511 bytes are cut.
std::string fmt(const char* f, ...) PV_PRINTF_FORMAT(1, 2);

// A key as the report shows it, in brackets: printable bytes as they are, others as \xHH.
std::string show_key(const uint8_t* key, size_t len);
