#include "record/journal_format.h"

#include <algorithm>

namespace {

constexpr std::string_view magic = "TABLOREC";
constexpr size_t versionOffset = magic.size();
constexpr size_t nameLengthOffset = versionOffset + 1;
constexpr size_t nameOffset = nameLengthOffset + 1;

constexpr uint8_t kindMask = 0x03;
constexpr uint8_t answerBit = 0x04;
constexpr int32_t countShift = 3;
constexpr uint64_t inlineCountLimit = 31;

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

bool hasValue(ReadKind kind) {
  return kind == ReadKind::Timer || kind == ReadKind::Key;
}

void appendNumber(std::vector<uint8_t>& bytes, uint64_t value) {
  while (value > numberBits) {
    bytes.push_back(static_cast<uint8_t>((value & numberBits) | numberMore));
    value >>= bitsPerNumberByte;
  }
  bytes.push_back(static_cast<uint8_t>(value));
}

enum class NumberRead { Done, Cut, TooLarge };

NumberRead readNumber(JournalReader& reader, uint64_t& value) {
  value = 0;
  for (int32_t i = 0; i < numberByteLimit; ++i) {
    if (reader.position >= reader.bytes.size()) {
      return NumberRead::Cut;
    }
    uint8_t byte = reader.bytes[reader.position++];
    if (i == numberByteLimit - 1 && byte > lastByteLimit) {
      return NumberRead::TooLarge;
    }
    value |= uint64_t(byte & numberBits) << (bitsPerNumberByte * i);
    if ((byte & numberMore) == 0) {
      return NumberRead::Done;
    }
  }
  return NumberRead::TooLarge;
}

bool brokenNumber(NumberRead read, size_t at, std::string& problem) {
  if (read == NumberRead::Done) {
    return false;
  }
  problem = read == NumberRead::Cut ? "ends inside the read at byte " + std::to_string(at)
                                    : "holds a number too large at byte " + std::to_string(at);
  return true;
}

// The run's count and value once its tag is read; false with the problem.
bool readRunBody(JournalReader& reader, uint8_t tag, size_t at, JournalRun& run,
                 std::string& problem) {
  run.count = tag >> countShift;
  if (run.count == 0 && brokenNumber(readNumber(reader, run.count), at, problem)) {
    return false;
  }
  if (hasValue(run.kind) && brokenNumber(readNumber(reader, run.value), at, problem)) {
    return false;
  }
  if (run.count == 0) {
    problem = "holds an empty run at byte " + std::to_string(at);
    return false;
  }
  if (run.count > journalReadLimit - reader.reads) {
    problem = "claims more reads than a recording can hold (" + std::to_string(run.count) +
              " at byte " + std::to_string(at) + ", at most " + std::to_string(journalReadLimit) +
              " in all)";
    return false;
  }
  if (run.kind == ReadKind::Key && !validKeyCode(run.value)) {
    problem = "holds a key code that no key gives at byte " + std::to_string(at);
    return false;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> journalHeader(std::string_view program) {
  program = program.substr(0, journalNameLimit);
  std::vector<uint8_t> bytes(magic.begin(), magic.end());
  bytes.push_back(journalFormatVersion);
  bytes.push_back(static_cast<uint8_t>(program.size()));
  bytes.insert(bytes.end(), program.begin(), program.end());
  return bytes;
}

void appendRun(std::vector<uint8_t>& bytes, const JournalRun& run) {
  uint8_t tag = static_cast<uint8_t>(run.kind);
  if (!hasValue(run.kind) && run.value != 0) {
    tag |= answerBit;
  }
  bool inlineCount = run.count <= inlineCountLimit;
  if (inlineCount) {
    tag |= static_cast<uint8_t>(run.count << countShift);
  }
  bytes.push_back(tag);
  if (!inlineCount) {
    appendNumber(bytes, run.count);
  }
  if (hasValue(run.kind)) {
    appendNumber(bytes, run.value);
  }
}

bool validKeyCode(uint64_t code) {
  return code <= characterCodeLimit ||
         (code <= keyCodeLimit && (code & extendedLowByte) == extendedLowByte);
}

RunRead nextRun(JournalReader& reader, JournalRun& run, std::string& problem) {
  if (reader.position >= reader.bytes.size()) {
    return RunRead::End;
  }
  const size_t at = reader.position;
  const uint8_t tag = reader.bytes[reader.position++];
  run.kind = static_cast<ReadKind>(tag & kindMask);
  run.value = (tag & answerBit) != 0 ? 1 : 0;
  if (hasValue(run.kind) && run.value != 0) {
    problem = "holds a malformed read at byte " + std::to_string(at);
    return RunRead::Broken;
  }
  if (!readRunBody(reader, tag, at, run, problem)) {
    return RunRead::Broken;
  }
  reader.reads += run.count;
  return RunRead::Run;
}

JournalCheck checkJournal(std::span<const uint8_t> bytes, std::string_view program) {
  JournalCheck check;
  if (bytes.empty()) {
    check.problem = "is empty";
    return check;
  }
  const size_t magicSeen = std::min(bytes.size(), magic.size());
  if (!std::equal(bytes.begin(), bytes.begin() + magicSeen, magic.begin())) {
    check.problem = "is not a recording";
    return check;
  }
  if (bytes.size() < nameOffset) {
    check.problem = "ends inside its header";
    return check;
  }
  if (bytes[versionOffset] != journalFormatVersion) {
    check.problem = "is a recording in format version " + std::to_string(bytes[versionOffset]) +
                    "; this program reads version " + std::to_string(journalFormatVersion);
    return check;
  }
  const size_t nameLength = bytes[nameLengthOffset];
  if (nameLength == 0 || nameLength > journalNameLimit) {
    check.problem = "has a malformed header";
    return check;
  }
  if (bytes.size() < nameOffset + nameLength) {
    check.problem = "ends inside its header";
    return check;
  }
  const std::string_view name(reinterpret_cast<const char*>(bytes.data()) + nameOffset, nameLength);
  if (name != program) {
    check.problem = "is a recording of " +
                    (printable(name) ? std::string(name) : "another program") + ", not of " +
                    std::string(program);
    return check;
  }
  JournalReader reader{bytes, nameOffset + nameLength};
  JournalRun run;
  RunRead read = RunRead::Run;
  while (read == RunRead::Run) {
    read = nextRun(reader, run, check.problem);
  }
  if (read == RunRead::Broken) {
    return check;
  }
  check.ok = true;
  check.journalStart = nameOffset + nameLength;
  check.reads = reader.reads;
  return check;
}
