#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "display/image.h"

// Windows bitmaps with a 40-byte information header, uncompressed and stored bottom-up.
// Every size in the header is outside data: the reader checks each row against the file's
// length before it reads, and allocates only what the target image can hold.

namespace {

constexpr size_t fileHeaderSize = 14;
constexpr size_t infoHeaderSize = 40;
constexpr size_t headersSize = fileHeaderSize + infoHeaderSize;
constexpr size_t paletteEntrySize = 4;
constexpr size_t paletteLimit = 256;
constexpr int64_t rowAlignmentBits = 32;
constexpr int64_t bitsPerByte = 8;
constexpr uint32_t opaque = 0xFF000000;
constexpr uint32_t uncompressed = 0;

// Field offsets inside the 54 header bytes.
constexpr size_t typeOffset = 0;
constexpr size_t dataOffsetOffset = 10;
constexpr size_t infoSizeOffset = 14;
constexpr size_t widthOffset = 18;
constexpr size_t heightOffset = 22;
constexpr size_t bitCountOffset = 28;
constexpr size_t compressionOffset = 30;
constexpr uint8_t typeFirst = 'B';
constexpr uint8_t typeSecond = 'M';

struct BmpHeader {
  uint32_t dataOffset = 0;
  uint32_t infoSize = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitCount = 0;
  uint32_t compression = 0;
};

using Palette = std::array<uint32_t, paletteLimit>;

uint32_t readLe16(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
}

uint32_t readLe32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

BmpHeader parseHeader(const uint8_t* bytes) {
  BmpHeader header;
  header.dataOffset = readLe32(bytes + dataOffsetOffset);
  header.infoSize = readLe32(bytes + infoSizeOffset);
  header.width = static_cast<int32_t>(readLe32(bytes + widthOffset));
  header.height = static_cast<int32_t>(readLe32(bytes + heightOffset));
  header.bitCount = static_cast<int32_t>(readLe16(bytes + bitCountOffset));
  header.compression = readLe32(bytes + compressionOffset);
  return header;
}

bool isIndexed(int32_t bitCount) {
  return bitCount == 1 || bitCount == 4 || bitCount == 8;
}

bool isSupportedBitCount(int32_t bitCount) {
  return isIndexed(bitCount) || bitCount == 24 || bitCount == 32;
}

// The result for a header this reader will not go past, or None to go on.
DisplayError checkHeader(const BmpHeader& header) {
  if (header.infoSize != infoHeaderSize) {
    return DisplayError::FileIoError;
  }
  // 15- and 16-bit, compressed and top-down bitmaps are formats the game never needs.
  if (!isSupportedBitCount(header.bitCount) || header.compression != uncompressed ||
      header.height < 0) {
    return DisplayError::IllegalFunctionCall;
  }
  if (header.width <= 0 || header.height == 0 || header.dataOffset < headersSize) {
    return DisplayError::FileIoError;
  }
  return DisplayError::None;
}

uint32_t opaqueColour(uint8_t red, uint8_t green, uint8_t blue) {
  return opaque | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

// Reads the palette that fills the gap between the headers and the pixel data, at most 256
// entries. Entries the file does not give stay opaque black.
bool readPalette(std::FILE* file, const BmpHeader& header, Palette& palette) {
  palette.fill(opaque);
  size_t entries =
      std::min<size_t>((header.dataOffset - headersSize) / paletteEntrySize, paletteLimit);
  std::array<uint8_t, paletteLimit * paletteEntrySize> bytes{};
  if (std::fread(bytes.data(), paletteEntrySize, entries, file) != entries) {
    return false;
  }
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* entry = bytes.data() + i * paletteEntrySize;
    palette[i] = opaqueColour(entry[2], entry[1], entry[0]);
  }
  return true;
}

// Converts the first `count` pixels of a stored row into 32-bit pixels.
void convertRow(const uint8_t* row, int32_t bitCount, const Palette& palette, int32_t count,
                uint32_t* target) {
  for (int32_t x = 0; x < count; ++x) {
    if (bitCount == 32) {
      target[x] = readLe32(row + size_t(x) * 4);
    } else if (bitCount == 24) {
      const uint8_t* pixel = row + size_t(x) * 3;
      target[x] = opaqueColour(pixel[2], pixel[1], pixel[0]);
    } else {
      // The leftmost pixel sits in the high bits of its byte.
      int64_t bit = int64_t(x) * bitCount;
      int32_t shift = static_cast<int32_t>(bitsPerByte - bitCount - bit % bitsPerByte);
      uint32_t mask = (1u << bitCount) - 1;
      target[x] = palette[(uint32_t{row[bit / bitsPerByte]} >> shift) & mask];
    }
  }
}

// The file's length in bytes, or -1 when the stream cannot tell.
int64_t streamLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) {
    return -1;
  }
  return std::ftell(file);
}

// Reads the rows bottom-up into the image's copied area; rows and row ends outside it are
// checked for presence but not read. Stops with FileIoError at the first row the file does
// not hold whole, keeping the rows already read.
DisplayError readRows(std::FILE* file, const BmpHeader& header, const Palette& palette,
                      Image& image) {
  int64_t length = streamLength(file);
  if (length < 0) {
    return DisplayError::FileIoError;
  }
  int64_t rowBytes = (int64_t(header.width) * header.bitCount + rowAlignmentBits - 1) /
                     rowAlignmentBits * (rowAlignmentBits / bitsPerByte);
  int32_t copyWidth = std::min(header.width, image.width);
  int32_t copyHeight = std::min(header.height, image.height);
  size_t copyBytes = size_t((int64_t(copyWidth) * header.bitCount + bitsPerByte - 1) / bitsPerByte);
  std::vector<uint8_t> row(copyBytes);
  int64_t rowStart = header.dataOffset;
  for (int32_t stored = 0; stored < header.height; ++stored) {
    if (rowStart > length || length - rowStart < rowBytes) {
      return DisplayError::FileIoError;
    }
    int32_t pictureRow = header.height - 1 - stored;
    if (pictureRow < copyHeight) {
      if (std::fseek(file, static_cast<long>(rowStart), SEEK_SET) != 0 ||
          std::fread(row.data(), 1, copyBytes, file) != copyBytes) {
        return DisplayError::FileIoError;
      }
      convertRow(row.data(), header.bitCount, palette, copyWidth, imageRow(image, pictureRow));
    }
    rowStart += rowBytes;
  }
  return DisplayError::None;
}

}  // namespace

DisplayError readBmp(std::FILE* file, Image& image) {
  if (!imageIsConsistent(image)) {
    return DisplayError::IllegalFunctionCall;
  }
  std::array<uint8_t, headersSize> bytes{};
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      bytes[typeOffset] != typeFirst || bytes[typeOffset + 1] != typeSecond) {
    return DisplayError::FileIoError;
  }
  BmpHeader header = parseHeader(bytes.data());
  DisplayError refusal = checkHeader(header);
  if (refusal != DisplayError::None) {
    return refusal;
  }
  Palette palette{};
  if (isIndexed(header.bitCount)) {
    if (!readPalette(file, header, palette)) {
      return DisplayError::FileIoError;
    }
  }
  return readRows(file, header, palette, image);
}
