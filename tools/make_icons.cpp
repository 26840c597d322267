// Draws the programs' icon: the logo's bat and ball on a rounded square of the playfield's
// green. Written as PNG files for the desktop (the usual hicolor sizes), as a scalable SVG
// drawing of the same shapes, and as a C++ table of pixels that the window shows as its icon.
//
// Usage: make_icons png FOLDER        writes FOLDER/tablo-SIZE.png for every desktop size
//        make_icons svg FILE.svg      writes the scalable icon
//        make_icons source FILE.cpp   writes the window icon's pixel table
//        make_icons web FOLDER        writes the page's icons: the sizes an installed web
//                                     app asks for as PNG files, and the scalable one
//        make_icons ico FILE.ico      writes the Windows programs' icon: the sizes Windows
//                                     shows, each a PNG image in the icon file

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/window_icon.h"
#include "tools/bat_and_ball.h"
#include "tools/output_file.h"
#include "tools/png_file.h"

namespace {

constexpr std::array<int32_t, 8> desktopSizes = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr std::array<int32_t, 2> webAppSizes = {192, 512};
constexpr std::array<int32_t, 6> windowsSizes = {16, 24, 32, 48, 64, 256};
// Every pixel is rendered from samples x samples points, for smooth edges at every size.
constexpr int32_t samples = 8;

// The picture is drawn on a square of `design` units, whatever its size in pixels.
constexpr float design = 64.0f;
constexpr float backgroundInset = 1.0f;
constexpr float backgroundCorner = 12.0f;
const Rgb backgroundRim = rgb(0x0A1E0A);
constexpr float backgroundRimWidth = 1.5f;

const BatShape iconBat = {
    .bladeX = 26.0f,
    .bladeY = 25.0f,
    .bladeRadiusX = 17.0f,
    .bladeRadiusY = 18.7f,
    .bladeEdgeWidth = 1.6f,
    .handleStartX = 19.5f,
    .handleStartY = 40.0f,
    .handleEndX = 12.0f,
    .handleEndY = 54.0f,
    .handleHalfWidth = 4.2f,
};
const BallShape iconBall = {.x = 47.0f, .y = 46.0f, .radius = 7.5f};

// Distance outside the rounded square (negative inside).
float outsideBackground(float x, float y) {
  float half = design / 2 - backgroundInset;
  float qx = std::abs(x - design / 2) - (half - backgroundCorner);
  float qy = std::abs(y - design / 2) - (half - backgroundCorner);
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - backgroundCorner;
}

std::optional<Rgb> iconColourAt(float x, float y) {
  float outside = outsideBackground(x, y);
  if (outside > 0) {
    return std::nullopt;
  }
  if (std::optional<Rgb> ball = ballColourAt(iconBall, x, y)) {
    return ball;
  }
  if (std::optional<Rgb> bat = batColourAt(iconBat, x, y)) {
    return bat;
  }
  return outside > -backgroundRimWidth ? backgroundRim : playfieldGreen;
}

// size x size pixels 0xAARRGGBB; the alpha is the part of the pixel the picture covers.
std::vector<uint32_t> drawIcon(int32_t size) {
  std::vector<uint32_t> pixels(size_t(size) * size_t(size), 0);
  float unitsPerSample = design / float(size * samples);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      Rgb sum;
      int32_t covered = 0;
      for (int32_t sy = 0; sy < samples; ++sy) {
        for (int32_t sx = 0; sx < samples; ++sx) {
          float ux = (float(x * samples + sx) + 0.5f) * unitsPerSample;
          float uy = (float(y * samples + sy) + 0.5f) * unitsPerSample;
          if (std::optional<Rgb> c = iconColourAt(ux, uy)) {
            sum = {sum.r + c->r, sum.g + c->g, sum.b + c->b};
            ++covered;
          }
        }
      }
      if (covered == 0) {
        continue;
      }
      float n = float(covered);
      uint32_t alpha = uint32_t(std::lround(255.0f * n / float(samples * samples)));
      pixels[size_t(y) * size_t(size) + size_t(x)] =
          alpha << 24 | uint32_t(std::lround(sum.r / n)) << 16 |
          uint32_t(std::lround(sum.g / n)) << 8 | uint32_t(std::lround(sum.b / n));
    }
  }
  return pixels;
}

