#include "record/journal_format.h"

#include <algorithm>

namespace {

constexpr std::string_view magic = "TABLOREC";
constexpr size_t versionOffset = magic.size();
constexpr size_t nameLengthOffset = versionOffset + 1;
constexpr size_t nameOffset = nameLengthOffset + 1;
constexpr uint8_t twoPlayersBit = 0x01;

enum class RecordKind : uint8_t { FrameTick = 0, PollTick = 1, IdleRun = 2, End = 3 };
constexpr uint8_t kindMask = 0x03;
constexpr uint8_t keysBit = 0x04;
constexpr uint8_t changesBit = 0x08;
constexpr uint8_t focusBit = 0x10;
constexpr uint8_t tickFlags = keysBit | changesBit | focusBit;
constexpr uint8_t moreChanges = 0x80;
constexpr uint8_t scanCodeMask = 0x7F;
constexpr uint64_t shortestIdleRun = 2;
constexpr uint64_t statusLimit = 255;

constexpr uint8_t numberMore = 0x80;
constexpr uint8_t numberBits = 0x7F;
constexpr int32_t bitsPerNumberByte = 7;
constexpr int32_t numberByteLimit = 10;  // a 64-bit number takes at most ten bytes
constexpr uint8_t lastByteLimit = 1;     // the tenth byte holds only the top bit

constexpr uint64_t characterCodeLimit = 255;
constexpr uint64_t extendedLowByte = 0xFF;
constexpr uint64_t keyCodeLimit = 0xFFFF;

constexpr char firstPrintable = ' ';
constexpr char lastPrintable = '~';

bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= firstPrintable && c <= lastPrintable; });
}

void appendNumber(std::vector<uint8_t>& bytes, uint64_t value) {
  while (value > numberBits) {
    bytes.push_back(static_cast<uint8_t>((value & numberBits) | numberMore));
    value >>= bitsPerNumberByte;
  }
  bytes.push_back(static_cast<uint8_t>(value));
}

bool idle(InputTick tick, const FrameInput& input, const FrameInput& previous) {
  return tick == InputTick::Poll && input.keyCount == 0 && input.held == previous.held &&
         input.focused == previous.focused;
}

void appendChanges(std::vector<uint8_t>& bytes, const std::bitset<frameInputScanCodes>& flipped) {
  size_t left = flipped.count();
  for (size_t scan = 0; scan < flipped.size(); ++scan) {
    if (flipped[scan]) {
      bytes.push_back(static_cast<uint8_t>(scan | (--left > 0 ? moreChanges : 0)));
    }
  }
}

// --- Reading ---------------------------------------------------------------------------

struct Problem {
  std::string& text;
  size_t at;
  bool operator()(const std::string& what) const {
    text = what + " at byte " + std::to_string(at);
    return false;
  }
};

bool readNumber(TickReader& reader, uint64_t& value, const Problem& problem) {
  value = 0;
  for (int32_t i = 0; i < numberByteLimit; ++i) {
    if (reader.position >= reader.bytes.size()) {
      return problem("ends inside the record");
    }
    uint8_t byte = reader.bytes[reader.position++];
    if (i == numberByteLimit - 1 && byte > lastByteLimit) {
      break;
    }
    value |= uint64_t(byte & numberBits) << (bitsPerNumberByte * i);
    if ((byte & numberMore) == 0) {
      return true;
    }
  }
  return problem("holds a number too large");
}

bool readByte(TickReader& reader, uint8_t& byte, const Problem& problem) {
  if (reader.position >= reader.bytes.size()) {
    return problem("ends inside the record");
  }
  byte = reader.bytes[reader.position++];
  return true;
}

bool readKeys(TickReader& reader, FrameInput& input, const Problem& problem) {
  uint8_t count = 0;
  if (!readByte(reader, count, problem)) {
    return false;
  }
  if (count == 0 || count > frameInputKeyLimit) {
    return problem("holds a malformed key list");
  }
  for (uint8_t i = 0; i < count; ++i) {
    uint64_t code = 0;
    if (!readNumber(reader, code, problem)) {
      return false;
    }
    if (code == 0 || !validKeyCode(code)) {
      return problem("holds a key code that no key gives");
    }
    input.keys[i] = int32_t(code);
  }
  input.keyCount = count;
  return true;
}

bool readChanges(TickReader& reader, FrameInput& input, const Problem& problem) {
  int32_t last = -1;
  uint8_t byte = moreChanges;
  while ((byte & moreChanges) != 0) {
    if (!readByte(reader, byte, problem)) {
      return false;
    }
    const int32_t scan = byte & scanCodeMask;
    if (scan <= last) {
      return problem("holds key-state changes out of order");
    }
    input.held.flip(size_t(scan));
    last = scan;
  }
  return true;
}

bool readAdvance(TickReader& reader, FrameInput& input, uint64_t advance) {
  input.ticks = int64_t(uint64_t(reader.current.ticks) + advance);
  reader.current = input;
  ++reader.ticks;
  return true;
}

