// Data records: creating a data file, handing out record positions (deleted chain first,
// then growth), reading and writing fixed-length records, and reading the areas of a
// variable-length data file.
#pragma once

#include <cstdint>

#include "engine/osfile.h"
#include "engine/state.h"

// The first record position of a fixed-length file: the smallest multiple of the record
// length that is at least 128.
uint32_t first_record_position(uint16_t record_length);

// Creates a new data file as file number n and leaves it open. Mode flag 4 makes a
// variable-length file. Returns 0, 22, 46, 21, 19, 17 or a write error.
int16_t DATMAKE(int16_t n, const char* name, uint16_t record_length, uint16_t extension_size,
                int16_t mode);

// A record position for a new record: the top of the deleted chain, else a new place at
// the end. 0 with the engine error code set on failure.
uint32_t RECALLOC(int16_t n);

// Reads (writes) record-length bytes at record position p. Positions that are not the
// start of a record of a fixed-length file are refused with 32.
int16_t RECREAD(int16_t n, uint32_t p, void* buffer);
// RECREAD for a caller that reads the file front to back: the same checks and results, the
// bytes taken through the reader.
int16_t recread_sequential(int16_t n, uint32_t p, void* buffer, ChunkReader& reader);
int16_t WRTREC(int16_t n, uint32_t p, const void* buffer);

// Record locks are not kept: clears the engine error code and returns 0.
int16_t RECLOCK(int16_t n, int16_t lock_mode, uint32_t p);

// The used length of the active variable-length record at p, which must fit length bytes;
// 0 with the engine error code set.
uint16_t VRECLEN(int16_t n, uint32_t p, void* buffer, uint16_t length);
// Reads the variable-length record at p into the buffer. Returns the engine error code.
int16_t VRECREAD(int16_t n, uint32_t p, void* buffer, uint16_t length);
