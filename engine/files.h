// Engine set-up and memory, file slots by number, headers, and opening and closing engine
// files. The bottom it stands on (the state, a slot's host, the error code, messages and the
// fatal end) is engine/instance.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/instance.h"
#include "engine/state.h"

// Builds the engine: node buffers (at least 3), file slots, sectors per node (node size =
// sectors * 128). Returns 0, 11 for bad numbers, 125 when already built, 10 without memory.
int16_t INTREE(int16_t buffers, int16_t slots, int16_t sectors);

// Closes every OS handle still held (nothing is written), releases the tables and returns
// the engine to its uninitialised state, so that INTREE may run again.
void release_engine();

// A zeroed block of count elements, the element size rounded up to 2 or a multiple of 4;
// null when memory is exhausted (after a message on standard output).
void* mballc(size_t count, size_t size);
// Releases a block from mballc (null is accepted). Returns 0.
int16_t mbrelease(void* block);

// The file-number check: the slot of file number n, reopened if it was closed virtually,
// with a new use stamp; null with the engine error code set (47, 22, 26, 38).
FileSlot* file_check(int16_t n);

// 54 when the host of the slot is read-only, else 0 (the code is also set).
int16_t check_write_access(FileSlot* slot);

// Reads the header into the slot and, for an index file, the member headers into the
// following slots when they exist and are free or reserved. Returns the engine error code.
int16_t hdrread(FileSlot* slot);

// Marks the open index file n as under construction until its CLSFIL: node puts and header
// writes then stay in memory, and a node is written when its buffer is reused or the file
// is closed. Every byte the file ends with is the same as with writes at once; only the
// moment of the writes changes. Meant for a file under a scratch name, which a failure
// leaves incomplete on disk.
void begin_building(int16_t n);

// Reverses the order of len bytes in place.
void reverse_bytes(uint8_t* buf, size_t len);

// Creates the file `name` for the free slot of number n with the header h (its file mode is
// the mode of the probe open). A name over 67 characters or a failed create gives
// create_error, a file that already exists exists_error. On success the slot holds the name,
// the handle and h, with no use stamp; its state is left to the caller.
int16_t create_engine_file(int16_t n, const char* name, const FileHeader& h, int16_t exists_error,
                           int16_t create_error);
// The error with which FILOPEN refuses a file of this host header on an engine of that node
// size (13, 40, 43, 45, 15, 23 or 14, in that order), 0 when the header passes; reads, writes
// and reports nothing. The member slots are FILOPEN's own check.
int16_t header_refusal(const FileHeader& h, int32_t node_size);
// FILOPEN's report of a file whose nodes are larger than the engine's: the message on standard
// output, then the pause for a key.
void report_node_size_refusal(const char* name);
// Opens a data file or an index file with its members as file number n.
int16_t FILOPEN(int16_t n, const char* name, int16_t mode);
// Closes a data file or an index file with its members; the mode is not used.
int16_t CLSFIL(int16_t n, int16_t mode);
