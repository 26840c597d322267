#pragma once

// The bat and the ball of the game's pictures, shared by the logo and the icons: a red
// table-tennis blade with a dark rim and a soft highlight on a wooden handle, and a white
// ball shaded towards its lower right. Shapes are given in the picture's own pixels, so each
// picture places and sizes them as it needs.

#include <cstdint>
#include <optional>
#include <string>

struct Rgb {
  float r = 0;
  float g = 0;
  float b = 0;
};

constexpr Rgb rgb(uint32_t value) {
  return {float((value >> 16) & 0xFF), float((value >> 8) & 0xFF), float(value & 0xFF)};
}

Rgb mix(Rgb a, Rgb b, float t);

// The game's playfield green, which the pictures are shown on.
inline constexpr Rgb playfieldGreen = rgb(0x143214);

struct BatShape {
  float bladeX = 0;  // centre of the elliptic blade
  float bladeY = 0;
  float bladeRadiusX = 0;
  float bladeRadiusY = 0;
  float bladeEdgeWidth = 0;  // the dark rim
  float handleStartX = 0;    // where the handle leaves the blade
  float handleStartY = 0;
  float handleEndX = 0;
  float handleEndY = 0;
  float handleHalfWidth = 0;
};

struct BallShape {
  float x = 0;  // centre
  float y = 0;
  float radius = 0;
};

// The bat's colour at the point, or nothing where the bat does not cover it.
std::optional<Rgb> batColourAt(const BatShape& bat, float x, float y);
// The ball's colour at the point, or nothing outside the ball.
std::optional<Rgb> ballColourAt(const BallShape& ball, float x, float y);

// The same bat and ball as SVG elements, in the picture's units; `id` names their gradients
// apart from others in the same document. They are drawn in the order given here, the ball
// last, as the colour functions above let the ball cover the bat.
std::string batSvg(const BatShape& bat, const std::string& id);
std::string ballSvg(const BallShape& ball, const std::string& id);
// "#RRGGBB" of a colour, and a number in its shortest form, for SVG.
std::string svgColour(Rgb colour);
std::string svgNumber(float value);

// Distance from (x, y) to the segment from (ax, ay) to (bx, by); `along` is where the
// nearest point lies on it, from 0 at a to 1 at b.
float segmentDistance(float x, float y, float ax, float ay, float bx, float by, float& along);
