// The sample-database writer: the demo database (dictionary, table structures, fixed- and
// variable-length data files, no index files) and one large table for benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/records.h"

// One table of a sample database: its catalog entry, index definitions and fields, and
// how its records are made.
struct SampleTable {
  IFIL entry;                 // datfilno is given out by the dictionary reader
  std::vector<IIDX> indexes;  // noofidx of them
  std::vector<DODA> fields;   // in record order, foffset computed
  int records = 0;            // records written (fixed length) or areas holding one
  // The content of record i (reclen bytes; for a variable-length table the whole record,
  // fixed part then texts).
  std::function<std::vector<uint8_t>(int i)> record;
  // The same written in place (reclen bytes), where a table offers it.
  std::function<void(int i, uint8_t* out)> fill;
  // Fixed length: record numbers deleted after all were written, in this order; the deleted
  // chain therefore starts at the last one. Variable length: area numbers left free.
  std::vector<int> deleted;
  // 1 + the offset of the serial-number field the writer fills (MSB first), 0 when none.
  uint16_t serial_field = 0;
};

// The tables of the demo database, control tables first.
std::vector<SampleTable> demo_tables();

// Key orders of the large table's unique key. kRandom steps through the numbers by a fixed
// stride modulo the count; kShuffled is a seeded shuffle, the same one on every run.
enum class KeyOrder { kRandom, kSorted, kReverse, kOrganPipe, kShuffled };

// The large table: 128-byte records with a unique 20-byte text key in the given order, a
// 24-byte text key with many duplicates and trailing blanks (key type 12, duplicates
// allowed) and a signed 4-byte integer (kind 8).
SampleTable large_table(const std::string& name, int records, KeyOrder order);

// The codes of the large table's unique key: the function gives record i's code, each of 0 to
// records - 1 once. The shuffled order holds its permutation (4 bytes a record).
std::function<uint64_t(int i)> large_key_numbers(int records, KeyOrder order);

// Writes the demo database into folder (made if missing). Refuses to overwrite a file.
// Returns true, or false with the reason in error.
bool write_demo(const std::string& folder, std::string& error);

// Writes the large table alone (posting.str, <name>.str, <name>.dat) into folder. With
// deleted_every K above 0, every K-th record is deleted and on the deleted chain.
bool write_large(const std::string& folder, const std::string& name, int records, KeyOrder order,
                 std::string& error, int deleted_every = 0);

// The node size of variable-length data files written here (an engine of 8 sectors).
inline constexpr uint16_t kSampleVarNodeSize = 256;
