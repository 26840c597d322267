// Writes the game's logo, tblogo.bmp: 400 x 96 pixels, 24 bits, the name "Tablo" in the
// VGA 8x16 letters enlarged and smoothed, gold with a dark outline and a drop shadow, beside
// a table-tennis bat and a flying ball. Everything outside the art is magenta, which the
// game's image copy skips. Edge pixels are blended with the playfield's dark green, the only
// colour the logo is ever shown on.
//
// Usage: make_logo OUTPUT.bmp

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "display/font.h"
#include "tools/bat_and_ball.h"
#include "tools/output_file.h"

namespace {

// ---- Canvas -----------------------------------------------------------------------------

constexpr int32_t logoWidth = 400;
constexpr int32_t logoHeight = 96;
// Every pixel is rendered from samples x samples points, for smooth edges.
constexpr int32_t samples = 4;
constexpr int32_t sampleWidth = logoWidth * samples;
constexpr int32_t sampleHeight = logoHeight * samples;

constexpr uint32_t transparent = 0xFF00FF;
// A blended edge pixel that came out as the mask colour would vanish; it moves off by one.
constexpr uint32_t nearTransparent = 0xFF00FE;
const Rgb playfield = playfieldGreen;

// Colours of the art.
const Rgb letterTop = rgb(0xFFF6A8);
const Rgb letterMiddle = rgb(0xFFD23F);
const Rgb letterBottom = rgb(0xFF8A00);
const Rgb letterOutline = rgb(0x1E0E00);
const Rgb letterRim = rgb(0xFFFFFF);
const Rgb shadowColour = rgb(0x050F05);
const Rgb trailColour = rgb(0xFFFFFF);

// One layer of samples: coverage and colour.
struct Layer {
  std::vector<uint8_t> covered = std::vector<uint8_t>(size_t(sampleWidth) * sampleHeight, 0);
  std::vector<Rgb> colour = std::vector<Rgb>(size_t(sampleWidth) * sampleHeight);

