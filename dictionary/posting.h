// The structure dictionary posting.str: the table catalog, the global field list, the
// structure stamp and the file numbers of every table; its reader, lookup and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dictionary/records.h"

// posting.str's header, 14 bytes little-endian: four counts, then the structure stamp. The
// catalog (N IFIL images), its text block, the field list (M DODA images) and its text block
// follow in that order.
inline constexpr size_t kPostHeaderSize = 14;
inline constexpr size_t kPostCatalogCount = 0;  // signed 16: N entries of IFIL
inline constexpr size_t kPostCatalogText = 2;   // signed 16: T bytes of catalog text
inline constexpr size_t kPostFieldCount = 4;    // signed 16: M entries of DODA
inline constexpr size_t kPostFieldText = 6;     // signed 16: U bytes of field text
inline constexpr size_t kPostStamp16 = 8;       // unsigned 16
inline constexpr size_t kPostStamp32 = 10;      // unsigned 32

// The dictionary of the process: empty until posting.str is read, emptied by pst_release.
struct Dictionary {
  std::vector<IFIL> catalog;  // in file order; an entry's position is its catalog index
  std::vector<DODA> fields;   // the global field list
  uint16_t stamp16 = 0;       // structure stamp, kept and never compared
  uint32_t stamp32 = 0;
  int16_t total_files = 0;  // file numbers all tables need together
};

Dictionary& dictionary();

// Above this total file count the engine's file table cannot hold every table.
inline constexpr int16_t kMaxTotalFiles = 990;

// <datadir>/posting.str, else <progdir>/posting.str, else posting.str (run context).
std::string posting_path();

// Reads posting.str from the open stream f (named path in reports) into the dictionary and
// gives every table its file numbers. Returns 0, or 1 when the file is damaged, a block
// cannot be allocated or the tables need more than 990 file numbers; each refusal is
// reported through error_message and leaves the dictionary as it was.
int16_t pst_load(FILE* f, const std::string& path);

// Everything of loading the dictionary except initialising the engine: opens posting_path()
// for reading and updating (a file that cannot be opened is reported and ends the process
// with status -1), loads it and closes it. The caller then initialises the engine with the
// total file count.
int16_t pst_read();

// Where the IFIL image of the catalog entry at index lies in posting.str.
uint64_t ifil_image_position(size_t index);

// Catalog index of the first entry whose name agrees with name in its first 8 characters
// (case-sensitive), or -1.
int16_t DT_FINDFIL(const char* name);

// Empties the dictionary.
void pst_release();

// The bytes of a posting.str holding the catalog and the global field list. Text blocks hold
// each entry's tblname, firstfld and lastfld, and each field's name, in order. Empty when a
// count or a text block would not fit the header's signed 16-bit numbers.
std::vector<uint8_t> posting_image(const std::vector<IFIL>& catalog,
                                   const std::vector<DODA>& fields, uint16_t stamp16,
                                   uint32_t stamp32);
