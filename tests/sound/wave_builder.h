#pragma once

// Builds WAV files byte by byte for the loader tests, including the odd layouts real files
// have: list chunks around the format, longer format chunks, data chunks that lie about
// their size.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WaveLayout {
  uint16_t formatTag = 1;
  uint16_t channels = 2;
  uint32_t samplesPerSec = 11025;
  uint16_t bitsPerSample = 8;
  uint32_t formatChunkBytes = 16;  // 16, or 18 and more with cbSize and extra bytes
  bool listBeforeFormat = false;
  bool listAfterFormat = false;  // an odd-sized list chunk, so its pad byte matters
  bool hasDataChunk = true;
  std::vector<uint8_t> data;
  std::optional<uint32_t> claimedDataBytes;  // a size other than data.size()
};

std::vector<uint8_t> buildWave(const WaveLayout& layout);

// `count` frames of distinct, recognisable bytes in the layout's format.
std::vector<uint8_t> patternSamples(const WaveLayout& layout, uint32_t frames);

// A folder of its own under the system's temporary folder, removed with the object.
struct ScratchFolder {
  std::string path;
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
};

std::vector<uint8_t> readWholeFile(const std::string& path);
