#pragma once

// The bytes of a recorded run: a header naming the program and the format version, then one
// record per input tick in the order the game took them, then an end record saying how the
// run ended (none when the run was cut: killed, or its writing stopped). Pure encoding and
// decoding; no files and no game state, so that the reader can be fed anything.
//
// Header: the 8 bytes "TABLOREC", the format version (one byte), the length of the program's
// name (one byte, 1..journalNameLimit), the name, and (from version 3 on) one byte of the
// options that shape how the game takes its input: bit 0 set for two players; bits 1-7 are 0.
// Version 2, the same without that byte, is read as one player's recording.
// Record: a tag byte, bits 0-1 its kind:
//   0 a Frame tick, 1 a Poll tick: bit 2 set when key codes follow, bit 3 when key-state
//     changes follow, bit 4 when the window's focus changed; bits 5-7 are 0. Then the key
//     codes: their count (1..15, one byte) and each code; then the changes: the scan codes
//     whose state flipped since the previous tick, ascending, one byte each with bit 7 set
//     on all but the last; then the clock's advance since the previous tick (for the first,
//     since the counter's origin).
//   2 a run of Poll ticks that bring nothing (no key, no change): bits 2-7 are 0; then the
//     number of ticks (at least 2) and the clock's advance over all of them. A replay spreads
//     it evenly, the remainder on the last tick.
//   3 the end: bits 2-7 are 0; then the reason (one byte, RunEnd), the exit status and the
//     length and bytes of its message (the text of an error box; usually empty).
// Numbers (key codes, advances, counts, status, lengths) are unsigned LEB128.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frame_input.h"

constexpr uint8_t journalFormatVersion = 3;
constexpr uint8_t oldestJournalFormatVersion = 2;
constexpr size_t journalNameLimit = 32;
// No real run comes near these; they keep a hostile file from holding the replay for long.
constexpr uint64_t journalTickLimit = uint64_t{1} << 26;  // ticks in one recording
constexpr size_t journalByteLimit = size_t{16} << 20;     // bytes of one recording
constexpr size_t journalMessageLimit = 1024;

// How a run ended.
enum class RunEnd : uint8_t {
  Escape = 1,          // the player ended play
  TimeLimit = 2,       // the play time ran out
  DisplayLost = 3,     // the display went away under the game
  SoundError = 4,      // the sound subsystem ended the program with its box
  Cut = 5,             // ended otherwise, or its recording stopped early
  NetworkProblem = 6,  // network play ended: the peer gone, or the two games apart
};

struct RunEndRecord {
  RunEnd reason = RunEnd::Cut;
  int32_t status = 0;
  std::string message;
  bool operator==(const RunEndRecord&) const = default;
};

// What a replay must set again as the recorded run had it, for the same input to play the
// same game.
struct RecordedOptions {
  bool twoPlayers = false;  // W, A, S, D steer the left bat and the arrows the right one
  bool operator==(const RecordedOptions&) const = default;
};

// The header of a recording made by `program` (at most journalNameLimit characters).
std::vector<uint8_t> journalHeader(std::string_view program, const RecordedOptions& options = {});

// Writes ticks one after the other. Empty Poll ticks wait in `idleRun` until a tick that is
// not one, or the end, closes the run.
struct TickWriter {
  FrameInput previous;  // the state the next tick's changes and advance are taken against
  uint64_t idleTicks = 0;
  uint64_t idleAdvance = 0;
};
void appendTick(TickWriter& writer, std::vector<uint8_t>& bytes, InputTick tick,
                const FrameInput& input);
// Writes the waiting run of empty Poll ticks, if any.
void closeIdleRun(TickWriter& writer, std::vector<uint8_t>& bytes);
void appendRunEnd(TickWriter& writer, std::vector<uint8_t>& bytes, const RunEndRecord& end);

// Whether a key code is one that a key gives: 1..255, or 255 + 256 x an extended code.
bool validKeyCode(uint64_t code);

// Reads the ticks back, one at a time.
struct TickReader {
  std::span<const uint8_t> bytes;
  size_t position = 0;
  uint64_t ticks = 0;     // ticks taken so far
  FrameInput current;     // the last tick's input
  uint64_t idleLeft = 0;  // Poll ticks still to come from the run being read
  uint64_t idleStep = 0;
  uint64_t idleRemainder = 0;
};

enum class TickRead { Tick, End, Cut, Broken };
// The next tick (kind and input); End with the end record; Cut when the bytes end without
// one; Broken with the problem in a few words.
TickRead nextTick(TickReader& reader, InputTick& kind, FrameInput& input, RunEndRecord& end,
                  std::string& problem);

struct JournalCheck {
  bool ok = false;
  std::string problem;  // when not ok: what is wrong, to follow the file's name
  size_t journalStart = 0;
  uint64_t ticks = 0;
  bool ended = false;  // has an end record
  RunEndRecord end;
  RecordedOptions options;
};

// Checks that `bytes` are a whole recording of `program` in this format: the header, then
// every record.
JournalCheck checkJournal(std::span<const uint8_t> bytes, std::string_view program);
