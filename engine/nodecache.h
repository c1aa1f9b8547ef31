// The node cache: index nodes (and the space-index nodes of variable-length data files) in
// a few buffers, replaced least recently used first. Every change is written at once, except
// in an index file under construction (begin_building), whose changed nodes are written when
// their buffer is reused or the file is closed. The nodes of files under construction have
// buffers of their own, made as they are needed up to a memory budget, found by file number
// and position in constant time and reused least recently used first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/state.h"

// The buffer holding node p of the member, read from the file when it is not cached;
// null with the engine error code set when a write or read fails.
NodeBuffer* node_fetch(uint32_t p, FileSlot* member);

// Sets the node's key count and writes the node at once (in a file under construction: marks
// it changed). Returns the engine error code.
int16_t node_put(NodeBuffer* buffer, int16_t count);

// A buffer for a new, empty node at the end of the member's file (in a variable-length
// data file, in a new node area); null on failure. The headers are written. The caller
// sets the leaf flag and the node kind (node_set_kind).
NodeBuffer* node_alloc(FileSlot* member);

// The buffer that holds node p of the member, a file under construction, when it holds it
// already; null otherwise. Reads nothing and changes nothing, not even the order of use.
const NodeBuffer* node_peek(uint32_t p, FileSlot* member);
// Asks the processor for the record and the node image of the buffer holding node p of the
// member, a file under construction, when it holds it; waits for nothing and changes nothing.
void node_prefetch(uint32_t p, FileSlot* member);

// Reads node p of the member into the buffer. Returns the engine error code.
int16_t node_read(NodeBuffer* buffer, uint32_t p, FileSlot* member);
// Writes the buffer's node (header fields first copied into the image).
int16_t node_write(NodeBuffer* buffer);

// The least recently used buffer, written first when it holds a changed node; null when
// that write fails.
NodeBuffer* node_reclaim();

// Leaves the buffer without a current entry (and without a key remembered in front of it).
void node_clear_cursor(NodeBuffer* buffer);

// Sets capacity, byte limit and entry format for a leaf (leaf != 0) or a non-leaf node of
// the member.
void node_set_kind(NodeBuffer* buffer, const FileSlot* member, bool leaf);

// Frees every buffer holding a node of file numbers first..last; a changed one is written
// when the file's update flag is set, else the engine ends with fatal error 206.
int16_t release_file_buffers(int16_t first, int16_t last);
// Frees every buffer holding a node of file numbers first..last, writing nothing.
void discard_file_buffers(int16_t first, int16_t last);
// Frees the buffers of the files under construction, writing nothing (the engine's release).
void drop_building_buffers();

// The memory budget of the buffers of files under construction, in force when they are next
// made (after the engine's release); at least 64 buffers whatever the amount. Tests make it
// small to see buffers reused.
void set_building_memory(size_t bytes);
// The budget when none is set: a quarter of the machine's memory, at least 32 MB and at most
// 1 GB.
size_t default_building_memory();
// The budget in force.
size_t building_memory();
// The memory the buffers of files under construction take now (0 when they are not made).
size_t building_memory_held();

// Records the data file that owns the index of file number n (-1: none).
void set_data_file_of(int16_t n, int16_t data_file);
// The name a rebuild request gives for the member's table: the recorded data file's name
// while that file is open, else <table>.dat for an index file <table>.idx, else the name of
// the member's own file. Valid until the next call.
const char* data_file_name_for(FileSlot* member);