bool readTickRecord(TickReader& reader, uint8_t tag, FrameInput& input, const Problem& problem) {
  input = reader.current;
  input.keyCount = 0;
  input.keys = {};
  if ((tag & keysBit) != 0 && !readKeys(reader, input, problem)) {
    return false;
  }
  if ((tag & changesBit) != 0 && !readChanges(reader, input, problem)) {
    return false;
  }
  if ((tag & focusBit) != 0) {
    input.focused = !input.focused;
  }
  uint64_t advance = 0;
  return readNumber(reader, advance, problem) && readAdvance(reader, input, advance);
}

bool readIdleRun(TickReader& reader, const Problem& problem) {
  uint64_t count = 0;
  uint64_t advance = 0;
  if (!readNumber(reader, count, problem) || !readNumber(reader, advance, problem)) {
    return false;
  }
  if (count < shortestIdleRun) {
    return problem("holds a run of fewer than two ticks");
  }
  if (count > journalTickLimit - reader.ticks) {
    return problem("claims more ticks than a recording can hold (at most " +
                   std::to_string(journalTickLimit) + ")");
  }
  reader.idleLeft = count;
  reader.idleStep = advance / count;
  reader.idleRemainder = advance % count;
  return true;
}

bool readEnd(TickReader& reader, RunEndRecord& end, const Problem& problem) {
  uint8_t reason = 0;
  uint64_t status = 0;
  uint64_t length = 0;
  if (!readByte(reader, reason, problem) || !readNumber(reader, status, problem) ||
      !readNumber(reader, length, problem)) {
    return false;
  }
  if (reason < uint8_t(RunEnd::Escape) || reason > uint8_t(RunEnd::NetworkProblem) ||
      status > statusLimit || length > journalMessageLimit) {
    return problem("holds a malformed end");
  }
  if (length > reader.bytes.size() - reader.position) {
    return problem("ends inside the record");
  }
  end.reason = RunEnd(reason);
  end.status = int32_t(status);
  end.message.assign(reinterpret_cast<const char*>(reader.bytes.data()) + reader.position, length);
  reader.position += length;
  if (reader.position != reader.bytes.size()) {
    Problem{problem.text, reader.position}("holds more after its end");
    return false;
  }
  return true;
}

// The next tick of the idle run being read.
void idleTick(TickReader& reader, FrameInput& input) {
  --reader.idleLeft;
  const uint64_t advance = reader.idleStep + (reader.idleLeft == 0 ? reader.idleRemainder : 0);
  input = reader.current;
  input.keyCount = 0;
  input.keys = {};
  readAdvance(reader, input, advance);
}

}  // namespace

std::vector<uint8_t> journalHeader(std::string_view program, const RecordedOptions& options) {
  program = program.substr(0, journalNameLimit);
  std::vector<uint8_t> bytes(magic.begin(), magic.end());
  bytes.push_back(journalFormatVersion);
  bytes.push_back(static_cast<uint8_t>(program.size()));
  bytes.insert(bytes.end(), program.begin(), program.end());
  bytes.push_back(options.twoPlayers ? twoPlayersBit : 0);
  return bytes;
}

void closeIdleRun(TickWriter& writer, std::vector<uint8_t>& bytes) {
  if (writer.idleTicks == 1) {
    bytes.push_back(uint8_t(RecordKind::PollTick));
    appendNumber(bytes, writer.idleAdvance);
  } else if (writer.idleTicks > 1) {
    bytes.push_back(uint8_t(RecordKind::IdleRun));
    appendNumber(bytes, writer.idleTicks);
    appendNumber(bytes, writer.idleAdvance);
  }
  writer.idleTicks = 0;
  writer.idleAdvance = 0;
}

void appendTick(TickWriter& writer, std::vector<uint8_t>& bytes, InputTick tick,
                const FrameInput& input) {
  const uint64_t advance = uint64_t(input.ticks) - uint64_t(writer.previous.ticks);
  if (idle(tick, input, writer.previous)) {
    ++writer.idleTicks;
    writer.idleAdvance += advance;
    writer.previous.ticks = input.ticks;
    return;
  }
  closeIdleRun(writer, bytes);
  const auto flipped = input.held ^ writer.previous.held;
  uint8_t tag =
      tick == InputTick::Frame ? uint8_t(RecordKind::FrameTick) : uint8_t(RecordKind::PollTick);
  tag |= (input.keyCount > 0 ? keysBit : 0) | (flipped.any() ? changesBit : 0) |
         (input.focused != writer.previous.focused ? focusBit : 0);
  bytes.push_back(tag);
  if (input.keyCount > 0) {
    bytes.push_back(static_cast<uint8_t>(input.keyCount));
    for (int32_t i = 0; i < input.keyCount; ++i) {
      appendNumber(bytes, uint64_t(uint32_t(input.keys[size_t(i)])));
    }
  }
  appendChanges(bytes, flipped);
  appendNumber(bytes, advance);
  writer.previous = input;
}

