#include "netplay/packet.h"

#include <bitset>
#include <cstdint>

namespace {

constexpr uint8_t magic0 = 'T';
constexpr uint8_t magic1 = 'N';
constexpr int32_t largestFrame = 1 << 30;  // ~200 days at 60 frames a second

// Appends little-endian numbers; a write past the end marks the writer as failed.
struct Writer {
  std::span<uint8_t> out;
  size_t at = 0;
  bool failed = false;
  void put(uint64_t value, size_t bytes) {
    if (at + bytes > out.size()) {
      failed = true;
      return;
    }
    for (size_t i = 0; i < bytes; ++i) {
      out[at++] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
};

// Reads little-endian numbers; a read past the end gives 0 and marks the reader as short.
struct Reader {
  std::span<const uint8_t> in;
  size_t at = 0;
  bool shortRead = false;
  uint64_t take(size_t bytes) {
    if (at + bytes > in.size()) {
      shortRead = true;
      at = in.size();
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
      value |= uint64_t{in[at++]} << (8 * i);
    }
    return value;
  }
  int32_t int32() { return static_cast<int32_t>(static_cast<uint32_t>(take(4))); }
  int64_t int64() { return static_cast<int64_t>(take(8)); }
};

// Varints: 7 bits a byte, lowest first, the top bit saying that more follow; signed numbers
// zigzag-coded so that small ones of either sign are short.
void putVarint(Writer& w, uint64_t value) {
  while (value >= 0x80) {
    w.put((value & 0x7F) | 0x80, 1);
    value >>= 7;
  }
  w.put(value, 1);
}

uint64_t zigzag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ (value < 0 ? ~uint64_t{0} : 0);
}

int64_t unzigzag(uint64_t value) {
  return static_cast<int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

// A varint of at most `bits` bits in its shortest form; false for any other (so that each
// number has one coding, and what decodes encodes back to the same bytes).
bool takeVarint(Reader& r, int32_t bits, uint64_t& value) {
  value = 0;
  for (int32_t shift = 0; shift < bits; shift += 7) {
    const uint64_t byte = r.take(1);
    if (r.shortRead) {
      return false;
    }
    const uint64_t part = byte & 0x7F;
    if (bits - shift < 7 && (part >> (bits - shift)) != 0) {
      return false;
    }
    value |= part << shift;
    if ((byte & 0x80) == 0) {
      return byte != 0 || shift == 0;
    }
  }
  return false;
}

// A frame's record: a byte of flags, then what changed since the frame before it in the
// packet (the first one is coded against no keys and a clock at 0 that did not step).
constexpr uint8_t heldChanged = 0x01;  // a count and the scan codes that changed, ascending
constexpr uint8_t keysTyped = 0x02;    // a count and the typed codes (zigzag varints)
constexpr uint8_t windowFocused = 0x04;
constexpr uint8_t sameClockStep = 0x08;  // else a zigzag varint: this step less the last one
constexpr uint8_t knownFlags = 0x0F;

// What a frame is coded against.
struct FrameBase {
  std::bitset<frameInputScanCodes> held;
  uint64_t ticks = 0;
  uint64_t step = 0;
};

void writeFrameInput(Writer& w, const FrameInput& input, FrameBase& base) {
  if (input.keyCount < 0 || input.keyCount > frameInputKeyLimit) {
    w.failed = true;
    return;
  }
  const std::bitset<frameInputScanCodes> changes = input.held ^ base.held;
  const uint64_t step = static_cast<uint64_t>(input.ticks) - base.ticks;
  uint8_t flags = input.focused ? windowFocused : 0;
  flags |= changes.any() ? heldChanged : 0;
  flags |= input.keyCount > 0 ? keysTyped : 0;
  flags |= step == base.step ? sameClockStep : 0;
  w.put(flags, 1);
  if (changes.any()) {
    w.put(changes.count(), 1);
    for (int32_t scan = 0; scan < frameInputScanCodes; ++scan) {
      if (changes[static_cast<size_t>(scan)]) {
        w.put(static_cast<uint64_t>(scan), 1);
      }
    }
  }
  if (input.keyCount > 0) {
    w.put(static_cast<uint64_t>(input.keyCount), 1);
    for (int32_t i = 0; i < input.keyCount; ++i) {
      putVarint(w, zigzag(input.keys[static_cast<size_t>(i)]));
    }
  }
  if (step != base.step) {
    putVarint(w, zigzag(static_cast<int64_t>(step - base.step)));
  }
  base = {input.held, static_cast<uint64_t>(input.ticks), step};
}

bool readHeldChanges(Reader& r, std::bitset<frameInputScanCodes>& held) {
  const auto count = static_cast<int32_t>(r.take(1));
  int32_t last = -1;
  if (count < 1 || count > frameInputScanCodes) {
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    const auto scan = static_cast<int32_t>(r.take(1));
    if (scan <= last || scan >= frameInputScanCodes) {
      return false;
    }
    held.flip(static_cast<size_t>(scan));
    last = scan;
  }
  return true;
}

bool readTypedKeys(Reader& r, FrameInput& input) {
  const auto count = static_cast<int32_t>(r.take(1));
  if (count < 1 || count > frameInputKeyLimit) {
    return false;
  }
  input.keyCount = count;
  for (int32_t i = 0; i < count; ++i) {
    uint64_t coded = 0;
    if (!takeVarint(r, 32, coded)) {
      return false;
    }
    const int64_t code = unzigzag(coded);
    if (code < INT32_MIN || code > INT32_MAX) {
      return false;
    }
    input.keys[static_cast<size_t>(i)] = static_cast<int32_t>(code);
  }
  return true;
}

bool readFrameInput(Reader& r, FrameInput& input, FrameBase& base) {
  input = FrameInput{};
  const auto flags = static_cast<uint8_t>(r.take(1));
  if ((flags & ~knownFlags) != 0) {
    return false;
  }
  input.focused = (flags & windowFocused) != 0;
  input.held = base.held;
  if ((flags & heldChanged) != 0 && !readHeldChanges(r, input.held)) {
    return false;
  }
  if ((flags & keysTyped) != 0 && !readTypedKeys(r, input)) {
    return false;
  }
  uint64_t step = base.step;
  if ((flags & sameClockStep) == 0) {
    uint64_t coded = 0;
    if (!takeVarint(r, 64, coded) || coded == 0) {
      return false;
    }
    step += static_cast<uint64_t>(unzigzag(coded));
  }
  input.ticks = static_cast<int64_t>(base.ticks + step);
  base = {input.held, base.ticks + step, step};
  return !r.shortRead;
}

bool settingsInRange(const GameSettings& s) {
  return s.inputDelay >= 1 && s.inputDelay <= maxInputDelay;
}

bool reasonInRange(PacketKind kind, uint8_t reason) {
  if (kind == PacketKind::Refuse) {
    return reason == static_cast<uint8_t>(RefuseReason::Version) ||
           reason == static_cast<uint8_t>(RefuseReason::Busy) ||
           reason == static_cast<uint8_t>(RefuseReason::OtherProgram);
  }
  return reason == static_cast<uint8_t>(ByeReason::Ended) ||
         reason == static_cast<uint8_t>(ByeReason::Failed);
}

bool framesInRange(const Packet& p) {
  for (int32_t i = 0; i < p.count; ++i) {
    const int32_t keys = p.inputs[static_cast<size_t>(i)].keyCount;
    if (keys < 0 || keys > frameInputKeyLimit) {
      return false;
    }
  }
  return true;
}

bool inputsInRange(const Packet& p) {
  return p.count >= 1 && p.count <= maxInputsPerPacket && p.firstFrame >= 0 &&
         p.firstFrame <= largestFrame && p.ackFrame >= 0 && p.ackFrame <= largestFrame &&
         p.marginUs >= marginUnknownUs && p.marginUs <= largestMarginUs;
}

// The inputs header and the packet's frames from the first on: all of them, or with `fit`
// as many as fit (the count written says how many). The number written.
int32_t writeInputs(Writer& w, const Packet& p, bool fit) {
  w.put(static_cast<uint32_t>(p.ackFrame), 4);
  w.put(static_cast<uint32_t>(p.firstFrame), 4);
  const size_t countAt = w.at;
  w.put(static_cast<uint64_t>(p.count), 1);
  w.put(static_cast<uint32_t>(p.marginUs), 4);
  FrameBase base;
  int32_t written = 0;
  while (!w.failed && written < p.count) {
    const size_t before = w.at;
    writeFrameInput(w, p.inputs[static_cast<size_t>(written)], base);
    if (w.failed && fit && written > 0) {
      w.at = before;
      w.failed = false;
      break;
    }
    ++written;
  }
  if (!w.failed) {
    w.out[countAt] = static_cast<uint8_t>(written);
  }
  return written;
}

void writeBody(Writer& w, const Packet& p) {
  switch (p.kind) {
    case PacketKind::Hello:
      w.put(p.roundTripUs, 4);
      w.put(p.program, 1);
      break;
    case PacketKind::Accept:
      w.put(static_cast<uint64_t>(p.settings.inputDelay), 1);
      w.put(static_cast<uint64_t>(p.settings.startTicks), 8);
      break;
    case PacketKind::Refuse:
    case PacketKind::Bye:
      w.put(p.reason, 1);
      break;
    case PacketKind::Ping:
    case PacketKind::Pong:
      w.put(p.sequence, 4);
      w.put(static_cast<uint64_t>(p.stamp), 8);
      break;
    case PacketKind::Inputs:
      writeInputs(w, p, false);
      break;
    case PacketKind::Digest:
      w.put(static_cast<uint32_t>(p.digestFrame), 4);
      w.put(p.digest, 8);
      break;
  }
}

bool fieldsInRange(const Packet& p) {
  switch (p.kind) {
    case PacketKind::Accept:
      return settingsInRange(p.settings);
    case PacketKind::Refuse:
    case PacketKind::Bye:
      return reasonInRange(p.kind, p.reason);
    case PacketKind::Inputs:
      return inputsInRange(p) && framesInRange(p);
    case PacketKind::Digest:
      return p.digestFrame >= 0 && p.digestFrame <= largestFrame;
    default:
      return true;
  }
}

bool readInputs(Reader& r, Packet& p) {
  p.ackFrame = r.int32();
  p.firstFrame = r.int32();
  p.count = static_cast<int32_t>(r.take(1));
  p.marginUs = r.int32();
  if (r.shortRead || !inputsInRange(p)) {
    return false;
  }
  FrameBase base;
  for (int32_t i = 0; i < p.count; ++i) {
    if (!readFrameInput(r, p.inputs[static_cast<size_t>(i)], base)) {
      return false;
    }
  }
  return true;
}

// Reads the body of a known kind; false when a field is out of range.
bool readBody(Reader& r, Packet& p) {
  switch (p.kind) {
    case PacketKind::Hello:
      if (p.version != netplayVersion) {
        r.at = r.in.size();  // laid out as that version has it: only its version is read
        return true;
      }
      p.roundTripUs = static_cast<uint32_t>(r.take(4));
      p.program = static_cast<uint8_t>(r.take(1));
      return true;
    case PacketKind::Accept:
      p.settings.inputDelay = static_cast<int32_t>(r.take(1));
      p.settings.startTicks = r.int64();
      return settingsInRange(p.settings);
    case PacketKind::Refuse:
    case PacketKind::Bye:
      p.reason = static_cast<uint8_t>(r.take(1));
      return reasonInRange(p.kind, p.reason);
    case PacketKind::Ping:
    case PacketKind::Pong:
      p.sequence = static_cast<uint32_t>(r.take(4));
      p.stamp = r.int64();
      return true;
    case PacketKind::Inputs:
      return readInputs(r, p);
    case PacketKind::Digest:
      p.digestFrame = r.int32();
      p.digest = r.take(8);
      return p.digestFrame >= 0 && p.digestFrame <= largestFrame;
  }
  return false;
}

bool framesInWindow(const Packet& p, const FrameWindow& window) {
  if (p.kind == PacketKind::Inputs) {
    const int32_t last = p.firstFrame + p.count - 1;
    return p.firstFrame >= window.lowest && last <= window.highest &&
           p.ackFrame >= window.ackLowest && p.ackFrame <= window.ackHighest;
  }
  if (p.kind == PacketKind::Digest) {
    return p.digestFrame >= window.lowest && p.digestFrame <= window.highest;
  }
  return true;
}

// The handshake reads every version (see the header), so that a host can measure and refuse,
// and a joiner understand the refusal of, a program of another version.
bool speaksVersion(PacketKind kind, uint8_t version) {
  return version == netplayVersion || kind == PacketKind::Hello || kind == PacketKind::Refuse ||
         kind == PacketKind::Ping || kind == PacketKind::Pong;
}

// The four bytes every packet starts with: "TN", the sender's version and the kind.
void writeHeader(Writer& w, const Packet& packet) {
  w.put(magic0, 1);
  w.put(magic1, 1);
  w.put(packet.version, 1);
  w.put(static_cast<uint8_t>(packet.kind), 1);
}

}  // namespace

size_t encodePacket(const Packet& packet, std::span<uint8_t> out) {
  const auto kind = static_cast<uint8_t>(packet.kind);
  if (kind < static_cast<uint8_t>(PacketKind::Hello) ||
      kind > static_cast<uint8_t>(PacketKind::Bye) || !fieldsInRange(packet)) {
    return 0;
  }
  Writer w{out};
  writeHeader(w, packet);
  writeBody(w, packet);
  return w.failed ? 0 : w.at;
}

size_t encodeInputsThatFit(const Packet& packet, std::span<uint8_t> out, int32_t& written) {
  written = 0;
  if (packet.kind != PacketKind::Inputs || !fieldsInRange(packet)) {
    return 0;
  }
  Writer w{out};
  writeHeader(w, packet);
  written = writeInputs(w, packet, true);
  if (w.failed) {
    written = 0;
    return 0;
  }
  return w.at;
}

DecodeResult decodePacket(std::span<const uint8_t> bytes, const FrameWindow& window,
                          Packet& packet) {
  packet = Packet{};
  if (bytes.size() < packetHeaderBytes) {
    return bytes.size() >= 2 && (bytes[0] != magic0 || bytes[1] != magic1)
               ? DecodeResult::NotOurs
               : DecodeResult::WrongSize;
  }
  if (bytes.size() > maxPacketBytes) {
    return DecodeResult::WrongSize;
  }
  if (bytes[0] != magic0 || bytes[1] != magic1) {
    return DecodeResult::NotOurs;
  }
  const uint8_t kind = bytes[3];
  if (kind < static_cast<uint8_t>(PacketKind::Hello) ||
      kind > static_cast<uint8_t>(PacketKind::Bye)) {
    return DecodeResult::UnknownKind;
  }
  packet.version = bytes[2];
  packet.kind = static_cast<PacketKind>(kind);
  if (!speaksVersion(packet.kind, packet.version)) {
    return DecodeResult::OtherVersion;
  }
  Reader r{bytes, packetHeaderBytes};
  const bool inRange = readBody(r, packet);
  if (r.shortRead) {
    return DecodeResult::WrongSize;
  }
  if (!inRange) {
    return DecodeResult::BadField;
  }
  if (r.at != bytes.size()) {
    return DecodeResult::WrongSize;
  }
  return framesInWindow(packet, window) ? DecodeResult::Ok : DecodeResult::FrameOutsideWindow;
}

const char* refusalText(RefuseReason reason) {
  switch (reason) {
    case RefuseReason::Version:
      return "the host runs another version";
    case RefuseReason::OtherProgram:
      return "the host runs the other program";
    case RefuseReason::Busy:
      break;
  }
  return "the host refused: a game is already on";
}
