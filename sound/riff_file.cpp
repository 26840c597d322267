#include "sound/riff_file.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "platform/data_files.h"

// Read from an open file or from bytes in memory; both behave as the same file would.
struct RiffFile {
  std::FILE* stream = nullptr;  // nullptr for bytes in memory
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
};

namespace {

constexpr uint32_t riffId = fourCharacterCode('R', 'I', 'F', 'F');
constexpr uint32_t listId = fourCharacterCode('L', 'I', 'S', 'T');
constexpr uint64_t chunkHeaderBytes = 8;
constexpr uint64_t formTypeBytes = 4;
constexpr uint64_t noLimit = std::numeric_limits<uint64_t>::max();

uint32_t littleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// As with a file, a position past the end can be sought; reads there find nothing.
bool seekTo(RiffFile& file, uint64_t position) {
  if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  if (file.stream != nullptr && fseeko(file.stream, static_cast<off_t>(position), SEEK_SET) != 0) {
    return false;
  }
  file.position = position;
  return true;
}

// Copies up to `count` bytes from the current position and moves on by as many.
size_t readBytes(RiffFile& file, uint8_t* destination, size_t count) {
  size_t got = 0;
  if (file.stream != nullptr) {
    got = std::fread(destination, 1, count, file.stream);
  } else if (file.position < file.size) {
    got = static_cast<size_t>(std::min<uint64_t>(count, file.size - file.position));
    std::memcpy(destination, file.bytes + file.position, got);
  }
  file.position += got;
  return got;
}

// Reads exactly `count` bytes at the current position; false on a short read.
bool readExactly(RiffFile& file, uint8_t* destination, size_t count) {
  return readBytes(file, destination, count) == count;
}

bool isForm(uint32_t id) {
  return id == riffId || id == listId;
}

int32_t searchFailed(RiffFile& file, RiffChunk& chunk, uint64_t stoppedAt) {
  seekTo(file, stoppedAt);
  chunk.size = 0;
  chunk.dataOffset = file.position;
  return riffChunkNotFound;
}

}  // namespace

RiffFile* openRiffFile(const char* fileName) {
  if (fileName == nullptr) {
    return nullptr;
  }
  std::FILE* stream = openDataFile(fileName);
  if (stream == nullptr) {
    return nullptr;
  }
  auto* file = new (std::nothrow) RiffFile;
  if (file == nullptr) {
    std::fclose(stream);
    return nullptr;
  }
  file->stream = stream;
  return file;
}

RiffFile* openRiffMemory(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr && size > 0) {
    return nullptr;
  }
  auto* file = new (std::nothrow) RiffFile;
  if (file == nullptr) {
    return nullptr;
  }
  file->bytes = bytes;
  file->size = size;
  return file;
}

void closeRiffFile(RiffFile* file) {
  if (file == nullptr) {
    return;
  }
  if (file->stream != nullptr) {
    std::fclose(file->stream);
  }
  delete file;
}

int32_t descendIntoChunk(RiffFile* file, RiffChunk& chunk, const RiffChunk* parent,
                         RiffSearch search) {
  if (file == nullptr) {
    return riffChunkNotFound;
  }
  uint64_t end = parent != nullptr ? parent->dataOffset + parent->size : noLimit;
  uint64_t position = file->position;
  while (end >= chunkHeaderBytes && position <= end - chunkHeaderBytes) {
    std::array<uint8_t, chunkHeaderBytes + formTypeBytes> header{};
    if (!seekTo(*file, position) || !readExactly(*file, header.data(), chunkHeaderBytes)) {
      return searchFailed(*file, chunk, file->position);
    }
    uint32_t id = littleEndian32(header.data());
    uint32_t size = littleEndian32(header.data() + 4);
    uint32_t formType = 0;
    if (isForm(id)) {
      if (!readExactly(*file, header.data() + chunkHeaderBytes, formTypeBytes)) {
        return searchFailed(*file, chunk, file->position);
      }
      formType = littleEndian32(header.data() + chunkHeaderBytes);
    }
    bool found =
        search == RiffSearch::Form ? id == riffId && formType == chunk.formType : id == chunk.id;
    if (found) {
      chunk.id = id;
      chunk.size = size;
      chunk.formType = formType;
      chunk.dataOffset = position + chunkHeaderBytes;
      return riffOk;  // the position is after the header (and the form type)
    }
    position += chunkHeaderBytes + size + (size & 1u);
  }
  return searchFailed(*file, chunk, std::min(position, end));
}

int32_t readRiff(RiffFile* file, void* destination, int32_t count) {
  if (file == nullptr || destination == nullptr || count <= 0) {
    return 0;
  }
  return static_cast<int32_t>(
      readBytes(*file, static_cast<uint8_t*>(destination), static_cast<size_t>(count)));
}

int32_t ascendFromChunk(RiffFile* file, const RiffChunk& chunk) {
  if (file == nullptr) {
    return riffCannotSeek;
  }
  uint64_t end = chunk.dataOffset + chunk.size + (chunk.size & 1u);
  return seekTo(*file, end) ? riffOk : riffCannotSeek;
}