void appendRunEnd(TickWriter& writer, std::vector<uint8_t>& bytes, const RunEndRecord& end) {
  closeIdleRun(writer, bytes);
  const std::string_view message = std::string_view(end.message).substr(0, journalMessageLimit);
  bytes.push_back(uint8_t(RecordKind::End));
  bytes.push_back(uint8_t(end.reason));
  appendNumber(bytes, uint64_t(std::clamp<int32_t>(end.status, 0, int32_t(statusLimit))));
  appendNumber(bytes, message.size());
  bytes.insert(bytes.end(), message.begin(), message.end());
}

bool validKeyCode(uint64_t code) {
  return code <= characterCodeLimit ||
         (code <= keyCodeLimit && (code & extendedLowByte) == extendedLowByte);
}

TickRead nextTick(TickReader& reader, InputTick& kind, FrameInput& input, RunEndRecord& end,
                  std::string& problem) {
  if (reader.idleLeft > 0) {
    kind = InputTick::Poll;
    idleTick(reader, input);
    return TickRead::Tick;
  }
  if (reader.position >= reader.bytes.size()) {
    return TickRead::Cut;
  }
  const Problem broken{problem, reader.position};
  const uint8_t tag = reader.bytes[reader.position++];
  const auto record = RecordKind(tag & kindMask);
  const bool tickRecord = record == RecordKind::FrameTick || record == RecordKind::PollTick;
  if ((tag & ~(kindMask | (tickRecord ? tickFlags : 0))) != 0) {
    broken("holds a malformed record");
    return TickRead::Broken;
  }
  if (record == RecordKind::End) {
    return readEnd(reader, end, broken) ? TickRead::End : TickRead::Broken;
  }
  if (reader.ticks == journalTickLimit) {
    broken("claims more ticks than a recording can hold (at most " +
           std::to_string(journalTickLimit) + ")");
    return TickRead::Broken;
  }
  if (record == RecordKind::IdleRun) {
    return readIdleRun(reader, broken) ? nextTick(reader, kind, input, end, problem)
                                       : TickRead::Broken;
  }
  kind = record == RecordKind::FrameTick ? InputTick::Frame : InputTick::Poll;
  return readTickRecord(reader, tag, input, broken) ? TickRead::Tick : TickRead::Broken;
}

namespace {

// Whether `bytes` begin with a header of `program` in a format this program reads: then
// `check` has where the ticks start and the recorded options, else its problem.
bool readHeader(std::span<const uint8_t> bytes, std::string_view program, JournalCheck& check) {
  auto refuse = [&check](std::string problem) {
    check.problem = std::move(problem);
    return false;
  };
  if (bytes.empty()) {
    return refuse("is empty");
  }
  const size_t magicSeen = std::min(bytes.size(), magic.size());
  if (!std::equal(bytes.begin(), bytes.begin() + magicSeen, magic.begin())) {
    return refuse("is not a recording");
  }
  if (bytes.size() < nameOffset) {
    return refuse("ends inside its header");
  }
  const uint8_t version = bytes[versionOffset];
  if (version < oldestJournalFormatVersion || version > journalFormatVersion) {
    return refuse("is a recording of format version " + std::to_string(version) +
                  "; this program reads versions " + std::to_string(oldestJournalFormatVersion) +
                  " and " + std::to_string(journalFormatVersion));
  }
  const size_t nameLength = bytes[nameLengthOffset];
  if (nameLength == 0 || nameLength > journalNameLimit) {
    return refuse("has a malformed header");
  }
  if (bytes.size() < nameOffset + nameLength) {
    return refuse("ends inside its header");
  }
  const std::string_view name(reinterpret_cast<const char*>(bytes.data()) + nameOffset, nameLength);
  if (name != program) {
    return refuse("is a recording of " + (printable(name) ? std::string(name) : "another program") +
                  ", not of " + std::string(program));
  }
  check.journalStart = nameOffset + nameLength;
  if (version == oldestJournalFormatVersion) {
    return true;
  }
  if (bytes.size() <= check.journalStart) {
    return refuse("ends inside its header");
  }
  const uint8_t options = bytes[check.journalStart++];
  if ((options & ~twoPlayersBit) != 0) {
    return refuse("has a malformed header");
  }
  check.options.twoPlayers = (options & twoPlayersBit) != 0;
  return true;
}

}  // namespace

JournalCheck checkJournal(std::span<const uint8_t> bytes, std::string_view program) {
  JournalCheck check;
  if (!readHeader(bytes, program, check)) {
    return check;
  }
  TickReader reader;
  reader.bytes = bytes;
  reader.position = check.journalStart;
  InputTick kind = InputTick::Frame;
  FrameInput input;
  TickRead read = TickRead::Tick;
  while (read == TickRead::Tick) {
    read = nextTick(reader, kind, input, check.end, check.problem);
    // The rest of a run of empty polls needs no reading one by one.
    reader.ticks += reader.idleLeft;
    reader.idleLeft = 0;
  }
  if (read == TickRead::Broken) {
    return check;
  }
  check.ok = true;
  check.ticks = reader.ticks;
  check.ended = read == TickRead::End;
  return check;
}