template <size_t count>
bool writePngs(const std::string& folder, const std::array<int32_t, count>& sizes) {
  for (int32_t size : sizes) {
    std::string path = folder + "/tablo-" + std::to_string(size) + ".png";
    std::vector<uint8_t> file = encodePng(size, size, drawIcon(size));
    if (file.empty() || !writeWholeFile(path, file)) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

// The rounded square as SVG: the rim colour filling it, and the green inset by the rim's
// width (a rounded square shrunk by w keeps its shape with its corner radius less w).
std::string backgroundSvg() {
  auto square = [](float inset, float corner, Rgb colour) {
    std::string at = svgNumber(inset);
    std::string side = svgNumber(design - 2 * inset);
    return "<rect x=\"" + at + "\" y=\"" + at + "\" width=\"" + side + "\" height=\"" + side +
           "\" rx=\"" + svgNumber(corner) + "\" fill=\"" + svgColour(colour) + "\"/>\n";
  };
  return square(backgroundInset, backgroundCorner, backgroundRim) +
         square(backgroundInset + backgroundRimWidth, backgroundCorner - backgroundRimWidth,
                playfieldGreen);
}

bool writeSvg(const std::string& path) {
  std::string units = svgNumber(design);
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      units + "\" height=\"" + units + "\" viewBox=\"0 0 " + units + " " + units + "\">\n" +
      backgroundSvg() + batSvg(iconBat, "bat") + ballSvg(iconBall, "ball") + "</svg>\n";
  if (!writeWholeFile(path, text.data(), text.size())) {
    std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool writeSource(const std::string& path) {
  std::vector<uint32_t> pixels = drawIcon(windowIconSize);
  std::string text =
      "// Drawn by tools/make_icons at build time.\n\n"
      "#include \"platform/desktop/window_icon.h\"\n\n"
      "const uint32_t windowIconPixels[windowIconSize * windowIconSize] = {\n";
  std::array<char, 16> value{};
  for (size_t i = 0; i < pixels.size(); ++i) {
    std::snprintf(value.data(), value.size(), "0x%08X,", pixels[i]);
    text += (i % 8 == 0 ? "    " : " ") + std::string(value.data());
    text += i % 8 == 7 ? "\n" : "";
  }
  text += "};\n";
  if (!writeWholeFile(path, text.data(), text.size())) {
    std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

void putLittleEndian(std::vector<uint8_t>& out, uint32_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) {
    out.push_back(uint8_t(value >> (8 * i)));
  }
}

// An icon file: its header, a directory entry per image, then the images, each a PNG file.
bool writeIco(const std::string& path) {
  constexpr uint32_t headerBytes = 6;
  constexpr uint32_t entryBytes = 16;
  constexpr uint32_t iconType = 1;
  constexpr uint32_t bitsPerPixel = 32;
  std::vector<std::vector<uint8_t>> images;
  for (int32_t size : windowsSizes) {
    images.push_back(encodePng(size, size, drawIcon(size)));
    if (images.back().empty()) {
      std::fprintf(stderr, "make_icons: cannot encode the %d pixel icon\n", size);
      return false;
    }
  }
  std::vector<uint8_t> file;
  putLittleEndian(file, 0, 2);
  putLittleEndian(file, iconType, 2);
  putLittleEndian(file, uint32_t(images.size()), 2);
  uint32_t offset = headerBytes + entryBytes * uint32_t(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const auto side = uint32_t(windowsSizes[i] % 256);              // 0 stands for 256
    file.insert(file.end(), {uint8_t(side), uint8_t(side), 0, 0});  // no palette, reserved
    putLittleEndian(file, 1, 2);                                    // planes
    putLittleEndian(file, bitsPerPixel, 2);
    putLittleEndian(file, uint32_t(images[i].size()), 4);
    putLittleEndian(file, offset, 4);
    offset += uint32_t(images[i].size());
  }
  for (const std::vector<uint8_t>& image : images) {
    file.insert(file.end(), image.begin(), image.end());
  }
  if (!writeWholeFile(path, file)) {
    std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode == "png") {
    return writePngs(argv[2], desktopSizes) ? 0 : 1;
  }
  if (mode == "web") {
    std::string folder = argv[2];
    return writePngs(folder, webAppSizes) && writeSvg(folder + "/tablo.svg") ? 0 : 1;
  }
  if (mode == "svg") {
    return writeSvg(argv[2]) ? 0 : 1;
  }
  if (mode == "source") {
    return writeSource(argv[2]) ? 0 : 1;
  }
  if (mode == "ico") {
    return writeIco(argv[2]) ? 0 : 1;
  }
  std::fprintf(
      stderr,
      "usage: make_icons png FOLDER | make_icons svg FILE.svg | make_icons source FILE.cpp |"
      " make_icons web FOLDER | make_icons ico FILE.ico\n");
  return 2;
}
