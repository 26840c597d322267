#include "tools/bat_and_ball.h"

#include <algorithm>
#include <cmath>

namespace {

const Rgb bladeColour = rgb(0xD62828);
const Rgb bladeHighlight = rgb(0xFF6B5B);
const Rgb bladeEdge = rgb(0x4A0A0A);
const Rgb handleColour = rgb(0xD9A066);
const Rgb handleDark = rgb(0x8A5A2B);
const Rgb ballColour = rgb(0xFFFFFF);
const Rgb ballShade = rgb(0xC9D3C9);

// Where the highlights sit, as parts of the radii towards the upper left.
constexpr float bladeLightX = 0.35f;
constexpr float bladeLightY = 0.4f;
constexpr float bladeLightReach = 0.9f;
constexpr float ballLight = 0.35f;
constexpr float ballShadeReach = 1.3f;

float square(float v) {
  return v * v;
}

}  // namespace

Rgb mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float segmentDistance(float x, float y, float ax, float ay, float bx, float by, float& along) {
  float dx = bx - ax;
  float dy = by - ay;
  along = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(x - (ax + along * dx), y - (ay + along * dy));
}

std::optional<Rgb> batColourAt(const BatShape& bat, float x, float y) {
  std::optional<Rgb> colour;
  float along = 0;
  float handle = segmentDistance(x, y, bat.handleStartX, bat.handleStartY, bat.handleEndX,
                                 bat.handleEndY, along);
  if (handle <= bat.handleHalfWidth) {
    // Rounded wood: light in the middle of the handle, darker to its sides.
    colour = mix(handleColour, handleDark, square(handle / bat.handleHalfWidth));
  }
  float ellipse = std::sqrt(square((x - bat.bladeX) / bat.bladeRadiusX) +
                            square((y - bat.bladeY) / bat.bladeRadiusY));
  if (ellipse > 1) {
    return colour;
  }
  float fromEdge = (1 - ellipse) * std::min(bat.bladeRadiusX, bat.bladeRadiusY);
  if (fromEdge < bat.bladeEdgeWidth) {
    return bladeEdge;
  }
  // A soft highlight towards the upper left of the rubber.
  float light = std::hypot(x - (bat.bladeX - bat.bladeRadiusX * bladeLightX),
                           y - (bat.bladeY - bat.bladeRadiusY * bladeLightY));
  float glow = std::clamp(1 - light / (bat.bladeRadiusX * bladeLightReach), 0.0f, 1.0f);
  return mix(bladeColour, bladeHighlight, glow);
}

std::optional<Rgb> ballColourAt(const BallShape& ball, float x, float y) {
  if (std::hypot(x - ball.x, y - ball.y) > ball.radius) {
    return std::nullopt;
  }
  float light =
      std::hypot(x - (ball.x - ball.radius * ballLight), y - (ball.y - ball.radius * ballLight));
  return mix(ballColour, ballShade, std::clamp(light / (ball.radius * ballShadeReach), 0.0f, 1.0f));
}
