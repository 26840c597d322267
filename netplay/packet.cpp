#include "netplay/packet.h"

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

void writeFrameInput(Writer& w, const FrameInput& input) {
  if (input.keyCount < 0 || input.keyCount > frameInputKeyLimit) {
    w.failed = true;
    return;
  }
  w.put(static_cast<uint64_t>(input.keyCount), 1);
  for (int32_t i = 0; i < input.keyCount; ++i) {
    w.put(static_cast<uint32_t>(input.keys[static_cast<size_t>(i)]), 4);
  }
  for (int32_t byte = 0; byte < frameInputScanCodes / 8; ++byte) {
    uint64_t bits = 0;
    for (int32_t bit = 0; bit < 8; ++bit) {
      bits |= uint64_t{input.held[static_cast<size_t>(byte * 8 + bit)]} << bit;
    }
    w.put(bits, 1);
  }
  w.put(static_cast<uint64_t>(input.ticks), 8);
  w.put(input.focused ? 1 : 0, 1);
}

bool readFrameInput(Reader& r, FrameInput& input) {
  input = FrameInput{};
  const auto keyCount = static_cast<int32_t>(r.take(1));
  if (keyCount > frameInputKeyLimit) {
    return false;
  }
  input.keyCount = keyCount;
  for (int32_t i = 0; i < keyCount; ++i) {
    input.keys[static_cast<size_t>(i)] = r.int32();
  }
  for (int32_t byte = 0; byte < frameInputScanCodes / 8; ++byte) {
    const uint64_t bits = r.take(1);
    for (int32_t bit = 0; bit < 8; ++bit) {
      input.held[static_cast<size_t>(byte * 8 + bit)] = ((bits >> bit) & 1) != 0;
    }
  }
  input.ticks = r.int64();
  const uint64_t focused = r.take(1);
  input.focused = focused == 1;
  return focused <= 1;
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

bool inputsInRange(const Packet& p) {
  return p.count >= 1 && p.count <= inputsPerPacket && p.firstFrame >= 0 &&
         p.firstFrame <= largestFrame && p.ackFrame >= 0 && p.ackFrame <= largestFrame &&
         p.marginUs >= marginUnknownUs && p.marginUs <= largestMarginUs;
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
      w.put(static_cast<uint32_t>(p.ackFrame), 4);
      w.put(static_cast<uint32_t>(p.firstFrame), 4);
      w.put(static_cast<uint64_t>(p.count), 1);
      w.put(static_cast<uint32_t>(p.marginUs), 4);
      for (int32_t i = 0; i < p.count; ++i) {
        writeFrameInput(w, p.inputs[static_cast<size_t>(i)]);
      }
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
      return inputsInRange(p);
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
  for (int32_t i = 0; i < p.count; ++i) {
    if (!readFrameInput(r, p.inputs[static_cast<size_t>(i)])) {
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

}  // namespace

size_t encodePacket(const Packet& packet, std::span<uint8_t> out) {
  const auto kind = static_cast<uint8_t>(packet.kind);
  if (kind < static_cast<uint8_t>(PacketKind::Hello) ||
      kind > static_cast<uint8_t>(PacketKind::Bye) || !fieldsInRange(packet)) {
    return 0;
  }
  Writer w{out};
  w.put(magic0, 1);
  w.put(magic1, 1);
  w.put(packet.version, 1);
  w.put(kind, 1);
  writeBody(w, packet);
  return w.failed ? 0 : w.at;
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

const char* decodeResultText(DecodeResult result) {
  switch (result) {
    case DecodeResult::Ok:
      return "ok";
    case DecodeResult::WrongSize:
      return "wrong size for its kind";
    case DecodeResult::NotOurs:
      return "not a packet of this game";
    case DecodeResult::OtherVersion:
      return "another protocol version";
    case DecodeResult::UnknownKind:
      return "unknown kind";
    case DecodeResult::BadField:
      return "a field out of range";
    case DecodeResult::FrameOutsideWindow:
      return "a frame number outside the window";
  }
  return "?";
}
