// The compiler's check of a printf-style function's format against its arguments.
#pragma once

#include <cstdio>

// Marks argument f as a printf format whose values begin at argument a. The check follows the
// rules of the C library that formats the text: on MinGW its own C99 printf, which knows %zu,
// rather than the system's older one.
#ifdef __MINGW_PRINTF_FORMAT
#define PV_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#define PV_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif
