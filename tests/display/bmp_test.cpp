#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "display/image.h"
#include "tests/display/drawing_screen.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* imageMagick = "/usr/bin/convert";
constexpr uint32_t opaque = 0xFF000000;

struct ImageDeleter {
  void operator()(Image* image) const { destroyImage(image); }
};
using ImageHandle = std::unique_ptr<Image, ImageDeleter>;

using Bytes = std::vector<uint8_t>;

void putLe16(Bytes& bytes, size_t at, uint32_t value) {
  bytes[at] = value & 0xFF;
  bytes[at + 1] = (value >> 8) & 0xFF;
}

void putLe32(Bytes& bytes, size_t at, uint32_t value) {
  putLe16(bytes, at, value & 0xFFFF);
  putLe16(bytes, at + 2, value >> 16);
}

uint32_t getLe32(const Bytes& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

// The header fields a hand-made bitmap is built from.
struct BmpFields {
  int32_t width = 2;
  int32_t height = 2;
  int32_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t infoSize = 40;
  uint32_t paletteEntries = 0;
  int64_t dataOffset = -1;  // -1: right after the palette
};

// A bitmap file: headers, `paletteEntries` entries of colours i, then `pixelData` as given.
Bytes makeBmp(const BmpFields& f, const Bytes& pixelData) {
  uint32_t offset = f.dataOffset >= 0 ? uint32_t(f.dataOffset) : 54 + 4 * f.paletteEntries;
  Bytes bytes(54);
  bytes[0] = 'B';
  bytes[1] = 'M';
  putLe32(bytes, 2, uint32_t(54 + 4 * f.paletteEntries + pixelData.size()));
  putLe32(bytes, 10, offset);
  putLe32(bytes, 14, f.infoSize);
  putLe32(bytes, 18, uint32_t(f.width));
  putLe32(bytes, 22, uint32_t(f.height));
  putLe16(bytes, 26, 1);
  putLe16(bytes, 28, uint32_t(f.bitCount));
  putLe32(bytes, 30, f.compression);
  for (uint32_t i = 0; i < f.paletteEntries; ++i) {
    // Blue, green, red, reserved: entry i is the colour 0x0i0i0i + 0x010203.
    uint8_t v = static_cast<uint8_t>(i);
    bytes.insert(bytes.end(), {uint8_t(v + 3), uint8_t(v + 2), uint8_t(v + 1), 0});
  }
  bytes.insert(bytes.end(), pixelData.begin(), pixelData.end());
  return bytes;
}

uint32_t paletteColour(uint32_t i) {
  uint8_t v = static_cast<uint8_t>(i);
  return opaque | uint32_t(uint8_t(v + 1)) << 16 | uint32_t(uint8_t(v + 2)) << 8 | uint8_t(v + 3);
}

// A picture the test knows pixel by pixel: colour(x, y) as 0xAARRGGBB.
using Picture = std::function<uint32_t(int32_t x, int32_t y)>;

class BmpTest : public DrawingScreenTest {
 protected:
  void SetUp() override {
    DrawingScreenTest::SetUp();
    // Parameterised test names hold a '/', which must not become a subdirectory.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    directory = fs::temp_directory_path() / ("bmp_test_" + std::to_string(getpid()) + "_" + name);
    fs::create_directories(directory);
  }

  void TearDown() override { fs::remove_all(directory); }

  std::string path(const std::string& name) { return (directory / name).string(); }

  void writeBytes(const std::string& name, const Bytes& bytes) {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  Bytes readBytes(const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Writes the picture as a PAM file (with its alpha) for ImageMagick to read.
  void writePam(const std::string& name, int32_t width, int32_t height, const Picture& picture) {
    std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " +
                         std::to_string(height) +
                         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    Bytes bytes(header.begin(), header.end());
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        uint32_t p = picture(x, y);
        bytes.insert(bytes.end(),
                     {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
      }
    }
    writeBytes(name, bytes);
  }

  // Converts `source` to an uncompressed BMP3 file with ImageMagick.
  void convert(const std::string& source, const std::string& options, const std::string& target) {
    std::string command = std::string(imageMagick) + " " + path(source) + " " + options +
                          " -compress none BMP3:" + path(target);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  ImageHandle newImage(int32_t width, int32_t height) {
    return ImageHandle(createImage(width, height));
  }

  DisplayError load(const std::string& name, Image* image) {
    return loadBmp(path(name).c_str(), image);
  }

  fs::path directory;
};

// Every pixel of the image: inside width x height it is `picture`, outside still new.
void expectImage(const Image& image, int32_t width, int32_t height, const Picture& picture) {
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      uint32_t expected = x < width && y < height ? picture(x, y) : newImageFill;
      ASSERT_EQ(imageRow(image, y)[x], expected) << "pixel " << x << "," << y;
    }
  }
}

void expectUntouched(const Image& image) {
  EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(),
                          [](uint32_t p) { return p == newImageFill; }));
}

// ---- Bitmaps written by ImageMagick ----------------------------------------------------

constexpr int32_t pictureWidth = 13;  // odd, so every depth pads its rows
constexpr int32_t pictureHeight = 5;

struct DepthCase {
  const char* name;
  int32_t colours;      // distinct colours in the picture
  const char* options;  // ImageMagick options choosing the depth
  int32_t bitCount;     // what the file must then hold
  bool alpha;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const DepthCase& c, std::ostream* out) {
  *out << c.name;
}

// A picture of `colours` distinct colours, all different in red, green and blue.
Picture colourPicture(int32_t colours, bool alpha) {
  return [colours, alpha](int32_t x, int32_t y) {
    uint32_t i = uint32_t(x * 7 + y * 3) % uint32_t(colours);
    uint32_t rgb = (0x0B1F37 * (i + 1)) & 0xFFFFFF;
    uint32_t top = alpha ? (0x30 + 0x11 * uint32_t(x + y)) & 0xFF : 0xFF;
    return top << 24 | rgb;
  };
}

class BmpDepthTest : public BmpTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(BmpDepthTest, LoadsPixelExactAtEverySize) {
  const DepthCase& c = GetParam();
  Picture picture = colourPicture(c.colours, c.alpha);
  writePam("picture.pam", pictureWidth, pictureHeight, picture);
  convert("picture.pam", c.options, "picture.bmp");
  Bytes file = readBytes("picture.bmp");
  ASSERT_GE(file.size(), 54u);
  ASSERT_EQ(file[28], c.bitCount) << "ImageMagick wrote another depth";
  ASSERT_EQ(getLe32(file, 30), 0u) << "ImageMagick compressed the file";

  ImageHandle same = newImage(pictureWidth, pictureHeight);
  EXPECT_EQ(load("picture.bmp", same.get()), DisplayError::None);
  expectImage(*same, pictureWidth, pictureHeight, picture);

  // A smaller image takes the picture's top-left part.
  ImageHandle smaller = newImage(7, 3);
  EXPECT_EQ(load("picture.bmp", smaller.get()), DisplayError::None);
  expectImage(*smaller, 7, 3, picture);

  // A larger image keeps its fill outside the picture.
  ImageHandle larger = newImage(21, 8);
  EXPECT_EQ(load("picture.bmp", larger.get()), DisplayError::None);
  expectImage(*larger, pictureWidth, pictureHeight, picture);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, BmpDepthTest,
    ::testing::Values(DepthCase{"OneBit", 2, "-alpha off -type palette", 1, false},
                      DepthCase{"FourBit", 12, "-alpha off -type palette", 4, false},
                      DepthCase{"EightBit", 40, "-alpha off -type palette", 8, false},
                      DepthCase{"TwentyFourBit", 65, "-alpha off -type truecolor", 24, false},
                      DepthCase{"ThirtyTwoBit", 65, "-define bmp3:alpha=true", 32, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BmpTest, LargerPictureFillsTheLogoWithItsTopLeftPart) {
  Picture picture = colourPicture(65, false);
  writePam("wide.pam", 450, 100, picture);
  convert("wide.pam", "-alpha off -type truecolor", "wide.bmp");
  ImageHandle logo = newImage(400, 96);
  EXPECT_EQ(load("wide.bmp", logo.get()), DisplayError::None);
  expectImage(*logo, 400, 96, picture);
}

TEST_F(BmpTest, TruncatedFileKeepsTheRowsReadSoFar) {
  Picture picture = colourPicture(65, false);
  writePam("picture.pam", pictureWidth, pictureHeight, picture);
  convert("picture.pam", "-alpha off -type truecolor", "picture.bmp");
  Bytes file = readBytes("picture.bmp");
  constexpr size_t rowBytes = 40;  // 13 pixels of 3 bytes, padded to 4
  uint32_t dataOffset = getLe32(file, 10);

  struct Cut {
    size_t length;
    int32_t rowsKept;  // from the bottom of the picture
  };
  const Cut cuts[] = {
      {dataOffset + 2 * rowBytes + 10, 2},  // in the third stored row
      {dataOffset + 5 * rowBytes - 1, 4},   // one byte short: the top row is incomplete
      {dataOffset, 0},                      // headers only
  };
  for (const Cut& cut : cuts) {
    writeBytes("cut.bmp", Bytes(file.begin(), file.begin() + long(cut.length)));
    ImageHandle image = newImage(pictureWidth, pictureHeight);
    EXPECT_EQ(load("cut.bmp", image.get()), DisplayError::FileIoError) << cut.length;
    int32_t firstKept = pictureHeight - cut.rowsKept;
    for (int32_t y = 0; y < pictureHeight; ++y) {
      for (int32_t x = 0; x < pictureWidth; ++x) {
        uint32_t expected = y >= firstKept ? picture(x, y) : newImageFill;
        ASSERT_EQ(imageRow(*image, y)[x], expected)
            << "cut " << cut.length << " pixel " << x << "," << y;
      }
    }
  }
}

// ---- Missing files and bad headers -----------------------------------------------------

TEST_F(BmpTest, MissingFileLeavesTheImageAndTheScreenAlone) {
  ImageHandle logo = newImage(400, 96);
  EXPECT_EQ(load("tblogo.bmp", logo.get()), DisplayError::FileNotFound);
  expectUntouched(*logo);
  EXPECT_EQ(putImage(120, 20, logo.get()), DisplayError::None);
  EXPECT_TRUE(paintedPixels().empty());
  EXPECT_TRUE(dirtyRows().empty());
  EXPECT_EQ(loadBmp(nullptr, logo.get()), DisplayError::FileNotFound);
}

TEST_F(BmpTest, RefusedWithoutAScreenOrAnImage) {
  writeBytes("small.bmp", makeBmp({}, Bytes(16, 0x80)));
  EXPECT_EQ(load("small.bmp", nullptr), DisplayError::IllegalFunctionCall);
  ImageHandle image = newImage(2, 2);
  Image shortStore = *image;
  shortStore.pixels.resize(1);
  EXPECT_EQ(load("small.bmp", &shortStore), DisplayError::IllegalFunctionCall);
  closeScreen();
  EXPECT_EQ(load("small.bmp", image.get()), DisplayError::IllegalFunctionCall);
  expectUntouched(*image);
}

struct HeaderCase {
  const char* name;
  std::function<Bytes()> file;
  DisplayError expected;
};

void PrintTo(const HeaderCase& c, std::ostream* out) {
  *out << c.name;
}

class BmpHeaderTest : public BmpTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(BmpHeaderTest, IsAnsweredWithItsCodeAndLeavesTheImage) {
  const HeaderCase& c = GetParam();
  writeBytes("case.bmp", c.file());
  ImageHandle image = newImage(4, 4);
  EXPECT_EQ(load("case.bmp", image.get()), c.expected);
  expectUntouched(*image);
}

// 2 x 2 pixels of 24 bits: rows of 6 bytes padded to 8.
const Bytes twoByTwoPixels(16, 0x80);

BmpFields with(std::function<void(BmpFields&)> change) {
  BmpFields fields;
  change(fields);
  return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BmpHeaderTest,
    ::testing::Values(
        HeaderCase{"EmptyFile", [] { return Bytes{}; }, DisplayError::FileIoError},
        HeaderCase{"ShortHeader",
                   [] {
                     Bytes b = makeBmp({}, twoByTwoPixels);
                     b.resize(53);
                     return b;
                   },
                   DisplayError::FileIoError},
        HeaderCase{"NotBM",
                   [] {
                     Bytes b = makeBmp({}, twoByTwoPixels);
                     b[1] = 'A';
                     return b;
                   },
                   DisplayError::FileIoError},
        HeaderCase{"CoreHeader",
                   [] { return makeBmp(with([](auto& f) { f.infoSize = 12; }), twoByTwoPixels); },
                   DisplayError::FileIoError},
        HeaderCase{"VersionFiveHeader",
                   [] { return makeBmp(with([](auto& f) { f.infoSize = 124; }), twoByTwoPixels); },
                   DisplayError::FileIoError},
        HeaderCase{"SixteenBit",
                   [] { return makeBmp(with([](auto& f) { f.bitCount = 16; }), twoByTwoPixels); },
                   DisplayError::IllegalFunctionCall},
        HeaderCase{"FifteenBit",
                   [] { return makeBmp(with([](auto& f) { f.bitCount = 15; }), twoByTwoPixels); },
                   DisplayError::IllegalFunctionCall},
        HeaderCase{"TwoBit",
                   [] { return makeBmp(with([](auto& f) { f.bitCount = 2; }), twoByTwoPixels); },
                   DisplayError::IllegalFunctionCall},
        HeaderCase{"ZeroBit",
                   [] { return makeBmp(with([](auto& f) { f.bitCount = 0; }), twoByTwoPixels); },
                   DisplayError::IllegalFunctionCall},
        HeaderCase{"RunLengthCompressed",
                   [] {
                     return makeBmp(with([](auto& f) {
                                      f.bitCount = 8;
                                      f.compression = 1;
                                      f.paletteEntries = 2;
                                    }),
                                    twoByTwoPixels);
                   },
                   DisplayError::IllegalFunctionCall},
        HeaderCase{"ColourMasks",
                   [] {
                     return makeBmp(with([](auto& f) {
                                      f.bitCount = 32;
                                      f.compression = 3;
                                    }),
                                    Bytes(16, 0));
                   },
                   DisplayError::IllegalFunctionCall},
        HeaderCase{"TopDown",
                   [] { return makeBmp(with([](auto& f) { f.height = -2; }), twoByTwoPixels); },
                   DisplayError::IllegalFunctionCall},
        HeaderCase{"ZeroWidth",
                   [] { return makeBmp(with([](auto& f) { f.width = 0; }), twoByTwoPixels); },
                   DisplayError::FileIoError},
        HeaderCase{"NegativeWidth",
                   [] { return makeBmp(with([](auto& f) { f.width = -2; }), twoByTwoPixels); },
                   DisplayError::FileIoError},
        HeaderCase{"ZeroHeight",
                   [] { return makeBmp(with([](auto& f) { f.height = 0; }), twoByTwoPixels); },
                   DisplayError::FileIoError},
        HeaderCase{"DataInsideTheHeader",
                   [] { return makeBmp(with([](auto& f) { f.dataOffset = 20; }), twoByTwoPixels); },
                   DisplayError::FileIoError},
        HeaderCase{"DataPastTheEnd",
                   [] {
                     return makeBmp(with([](auto& f) { f.dataOffset = 0xFFFFFFF0; }),
                                    twoByTwoPixels);
                   },
                   DisplayError::FileIoError},
        HeaderCase{"PalettePastTheEnd",
                   [] {
                     return makeBmp(with([](auto& f) {
                                      f.bitCount = 8;
                                      f.dataOffset = 54 + 4 * 200;
                                    }),
                                    Bytes(8, 0));
                   },
                   DisplayError::FileIoError},
        HeaderCase{"HugeSizeInATinyFile",
                   [] {
                     return makeBmp(with([](auto& f) {
                                      f.width = 0x7FFFFFFF;
                                      f.height = 0x7FFFFFFF;
                                      f.bitCount = 32;
                                    }),
                                    Bytes(64, 0));
                   },
                   DisplayError::FileIoError},
        HeaderCase{"HugeHeightOfOnePixelRows",
                   [] {
                     return makeBmp(with([](auto& f) {
                                      f.width = 1;
                                      f.height = 0x7FFFFFFF;
                                      f.bitCount = 1;
                                      f.paletteEntries = 2;
                                    }),
                                    Bytes(64, 0));
                   },
                   DisplayError::FileIoError}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Palettes ---------------------------------------------------------------------------

TEST_F(BmpTest, IndexPastThePaletteGivesOpaqueBlack) {
  // One row of 8 bits: indices 1 and 200 with a palette of 2 entries.
  BmpFields fields = with([](auto& f) {
    f.width = 2;
    f.height = 1;
    f.bitCount = 8;
    f.paletteEntries = 2;
  });
  writeBytes("short_palette.bmp", makeBmp(fields, {1, 200, 0, 0}));
  ImageHandle image = newImage(2, 1);
  EXPECT_EQ(load("short_palette.bmp", image.get()), DisplayError::None);
  EXPECT_EQ(imageRow(*image, 0)[0], paletteColour(1));
  EXPECT_EQ(imageRow(*image, 0)[1], opaque);
}

TEST_F(BmpTest, PaletteLongerThanTwoHundredFiftySixUsesItsFirstEntries) {
  BmpFields fields = with([](auto& f) {
    f.width = 3;
    f.height = 1;
    f.bitCount = 8;
    f.paletteEntries = 300;
  });
  writeBytes("long_palette.bmp", makeBmp(fields, {0, 255, 7, 0}));
  ImageHandle image = newImage(3, 1);
  EXPECT_EQ(load("long_palette.bmp", image.get()), DisplayError::None);
  EXPECT_EQ(imageRow(*image, 0)[0], paletteColour(0));
  EXPECT_EQ(imageRow(*image, 0)[1], paletteColour(255));
  EXPECT_EQ(imageRow(*image, 0)[2], paletteColour(7));
}

TEST_F(BmpTest, PixelDataMayStartAfterAGap) {
  // 24 bits, one pixel, with 6 unused bytes between the headers and the data.
  BmpFields fields = with([](auto& f) {
    f.width = 1;
    f.height = 1;
    f.dataOffset = 60;
  });
  writeBytes("gap.bmp", makeBmp(fields, {9, 9, 9, 9, 9, 9, 0x30, 0x20, 0x10, 0}));
  ImageHandle image = newImage(1, 1);
  EXPECT_EQ(load("gap.bmp", image.get()), DisplayError::None);
  EXPECT_EQ(imageRow(*image, 0)[0], 0xFF102030u);
}

// The logo the build makes for the run folder: 400 x 96 with a transparent background.
TEST_F(BmpTest, GeneratedLogoLoadsWithTransparentCornersAndVisibleArt) {
  ImageHandle logo = newImage(400, 96);
  ASSERT_EQ(loadBmp(TABLO_LOGO_FILE, logo.get()), DisplayError::None);
  auto masked = [&](int32_t x, int32_t y) {
    return (imageRow(*logo, y)[x] & 0xFFFFFF) == maskColour;
  };
  EXPECT_TRUE(masked(0, 0) && masked(399, 0) && masked(0, 95) && masked(399, 95));
  size_t visible = std::count_if(logo->pixels.begin(), logo->pixels.end(),
                                 [](uint32_t p) { return (p & 0xFFFFFF) != maskColour; });
  EXPECT_GT(visible, size_t(400 * 96 / 10));
  EXPECT_LT(visible, size_t(400 * 96 * 9 / 10));
  EXPECT_EQ(putImage(120, 20, logo.get()), DisplayError::None);
  for (const auto& [x, y] : paintedPixels()) {
    ASSERT_TRUE(x >= 120 && x < 520 && y >= 20 && y < 116) << x << "," << y;
  }
}

}  // namespace
