#pragma once

// A reader for RIFF files: find a chunk by its id (or a form by its type), read from it and
// leave it, the way WAV files are walked. Four-character codes have their first letter in the
// lowest byte.

#include <cstddef>
#include <cstdint>

struct RiffFile;

struct RiffChunk {
  uint32_t id = 0;
  uint32_t size = 0;        // bytes of data; for a form, its type included
  uint32_t formType = 0;    // forms ("RIFF", "LIST") only
  uint64_t dataOffset = 0;  // file offset of the data (of the form type, for a form)
};

enum class RiffSearch {
  Form,   // a "RIFF" chunk whose form type is chunk.formType
  Chunk,  // a chunk whose id is chunk.id
};

constexpr int32_t riffOk = 0;
constexpr int32_t riffChunkNotFound = -3001;
constexpr int32_t riffCannotSeek = -3002;

constexpr uint32_t fourCharacterCode(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// nullptr when the file cannot be opened for reading; a bare name is looked up as a data
// file (platform/data_files.h).
RiffFile* openRiffFile(const char* fileName);
// The `size` bytes at `bytes`, read as a file holding them would be; they must stay until the
// file is closed.
RiffFile* openRiffMemory(const uint8_t* bytes, size_t size);
void closeRiffFile(RiffFile* file);

// Searches from the current position, within `parent`'s data when a parent is given, else up
// to the end of the file. On success the position is at the chunk's data (after the form
// type, for a form) and `chunk` describes it. On failure the position is where the search
// stopped, chunk.size is 0 and chunk.dataOffset is that position, so that leaving the chunk
// stays there.
int32_t descendIntoChunk(RiffFile* file, RiffChunk& chunk, const RiffChunk* parent,
                         RiffSearch search);

// Copies up to `count` bytes from the current position and moves on by as many. Returns the
// bytes copied.
int32_t readRiff(RiffFile* file, void* destination, int32_t count);

// Moves to the end of the chunk and its pad byte, however much of it was read.
int32_t ascendFromChunk(RiffFile* file, const RiffChunk& chunk);
