#include "tools/bat_and_ball.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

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

namespace {

std::string stop(float offset, Rgb colour) {
  return "<stop offset=\"" + svgNumber(offset) + "\" stop-color=\"" + svgColour(colour) + "\"/>";
}

// A radial gradient from `inner` at (x, y) to `outer` at `radius`, as the colour functions
// mix them: linearly in the distance.
std::string radialGradient(const std::string& id, float x, float y, float radius, Rgb inner,
                           Rgb outer) {
  return "<radialGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" cx=\"" + svgNumber(x) +
         "\" cy=\"" + svgNumber(y) + "\" r=\"" + svgNumber(radius) + "\">" + stop(0, inner) +
         stop(1, outer) + "</radialGradient>\n";
}

// Across the handle: dark at its sides, light in the middle, the mix growing with the square
// of the distance from the middle.
std::string handleGradient(const BatShape& bat, const std::string& id) {
  float dx = bat.handleEndX - bat.handleStartX;
  float dy = bat.handleEndY - bat.handleStartY;
  float length = std::hypot(dx, dy);
  float acrossX = -dy / length * bat.handleHalfWidth;
  float acrossY = dx / length * bat.handleHalfWidth;
  float middleX = (bat.handleStartX + bat.handleEndX) / 2;
  float middleY = (bat.handleStartY + bat.handleEndY) / 2;
  std::string stops;
  constexpr int32_t steps = 8;
  for (int32_t i = 0; i <= steps; ++i) {
    float offset = float(i) / steps;
    stops += stop(offset, mix(handleColour, handleDark, square(2 * offset - 1)));
  }
  return "<linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"" +
         svgNumber(middleX - acrossX) + "\" y1=\"" + svgNumber(middleY - acrossY) + "\" x2=\"" +
         svgNumber(middleX + acrossX) + "\" y2=\"" + svgNumber(middleY + acrossY) + "\">" + stops +
         "</linearGradient>\n";
}

std::string ellipse(float x, float y, float radiusX, float radiusY, const std::string& fill) {
  return "<ellipse cx=\"" + svgNumber(x) + "\" cy=\"" + svgNumber(y) + "\" rx=\"" +
         svgNumber(radiusX) + "\" ry=\"" + svgNumber(radiusY) + "\" fill=\"" + fill + "\"/>\n";
}

}  // namespace

std::string svgNumber(float value) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%g", double(value));
  return text.data();
}

std::string svgColour(Rgb colour) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "#%02X%02X%02X", unsigned(std::lround(colour.r)),
                unsigned(std::lround(colour.g)), unsigned(std::lround(colour.b)));
  return text.data();
}

std::string batSvg(const BatShape& bat, const std::string& id) {
  // The rim is the band where the blade's ellipse, scaled down by the rim's width over the
  // smaller radius, no longer covers the point.
  float inner = 1 - bat.bladeEdgeWidth / std::min(bat.bladeRadiusX, bat.bladeRadiusY);
  return "<defs>\n" + handleGradient(bat, id + "-handle") +
         radialGradient(id + "-blade", bat.bladeX - bat.bladeRadiusX * bladeLightX,
                        bat.bladeY - bat.bladeRadiusY * bladeLightY,
                        bat.bladeRadiusX * bladeLightReach, bladeHighlight, bladeColour) +
         "</defs>\n" + "<line x1=\"" + svgNumber(bat.handleStartX) + "\" y1=\"" +
         svgNumber(bat.handleStartY) + "\" x2=\"" + svgNumber(bat.handleEndX) + "\" y2=\"" +
         svgNumber(bat.handleEndY) + "\" stroke=\"url(#" + id + "-handle)\" stroke-width=\"" +
         svgNumber(2 * bat.handleHalfWidth) + "\" stroke-linecap=\"round\"/>\n" +
         ellipse(bat.bladeX, bat.bladeY, bat.bladeRadiusX, bat.bladeRadiusY, svgColour(bladeEdge)) +
         ellipse(bat.bladeX, bat.bladeY, bat.bladeRadiusX * inner, bat.bladeRadiusY * inner,
                 "url(#" + id + "-blade)");
}

std::string ballSvg(const BallShape& ball, const std::string& id) {
  return "<defs>\n" +
         radialGradient(id, ball.x - ball.radius * ballLight, ball.y - ball.radius * ballLight,
                        ball.radius * ballShadeReach, ballColour, ballShade) +
         "</defs>\n" + ellipse(ball.x, ball.y, ball.radius, ball.radius, "url(#" + id + ")");
}
