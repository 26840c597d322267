#pragma once

// The bytes of a recorded run: a header naming the program and the format version, then the
// journal, the runs of reads in the order the game made them. Pure encoding and decoding; no
// files and no game state, so that the reader can be fed anything.
//
// Header: the 8 bytes "TABLOREC", the format version (one byte), the length of the program's
// name (one byte, 1..journalNameLimit) and the name.
// Run: a tag byte; then, when the tag's count is 0, the count as an unsigned LEB128 number;
// then, for key and timer runs, the value as an unsigned LEB128 number.
//   tag bits 0-1: the kind of read; bit 2: the answer of a key-state or key-event read (0 for
//   the other kinds); bits 3-7: the count 1..31, or 0 when the count follows.
// A key value is the key code (0: no key). A timer value is the nanoseconds since the
// previous timer read (for the first one, since the counter's origin).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class ReadKind : uint8_t { Timer = 0, Key = 1, KeyDown = 2, KeyEvent = 3 };

// `count` reads in a row of one kind, each with the same value.
struct JournalRun {
  ReadKind kind = ReadKind::Timer;
  uint64_t value = 0;
  uint64_t count = 0;
  bool operator==(const JournalRun&) const = default;
};

constexpr uint8_t journalFormatVersion = 1;
constexpr size_t journalNameLimit = 32;
// No real run comes near these; they keep a hostile file from holding the replay for long.
constexpr uint64_t journalReadLimit = uint64_t{1} << 26;  // reads in one recording
constexpr size_t journalByteLimit = size_t{16} << 20;     // bytes of one recording

// The header of a recording made by `program` (at most journalNameLimit characters).
std::vector<uint8_t> journalHeader(std::string_view program);
// Appends the bytes of one run (count >= 1).
void appendRun(std::vector<uint8_t>& bytes, const JournalRun& run);

// Whether a key code is one that a key gives: 1..255, or 255 + 256 x an extended code; 0
// stands for no key.
bool validKeyCode(uint64_t code);

// Walks the journal run by run.
struct JournalReader {
  std::span<const uint8_t> bytes;
  size_t position = 0;
  uint64_t reads = 0;  // the counts of the runs taken so far
};

enum class RunRead { Run, End, Broken };
// The next run, End after the last one, or Broken with the problem in a few words.
RunRead nextRun(JournalReader& reader, JournalRun& run, std::string& problem);

struct JournalCheck {
  bool ok = false;
  std::string problem;  // when not ok: what is wrong, to follow the file's name
  size_t journalStart = 0;
  uint64_t reads = 0;
};

// Checks that `bytes` are a whole recording of `program` in this format: the header, then
// every run.
JournalCheck checkJournal(std::span<const uint8_t> bytes, std::string_view program);
