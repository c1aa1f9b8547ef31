// The bottom of the engine, which every other engine file may use and which uses none of
// them: the engine state of the process (engine(), declared in engine/state.h, lives here),
// a slot's host, the engine error code and the engine's messages and fatal end.
#pragma once

#include <cstdint>

#include "engine/state.h"
#include "runtime/format_check.h"

// The host slot of a slot (itself for a data file or an index host).
inline FileSlot* host_of(FileSlot* slot) {
  if (slot->fd >= 0) return slot;  // only a host holds a handle
  const int16_t k = slot->hdr.member_number;
  // A member number that does not lead back into the table names no host: the slot is its
  // own host, so that no call reaches outside the table.
  if (k <= 0 || k > slot - engine().files) return slot;
  return slot - k;
}

// Sets the engine error code and returns it.
int16_t seterr(int16_t code);

// Writes a formatted engine message to standard output at once.
void engine_print(const char* fmt, ...) PV_PRINTF_FORMAT(1, 2);

// Reports "\nISAM fatal error #%d." on standard output and ends the process with status 2.
[[noreturn]] void enginefatal(int number);
