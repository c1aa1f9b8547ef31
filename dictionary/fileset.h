// The file-set layer: a table's data file and index file opened, checked and closed as one
// set on top of the engine, the key description of every index member, and the ISAM error
// pair that reports the last failing set operation.
#pragma once

#include <cstdint>
#include <string>

#include "dictionary/records.h"
#include "engine/keys.h"

// The code and file number of the last failing set operation; code 0 means no error.
struct IsamErrorPair {
  int16_t code = 0;
  int16_t file = 0;
};
IsamErrorPair& isam_error();

// Stores the pair and returns the code.
int16_t setisamerr(int16_t code, int16_t file);

// Status codes of this layer; the engine's own codes pass through unchanged.
inline constexpr int16_t kIsamIndexOpen = 14;         // the index file could not be opened
inline constexpr int16_t kIsamInUse = 46;             // a file number of the set is in use
inline constexpr int16_t kIsamTooManyFiles = 104;     // file count negative or above 1000
inline constexpr int16_t kIsamTooManyIndexes = 107;   // more than 35 indexes
inline constexpr int16_t kIsamTooManySegments = 109;  // more than 7 segments in an index
inline constexpr int16_t kIsamKeyLength = 115;        // segment lengths do not add up to ikeylen
inline constexpr int16_t kIsamNoDefinition = 117;     // the index definition was not loaded
inline constexpr int16_t kIsamMembers = 124;          // the index file has other members
inline constexpr int16_t kIsamFileLimit = 182;        // file count from 991 to 1000
inline constexpr int16_t kIsamRecordLength = 300;     // record length differs from reclen

// A set's file numbers: 3 while opened through OPNSET, 0 otherwise.
inline constexpr int16_t kSetOpen = 3;
inline constexpr int16_t kSetClosed = 0;

// The file table holds the dictionary's files and this many slots more.
inline constexpr int16_t kEngineExtraSlots = 10;

// Builds the engine for fils files (fils + kEngineExtraSlots slots) with bufs node buffers of
// sect * 128 bytes; every slot gets set state 0 and no owning data file. Returns 0 or an error
// code.
int16_t INTISAM(int16_t bufs, int16_t fils, int16_t sect);

// Claims the entry's file numbers datfilno .. datfilno + noofidx: returns datfilno when all
// are free, else -46 (-22 when they reach past the file table, -47 without an engine).
// Sets tfilno to -1 either way.
int16_t GETSETNO(IFIL& entry);

// Opens the entry's data file and index file, checks them against the dictionary and sets
// up every index member. Returns 0 with tfilno set to the data file number, or an error
// code with tfilno -1.
int16_t OPNSET(IFIL& entry);

// Builds the key description of index i of the entry from its definition, touching nothing
// else. Returns 0, or the status that refuses the definition (kIsamNoDefinition,
// kIsamTooManySegments, kIsamKeyLength, or an unsafe description with its reason in refusal).
int16_t describe_index(const IFIL& entry, int i, KeyDescription& desc, std::string& refusal);

// Sets up index i of the entry's set (data file number tfilno): the owning data file, the
// key description and the serial-field offset. Refuses, before any key is built, a
// description that could not be built safely (kKeyDescUnsafe). Returns 0 or an error code.
int16_t SETMEMBER(int i, IFIL& entry);

// Why the last SETMEMBER refused a key description as unsafe; empty otherwise.
const std::string& key_description_refusal();

// Closes every file opened through OPNSET and releases the engine. Returns 0 or the first
// close error.
int16_t CLSISAM();