  void set(int32_t sx, int32_t sy, Rgb c) {
    if (sx >= 0 && sx < sampleWidth && sy >= 0 && sy < sampleHeight) {
      size_t i = size_t(sy) * sampleWidth + sx;
      covered[i] = 1;
      colour[i] = c;
    }
  }
};

// The centre of sample (sx, sy) in pixel coordinates.
float pixelX(int32_t sx) {
  return (float(sx) + 0.5f) / samples;
}
float pixelY(int32_t sy) {
  return (float(sy) + 0.5f) / samples;
}

// ---- Distances on the sample grid ---------------------------------------------------------

constexpr float unreached = 1e9f;
constexpr float diagonalStep = 1.41421356f;

// Distance in samples from every sample to the nearest covered one (two-pass chamfer).
std::vector<float> distanceToCovered(const std::vector<uint8_t>& covered) {
  std::vector<float> d(covered.size());
  for (size_t i = 0; i < covered.size(); ++i) {
    d[i] = covered[i] != 0 ? 0 : unreached;
  }
  auto at = [&](int32_t x, int32_t y) -> float& { return d[size_t(y) * sampleWidth + x]; };
  auto relax = [&](int32_t x, int32_t y, int32_t nx, int32_t ny, float step) {
    if (nx >= 0 && nx < sampleWidth && ny >= 0 && ny < sampleHeight) {
      at(x, y) = std::min(at(x, y), at(nx, ny) + step);
    }
  };
  for (int32_t y = 0; y < sampleHeight; ++y) {
    for (int32_t x = 0; x < sampleWidth; ++x) {
      relax(x, y, x - 1, y, 1);
      relax(x, y, x, y - 1, 1);
      relax(x, y, x - 1, y - 1, diagonalStep);
      relax(x, y, x + 1, y - 1, diagonalStep);
    }
  }
  for (int32_t y = sampleHeight - 1; y >= 0; --y) {
    for (int32_t x = sampleWidth - 1; x >= 0; --x) {
      relax(x, y, x + 1, y, 1);
      relax(x, y, x, y + 1, 1);
      relax(x, y, x + 1, y + 1, diagonalStep);
      relax(x, y, x - 1, y + 1, diagonalStep);
    }
  }
  return d;
}

// ---- The name ----------------------------------------------------------------------------

constexpr std::string_view logoName = "Tablo";
constexpr int32_t glyphWidth = 8;
constexpr int32_t glyphHeight = 16;
// The letters' ink lies in glyph rows 2 to 11.
constexpr int32_t firstInkRow = 2;
constexpr int32_t lastInkRow = 11;
constexpr float letterScaleX = 6.0f;  // pixels per glyph column
constexpr float letterScaleY = 7.0f;  // pixels per glyph row
constexpr float textLeft = 92.0f;
constexpr float textTop = 10.0f;
constexpr float inkThreshold = 0.38f;
constexpr float outlineWidth = 3.0f;  // pixels
constexpr float rimWidth = 1.0f;      // the light line just inside the outline, at the top
constexpr float shadowOffsetX = 4.0f;
constexpr float shadowOffsetY = 4.0f;

bool glyphBit(char c, int32_t column, int32_t row) {
  if (column < 0 || column >= glyphWidth || row < 0 || row >= glyphHeight) {
    return false;
  }
  uint8_t bits = font8x16[uint8_t(c) * glyphHeight + row];
  return ((bits >> (glyphWidth - 1 - column)) & 1) != 0;
}

// The glyph's pixels seen as samples of a smooth shape: interpolated between pixel centres
// and cut at one half, which rounds the blocky corners and straightens the diagonals.
bool letterInk(char c, float u, float v) {
  float fu = u - 0.5f;
  float fv = v - 0.5f;
  int32_t column = int32_t(std::floor(fu));
  int32_t row = int32_t(std::floor(fv));
  float tx = fu - float(column);
  float ty = fv - float(row);
  auto bit = [&](int32_t dc, int32_t dr) { return glyphBit(c, column + dc, row + dr) ? 1.0f : 0; };
  float top = bit(0, 0) * (1 - tx) + bit(1, 0) * tx;
  float bottom = bit(0, 1) * (1 - tx) + bit(1, 1) * tx;
  return top * (1 - ty) + bottom * ty >= inkThreshold;
}

bool nameInk(float x, float y) {
  float u = (x - textLeft) / letterScaleX;
  float v = (y - textTop) / letterScaleY + float(firstInkRow);
  int32_t letter = int32_t(std::floor(u / glyphWidth));
  if (u < 0 || letter >= int32_t(logoName.size())) {
    return false;
  }
  return letterInk(logoName[size_t(letter)], u - float(letter * glyphWidth), v);
}

float textBottom() {
  return textTop + float(lastInkRow + 1 - firstInkRow) * letterScaleY;
}

// Gold from pale at the top of the letters to orange at their foot.
Rgb letterFill(float y) {
  float t = std::clamp((y - textTop) / (textBottom() - textTop), 0.0f, 1.0f);
  return t < 0.5f ? mix(letterTop, letterMiddle, t * 2)
                  : mix(letterMiddle, letterBottom, t * 2 - 1);
}

struct NameLayers {
  Layer shadow;
  Layer outline;
  Layer letters;
};

NameLayers drawName() {
  NameLayers name;
  Layer ink;
  for (int32_t sy = 0; sy < sampleHeight; ++sy) {
    for (int32_t sx = 0; sx < sampleWidth; ++sx) {
      if (nameInk(pixelX(sx), pixelY(sy))) {
        ink.set(sx, sy, letterFill(pixelY(sy)));
      }
    }
  }
  std::vector<float> outside = distanceToCovered(ink.covered);
  std::vector<uint8_t> blank(ink.covered.size());
  for (size_t i = 0; i < blank.size(); ++i) {
    blank[i] = ink.covered[i] == 0;
  }
  std::vector<float> inside = distanceToCovered(blank);
  int32_t shadowX = int32_t(shadowOffsetX * samples);
  int32_t shadowY = int32_t(shadowOffsetY * samples);
  for (int32_t sy = 0; sy < sampleHeight; ++sy) {
    for (int32_t sx = 0; sx < sampleWidth; ++sx) {
      size_t i = size_t(sy) * sampleWidth + sx;
      if (outside[i] <= outlineWidth * samples) {
        name.outline.set(sx, sy, letterOutline);
        name.shadow.set(sx + shadowX, sy + shadowY, shadowColour);
      }
      if (ink.covered[i] == 0) {
        continue;
      }
      // A light rim where the letter's edge faces up, as if lit from above.
      bool edgeAbove = sy >= int32_t(rimWidth * samples) * 2 &&
                       ink.covered[i - size_t(rimWidth * samples) * 2 * sampleWidth] == 0;
      bool rim = inside[i] <= rimWidth * samples && edgeAbove;
      name.letters.set(sx, sy, rim ? mix(ink.colour[i], letterRim, 0.7f) : ink.colour[i]);
    }
  }
  return name;
}

// ---- The bat and the ball ----------------------------------------------------------------

const BatShape logoBat = {
    .bladeX = 45.0f,
    .bladeY = 37.0f,
    .bladeRadiusX = 30.0f,
    .bladeRadiusY = 33.0f,
    .bladeEdgeWidth = 2.5f,
    .handleStartX = 34.0f,
    .handleStartY = 62.0f,
    .handleEndX = 20.0f,
    .handleEndY = 87.0f,
    .handleHalfWidth = 6.5f,
};
const BallShape logoBall = {.x = 368.0f, .y = 26.0f, .radius = 13.0f};
constexpr float trailGap = 5.0f;  // between the ball and its trail
constexpr float trailLength = 34.0f;
constexpr float trailHalfWidth = 1.6f;
constexpr std::array<float, 3> trailRows = {-7.0f, 0.0f, 7.0f};  // relative to the ball
constexpr std::array<float, 3> trailShortening = {10.0f, 0.0f, 10.0f};

Layer drawBat() {
  Layer bat;
  for (int32_t sy = 0; sy < sampleHeight; ++sy) {
    for (int32_t sx = 0; sx < sampleWidth; ++sx) {
      if (std::optional<Rgb> colour = batColourAt(logoBat, pixelX(sx), pixelY(sy))) {
        bat.set(sx, sy, *colour);
      }
    }
  }
  return bat;
}

Layer drawBall() {
  Layer ball;
  for (int32_t sy = 0; sy < sampleHeight; ++sy) {
    for (int32_t sx = 0; sx < sampleWidth; ++sx) {
      float x = pixelX(sx);
      float y = pixelY(sy);
      for (size_t line = 0; line < trailRows.size(); ++line) {
        float along = 0;
        float startX = logoBall.x - logoBall.radius - trailGap;
        float endX = startX - trailLength + trailShortening[line];
        float rowY = logoBall.y + trailRows[line];
        if (segmentDistance(x, y, endX, rowY, startX, rowY, along) <= trailHalfWidth) {
          // The trail fades into the playfield towards its far end.
          ball.set(sx, sy, mix(playfield, trailColour, 0.25f + 0.6f * along));
        }
      }
      if (std::optional<Rgb> colour = ballColourAt(logoBall, x, y)) {
        ball.set(sx, sy, *colour);
      }
    }
  }
  return ball;
}

// ---- Composing and writing ----------------------------------------------------------------

// Layers from bottom to top; each covered sample hides those below it.
std::vector<uint32_t> compose(const std::vector<const Layer*>& layers) {
  std::vector<uint32_t> pixels(size_t(logoWidth) * logoHeight, transparent);
  for (int32_t y = 0; y < logoHeight; ++y) {
    for (int32_t x = 0; x < logoWidth; ++x) {
      Rgb sum;
      int32_t covered = 0;
      for (int32_t sy = y * samples; sy < (y + 1) * samples; ++sy) {
        for (int32_t sx = x * samples; sx < (x + 1) * samples; ++sx) {
          size_t i = size_t(sy) * sampleWidth + sx;
          Rgb c = playfield;
          bool any = false;
          for (const Layer* layer : layers) {
            if (layer->covered[i] != 0) {
              c = layer->colour[i];
              any = true;
            }
          }
          covered += any ? 1 : 0;
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
      }
      if (covered == 0) {
        continue;
      }
      constexpr float count = samples * samples;
      uint32_t value = uint32_t(std::lround(sum.r / count)) << 16 |
                       uint32_t(std::lround(sum.g / count)) << 8 |
                       uint32_t(std::lround(sum.b / count));
      pixels[size_t(y) * logoWidth + x] = value == transparent ? nearTransparent : value;
    }
  }
  return pixels;
}

void putLe(std::vector<uint8_t>& out, uint32_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) {
    out.push_back(uint8_t(value >> (8 * i)));
  }
}

// A 24-bit uncompressed bottom-up Windows bitmap.
std::vector<uint8_t> encodeBmp(const std::vector<uint32_t>& pixels) {
  constexpr uint32_t headersSize = 54;
  constexpr uint32_t infoSize = 40;
  constexpr uint32_t bitCount = 24;
  constexpr uint32_t pixelsPerMetre = 2835;  // 72 dots per inch
  uint32_t rowBytes = (logoWidth * 3 + 3) / 4 * 4;
  uint32_t dataSize = rowBytes * logoHeight;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  putLe(out, headersSize + dataSize, 4);
  putLe(out, 0, 4);
  putLe(out, headersSize, 4);
  putLe(out, infoSize, 4);
  putLe(out, logoWidth, 4);
  putLe(out, logoHeight, 4);
  putLe(out, 1, 2);
  putLe(out, bitCount, 2);
  putLe(out, 0, 4);
  putLe(out, dataSize, 4);
  putLe(out, pixelsPerMetre, 4);
  putLe(out, pixelsPerMetre, 4);
  putLe(out, 0, 4);
  putLe(out, 0, 4);
  for (int32_t y = logoHeight - 1; y >= 0; --y) {
    for (int32_t x = 0; x < logoWidth; ++x) {
      putLe(out, pixels[size_t(y) * logoWidth + x], 3);
    }
    out.resize(out.size() + rowBytes - logoWidth * 3, 0);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", argv[0]);
    return 2;
  }
  NameLayers name = drawName();
  Layer bat = drawBat();
  Layer ball = drawBall();
  std::vector<uint8_t> file =
      encodeBmp(compose({&name.shadow, &bat, &name.outline, &name.letters, &ball}));
  if (!writeWholeFile(argv[1], file)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
