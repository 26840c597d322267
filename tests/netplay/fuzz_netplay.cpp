// The packet decoder on arbitrary bytes: it must refuse or decode, never read out of bounds,
// and whatever it decodes must encode back to the same bytes; of a hello of another version,
// whose layout may be any, only the version is read, which must be the one sent.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "netplay/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Packet packet;
  const FrameWindow window{0, 1 << 30, 0, 1 << 30};
  if (decodePacket(std::span(data, size), window, packet) != DecodeResult::Ok) {
    return 0;
  }
  if (packet.kind == PacketKind::Hello && packet.version != netplayVersion) {
    if (packet.version != data[2]) {
      std::abort();
    }
    return 0;
  }
  uint8_t again[maxPacketBytes];
  const size_t written = encodePacket(packet, again);
  if (written != size || std::memcmp(again, data, size) != 0) {
    std::abort();
  }
  return 0;
}
