#include "engine/instance.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/runtime.h"

EngineState g_engine_state;

int16_t seterr(int16_t code) {
  g_engine_state.error = code;
  return code;
}

void engine_print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  console_report(text);
}

void enginefatal(int number) {
  char text[64];
  std::snprintf(text, sizeof text, "\nISAM fatal error #%d.", number);
  engine_print("%s", text);
  // A fatal state is a failure: end with status 2, never the success status.
  end_run_on_failure(2, text);
}
