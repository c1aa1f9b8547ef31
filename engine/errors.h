// The engine's status codes: 0 is success; every call by file number returns one of these
// and keeps it as the engine error code.
#pragma once

#include <cstdint>

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kErrKeyPresent = 2;    // the key is already in the index
inline constexpr int16_t kErrNoMemory = 10;     // not enough memory for the engine tables
inline constexpr int16_t kErrBadInit = 11;      // bad INTREE parameters
inline constexpr int16_t kErrOpen = 12;         // the file cannot be opened
inline constexpr int16_t kErrFileType = 13;     // unknown file type
inline constexpr int16_t kErrNotClosed = 14;    // not closed cleanly, or a data file claims members
inline constexpr int16_t kErrCompacted = 15;    // compacted: the indexes must be rebuilt
inline constexpr int16_t kErrIndexCreate = 16;  // the index file cannot be created
inline constexpr int16_t kErrDataCreate = 17;   // the data file cannot be created
inline constexpr int16_t kErrIndexExists = 18;  // the index file already exists
inline constexpr int16_t kErrDataExists = 19;   // the data file already exists
inline constexpr int16_t kErrKeyMin = 20;       // fewer than 3 keys fit in a non-leaf node
inline constexpr int16_t kErrRecordLength = 21;       // record length below 5
inline constexpr int16_t kErrFileNumber = 22;         // file number out of range
inline constexpr int16_t kErrMember = 23;             // bad member information
inline constexpr int16_t kErrClose = 24;              // the OS close failed
inline constexpr int16_t kErrNotOpen = 26;            // the file number is not open
inline constexpr int16_t kErrKeyPositionZero = 28;    // record position 0 given with a key
inline constexpr int16_t kErrPositionZero = 29;       // record position 0
inline constexpr int16_t kErrPastEnd = 30;            // record position beyond the logical end
inline constexpr int16_t kErrChain = 31;              // the deleted chain is broken
inline constexpr int16_t kErrNotRecordStart = 32;     // the position is not where a record starts
inline constexpr int16_t kErrNoBuffer = 33;           // no buffer given
inline constexpr int16_t kErrSeek = 35;               // seek failed
inline constexpr int16_t kErrRead = 36;               // read failed or short
inline constexpr int16_t kErrWrite = 37;              // write failed or short
inline constexpr int16_t kErrReopen = 38;             // a virtually closed file cannot be reopened
inline constexpr int16_t kErrTooLarge = 39;           // beyond the signed 32-bit range
inline constexpr int16_t kErrNodeSize = 40;           // node size above the engine's
inline constexpr int16_t kErrVersion = 43;            // wrong version
inline constexpr int16_t kErrSerial = 44;             // serial number overflow
inline constexpr int16_t kErrKeyLength = 45;          // key length above 120
inline constexpr int16_t kErrInUse = 46;              // the file number is already in use
inline constexpr int16_t kErrNoEngine = 47;           // the engine is not initialised
inline constexpr int16_t kErrWrongType = 48;          // the call does not suit the file type
inline constexpr int16_t kErrReadOnly = 54;           // write access to a read-only file
inline constexpr int16_t kErrAreaMark = 123;          // unknown area mark
inline constexpr int16_t kErrInitTwice = 125;         // INTREE while initialised
inline constexpr int16_t kErrBufferShort = 153;       // buffer shorter than the record
inline constexpr int16_t kErrEmptyRecord = 154;       // variable-length record of length 0
inline constexpr int16_t kErrNotActive = 158;         // the area holds no active record
inline constexpr int16_t kErrAreaPositionZero = 159;  // position 0 for an area header

// Fatal numbers: states that a consistent set of files cannot produce.
inline constexpr int kFatalChangedNode = 206;    // CLSFIL finds a changed node of a clean file
inline constexpr int kFatalNegativeCount = 216;  // node put with a negative key count
inline constexpr int kFatalBadSlotState = 222;   // a file slot in an unknown state
inline constexpr int kFatalWriteMember = 230;    // a buffer written for another member
inline constexpr int kFatalReadMember = 231;     // a node read belongs to another member
inline constexpr int kFatalNodeZero = 237;       // a node at position 0 was asked for
