// printf-style formatting into a std::string, the one formatter of the code base.
#pragma once

#include <cstdarg>
#include <string>

#include "runtime/format_check.h"

// The whole text that printf would write for fmt and its values.
std::string strformat(const char* fmt, ...) PV_PRINTF_FORMAT(1, 2);
// The same for a list of values that a printf-style function of its own received.
std::string vstrformat(const char* fmt, va_list ap) PV_PRINTF_FORMAT(1, 0);
