#include "sound/wave.h"

#include <array>
#include <string>

#include "sound/device.h"
#include "sound/riff_file.h"

namespace {

constexpr uint32_t waveForm = fourCharacterCode('W', 'A', 'V', 'E');
constexpr uint32_t formatChunk = fourCharacterCode('f', 'm', 't', ' ');
constexpr uint32_t dataChunk = fourCharacterCode('d', 'a', 't', 'a');
constexpr uint32_t waveBufferFlags = bufferStatic | bufferControlFrequency | bufferControlPan |
                                     bufferControlVolume | bufferGlobalFocus;

using FormatBytes = std::array<uint8_t, waveFormatFileBytes>;

uint16_t read16(const FormatBytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t read32(const FormatBytes& bytes, size_t at) {
  return uint32_t{read16(bytes, at)} | uint32_t{read16(bytes, at + 2)} << 16;
}

// The "fmt " chunk's first 18 bytes, little-endian, in the record's field order.
WaveFormat decodeFormat(const FormatBytes& bytes) {
  WaveFormat format;
  format.formatTag = read16(bytes, 0);
  format.channels = read16(bytes, 2);
  format.samplesPerSec = read32(bytes, 4);
  format.avgBytesPerSec = read32(bytes, 8);
  format.blockAlign = read16(bytes, 12);
  format.bitsPerSample = read16(bytes, 14);
  format.extraSize = read16(bytes, 16);
  return format;
}

// Whether the file's format is the device's; if not, `message` for the first way it differs.
bool formatMatches(const WaveFormat& file, const WaveFormat& device, const std::string& fileName,
                   std::string& message) {
  if (file.formatTag != waveFormatPcm) {
    message = fileName + " hat kein PCM-Format!";
  } else if (file.channels != device.channels) {
    message = fileName + " Channels?";
  } else if (file.samplesPerSec != device.samplesPerSec) {
    message = fileName + " Samplingrate?";
  } else if (file.bitsPerSample != device.bitsPerSample) {
    message = fileName + " Bits / Sample?";
  } else {
    return true;
  }
  return false;
}

// Reads straight into the buffer's memory; what the file lacks stays silent.
void fillFromFile(RiffFile* file, void* first, uint32_t firstBytes, void* second,
                  uint32_t secondBytes) {
  if (first != nullptr) {
    readRiff(file, first, static_cast<int32_t>(firstBytes));
  }
  if (second != nullptr) {
    readRiff(file, second, static_cast<int32_t>(secondBytes));
  }
}

// A buffer for the data chunk of `bytes` bytes in `format`, filled from the file.
void fillSlotBuffer(SoundBuffer*& slotEntry, RiffFile* file, const WaveFormat& format,
                    uint32_t bytes) {
  const SoundOutput& output = platformSound();
  BufferDescription description;
  description.flags = waveBufferFlags;
  description.bytes = bytes;
  description.format = &format;
  if (output.createSoundBuffer(soundModule().soundDevice, description, &slotEntry) != soundOk) {
    closeRiffFile(file);
    soundError("kann Soundpuffer nicht erzeugen");
  }
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstBytes = 0;
  uint32_t secondBytes = 0;
  if (output.lockBuffer(slotEntry, 0, bytes, &first, &firstBytes, &second, &secondBytes) !=
      soundOk) {
    closeRiffFile(file);
    soundError("kann Soundbuffer nicht benutzen");
  }
  fillFromFile(file, first, firstBytes, second, secondBytes);
  output.unlockBuffer(slotEntry, first, firstBytes, second, secondBytes);
}

}  // namespace

int32_t loadWaveFile(SoundBuffer*& slotEntry, const char* fileName) {
  return loadWave(slotEntry, openRiffFile(fileName), fileName);
}

int32_t loadWave(SoundBuffer*& slotEntry, RiffFile* file, const char* fileName) {
  std::string name = fileName != nullptr ? fileName : "";
  if (file == nullptr) {
    soundError("beim laden von " + name);
  }
  // The searches' results are not looked at: a missing chunk leaves a format that fails
  // the tests below or a data size the buffer refuses.
  RiffChunk form;
  form.formType = waveForm;
  descendIntoChunk(file, form, nullptr, RiffSearch::Form);
  RiffChunk chunk;
  chunk.id = formatChunk;
  descendIntoChunk(file, chunk, &form, RiffSearch::Chunk);
  // Always 18 bytes: from a 16-byte chunk the last two come from the next chunk's header.
  FormatBytes formatBytes{};
  readRiff(file, formatBytes.data(), waveFormatFileBytes);
  WaveFormat fileFormat = decodeFormat(formatBytes);

  std::string mismatch;
  if (!formatMatches(fileFormat, soundModule().deviceFormat, name, mismatch)) {
    closeRiffFile(file);
    closeSound();
    soundError(mismatch);
  }
  ascendFromChunk(file, chunk);
  chunk.id = dataChunk;
  descendIntoChunk(file, chunk, &form, RiffSearch::Chunk);
  fillSlotBuffer(slotEntry, file, fileFormat, chunk.size);
  closeRiffFile(file);
  return 0;
}
