#include "tests/sound/wave_builder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void putCode(std::vector<uint8_t>& out, const char* code) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<uint8_t>(code[i]));
  }
}

void putList(std::vector<uint8_t>& out, const std::string& text) {
  putCode(out, "LIST");
  put32(out, static_cast<uint32_t>(4 + 8 + text.size()));
  putCode(out, "INFO");
  putCode(out, "ICMT");
  put32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  if (text.size() % 2 != 0) {
    out.push_back(0);  // pad byte
  }
}

}  // namespace

std::vector<uint8_t> buildWave(const WaveLayout& layout) {
  std::vector<uint8_t> body;
  putCode(body, "WAVE");
  if (layout.listBeforeFormat) {
    putList(body, "made before");
  }
  uint32_t blockAlign = uint32_t{layout.channels} * layout.bitsPerSample / 8;
  putCode(body, "fmt ");
  put32(body, layout.formatChunkBytes);
  put16(body, layout.formatTag);
  put16(body, layout.channels);
  put32(body, layout.samplesPerSec);
  put32(body, layout.samplesPerSec * blockAlign);
  put16(body, blockAlign);
  put16(body, layout.bitsPerSample);
  for (uint32_t extra = 16; extra < layout.formatChunkBytes; ++extra) {
    body.push_back(extra == 16 ? static_cast<uint8_t>(layout.formatChunkBytes - 18) : 0);
  }
  if (layout.listAfterFormat) {
    putList(body, "odd");
  }
  if (layout.hasDataChunk) {
    putCode(body, "data");
    put32(body, layout.claimedDataBytes.value_or(static_cast<uint32_t>(layout.data.size())));
    body.insert(body.end(), layout.data.begin(), layout.data.end());
  }
  std::vector<uint8_t> file;
  putCode(file, "RIFF");
  put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<uint8_t> patternSamples(const WaveLayout& layout, uint32_t frames) {
  std::vector<uint8_t> samples;
  uint32_t bytesPerSample = layout.bitsPerSample / 8u;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    for (uint32_t channel = 0; channel < layout.channels; ++channel) {
      // A rising ramp on the left, a falling one on the right, never two equal neighbours.
      uint32_t value = channel == 0 ? 3 * frame + 1 : 250 - 5 * frame;
      for (uint32_t b = 0; b < bytesPerSample; ++b) {
        samples.push_back(static_cast<uint8_t>(value + 17 * b));
      }
    }
  }
  return samples;
}

// A new folder of a random name (on every system, so the cases run on Windows too).
ScratchFolder::ScratchFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("sound-test-" + std::to_string(random()));
    std::error_code failed;
    if (std::filesystem::create_directory(folder, failed)) {
      path = folder.string();
    }
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string ScratchFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::string file = path + "/" + name;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
