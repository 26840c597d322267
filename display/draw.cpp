#include "display/draw.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "display/screen.h"

namespace {

constexpr int32_t styleLength = 16;

// Coordinates are clamped to this magnitude so that differences and products of two of them
// stay far inside 64-bit arithmetic; anything that far away is off the screen anyway.
constexpr double coordinateLimit = 1 << 30;

// Ellipse radii are clamped to this so that the squared radii times a radius stay inside
// 64 bits. It is far larger than any screen.
constexpr float radiusLimit = 1 << 20;

// The aspect of a 4:3 screen; aspect 0 asks for the screen's own shape relative to it.
constexpr float fourThirdsNumerator = 4.0f;
constexpr float fourThirdsDenominator = 3.0f;

// Cohen-Sutherland outcodes.
constexpr int32_t outsideLeft = 1;
constexpr int32_t outsideRight = 2;
constexpr int32_t outsideBottom = 4;
constexpr int32_t outsideTop = 8;
// Every clipping step puts one end point on an edge, so a segment is settled after at most
// one step per edge and end point; the bound only guards against rounding ping-pong.
constexpr int32_t clipStepLimit = 16;

// Whether pixel k of a styled line is drawn: bit 15 - k mod 16 of the mask.
bool styleDraws(uint16_t style, int64_t k) {
  return ((style >> (styleLength - 1 - k % styleLength)) & 1) != 0;
}

uint16_t reverseStyle(uint16_t style) {
  uint16_t reversed = 0;
  for (int32_t bit = 0; bit < styleLength; ++bit) {
    reversed = static_cast<uint16_t>(reversed << 1 | ((style >> bit) & 1));
  }
  return reversed;
}

uint16_t rotateStyleLeft(uint16_t style, int32_t count) {
  count %= styleLength;
  if (count == 0) {
    return style;
  }
  return static_cast<uint16_t>(style << count | style >> (styleLength - count));
}

// The style for visiting a run of `length` pixels from its far end back to its first end
// point: mirrored, then turned so that the first end point still gets pattern bit 15.
uint16_t styleFromFarEnd(uint16_t style, int64_t length) {
  int32_t start = static_cast<int32_t>((styleLength - length % styleLength) % styleLength);
  return rotateStyleLeft(reverseStyle(style), start);
}

// Pixel writers; the caller holds screenLock and has clipped the coordinates.
void plot(ScreenContext& s, int32_t x, int32_t y, uint32_t colour) {
  pixelRow(s, y)[x] = colour;
  markDirtySpan(s, y, x, x);
}

void fillSpan(ScreenContext& s, int32_t y, int32_t xLeft, int32_t xRight, uint32_t colour) {
  std::fill_n(pixelRow(s, y) + xLeft, xRight - xLeft + 1, colour);
  markDirtySpan(s, y, xLeft, xRight);
}

// A horizontal run from xFirst to xLast inclusive on row y, already inside the clip
// rectangle; the style starts at xFirst.
void drawHorizontalRun(ScreenContext& s, int32_t y, int32_t xFirst, int32_t xLast, uint32_t colour,
                       uint16_t style) {
  int32_t xLeft = std::min(xFirst, xLast);
  int32_t xRight = std::max(xFirst, xLast);
  if (style == solidStyle) {
    fillSpan(s, y, xLeft, xRight, colour);
    return;
  }
  int64_t length = xRight - xLeft + 1;
  uint16_t visitStyle = xFirst <= xLast ? style : styleFromFarEnd(style, length);
  for (int32_t x = xLeft; x <= xRight; ++x) {
    if (styleDraws(visitStyle, x - xLeft)) {
      plot(s, x, y, colour);
    }
  }
}

// The vertical counterpart of drawHorizontalRun.
void drawVerticalRun(ScreenContext& s, int32_t x, int32_t yFirst, int32_t yLast, uint32_t colour,
                     uint16_t style) {
  int32_t yTop = std::min(yFirst, yLast);
  int32_t yBottom = std::max(yFirst, yLast);
  int64_t length = yBottom - yTop + 1;
  uint16_t visitStyle = yFirst <= yLast ? style : styleFromFarEnd(style, length);
  for (int32_t y = yTop; y <= yBottom; ++y) {
    if (styleDraws(visitStyle, y - yTop)) {
      plot(s, x, y, colour);
    }
  }
}

// Bresenham from (x1, y1) to (x2, y2), both inside the clip rectangle. A diagonal (dx = dy)
// takes x as its major axis, and an error of exactly 0 already steps the minor axis.
void drawBresenham(ScreenContext& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   uint32_t colour, uint16_t style) {
  int64_t dx = std::abs(int64_t(x2) - x1);
  int64_t dy = std::abs(int64_t(y2) - y1);
  int32_t sx = x2 >= x1 ? 1 : -1;
  int32_t sy = y2 >= y1 ? 1 : -1;
  bool yMajor = dx < dy;
  int64_t major = yMajor ? dy : dx;
  int64_t minor = yMajor ? dx : dy;
  int32_t x = x1;
  int32_t y = y1;
  // The same walk serves both octant families: one coordinate steps every pixel, the other
  // when the error term says so.
  int32_t& majorCoordinate = yMajor ? y : x;
  int32_t& minorCoordinate = yMajor ? x : y;
  int32_t majorStep = yMajor ? sy : sx;
  int32_t minorStep = yMajor ? sx : sy;
  int64_t error = 2 * minor - major;
  for (int64_t k = 0; k <= major; ++k) {
    if (styleDraws(style, k)) {
      plot(s, x, y, colour);
    }
    if (error >= 0) {
      minorCoordinate += minorStep;
      error -= 2 * major;
    }
    error += 2 * minor;
    majorCoordinate += majorStep;
  }
}

int32_t outcode(const ClipRect& clip, int64_t x, int64_t y) {
  int32_t code = 0;
  if (x < clip.left) {
    code |= outsideLeft;
  } else if (x > clip.right) {
    code |= outsideRight;
  }
  if (y > clip.bottom) {
    code |= outsideBottom;
  } else if (y < clip.top) {
    code |= outsideTop;
  }
  return code;
}

struct EdgePoint {
  int64_t x;
  int64_t y;
};

// Where the segment from (x1, y1) to (x2, y2) crosses the clip rectangle's edge on the side
// that `code` says an end point lies beyond: top and bottom first, then right and left.
EdgePoint crossingOnEdge(const ClipRect& clip, int32_t code, int64_t x1, int64_t y1, int64_t x2,
                         int64_t y2) {
  if ((code & (outsideTop | outsideBottom)) != 0) {
    int64_t y = (code & outsideTop) != 0 ? clip.top : clip.bottom;
    return {x1 + (x2 - x1) * (y - y1) / (y2 - y1), y};
  }
  int64_t x = (code & outsideRight) != 0 ? clip.right : clip.left;
  return {x, y1 + (y2 - y1) * (x - x1) / (x2 - x1)};
}

// Cohen-Sutherland: moves outside end points onto the crossed edges. False when no part of
// the segment lies inside the clip rectangle.
bool clipSegment(const ClipRect& clip, int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2) {
  for (int32_t step = 0; step < clipStepLimit; ++step) {
    int32_t code1 = outcode(clip, x1, y1);
    int32_t code2 = outcode(clip, x2, y2);
    if ((code1 | code2) == 0) {
      return true;
    }
    if ((code1 & code2) != 0) {
      return false;
    }
    // The first end point moves while it lies outside, then the second.
    bool moveFirst = code1 != 0;
    EdgePoint crossing = crossingOnEdge(clip, moveFirst ? code1 : code2, x1, y1, x2, y2);
    if (moveFirst) {
      x1 = crossing.x;
      y1 = crossing.y;
    } else {
      x2 = crossing.x;
      y2 = crossing.y;
    }
  }
  return false;
}

void drawSegment(ScreenContext& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                 uint16_t style) {
  int64_t cx1 = x1;
  int64_t cy1 = y1;
  int64_t cx2 = x2;
  int64_t cy2 = y2;
  if (!clipSegment(s.clip, cx1, cy1, cx2, cy2)) {
    return;
  }
  // Clipped end points lie inside the clip rectangle, so they fit in 32 bits again.
  x1 = static_cast<int32_t>(cx1);
  y1 = static_cast<int32_t>(cy1);
  x2 = static_cast<int32_t>(cx2);
  y2 = static_cast<int32_t>(cy2);
  if (x1 == x2) {
    drawVerticalRun(s, x1, y1, y2, colour, style);
  } else if (y1 == y2) {
    drawHorizontalRun(s, y1, x1, x2, colour, style);
  } else {
    drawBresenham(s, x1, y1, x2, y2, colour, style);
  }
}

struct PixelBox {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

PixelBox sortedBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool whollyOutside(const PixelBox& box, const ClipRect& clip) {
  return box.right < clip.left || box.left > clip.right || box.bottom < clip.top ||
         box.top > clip.bottom;
}

void drawFilledBox(ScreenContext& s, const PixelBox& box, uint32_t colour) {
  if (whollyOutside(box, s.clip)) {
    return;
  }
  int32_t left = std::max(box.left, s.clip.left);
  int32_t right = std::min(box.right, s.clip.right);
  int32_t top = std::max(box.top, s.clip.top);
  int32_t bottom = std::min(box.bottom, s.clip.bottom);
  for (int32_t y = top; y <= bottom; ++y) {
    fillSpan(s, y, left, right, colour);
  }
}

// One edge of a box outline: a row or column of the box, drawn only when that row or column
// lies inside the clip rectangle, clipped along its length. The style counts from the edge's
// own first corner, so clipping does not shift the pattern.
void drawBoxRow(ScreenContext& s, int32_t y, const PixelBox& box, uint32_t colour, uint16_t style) {
  if (y < s.clip.top || y > s.clip.bottom) {
    return;
  }
  int32_t left = std::max(box.left, s.clip.left);
  int32_t right = std::min(box.right, s.clip.right);
  if (style == solidStyle) {
    fillSpan(s, y, left, right, colour);
    return;
  }
  for (int32_t x = left; x <= right; ++x) {
    if (styleDraws(style, int64_t(x) - box.left)) {
      plot(s, x, y, colour);
    }
  }
}

void drawBoxColumn(ScreenContext& s, int32_t x, const PixelBox& box, uint32_t colour,
                   uint16_t style) {
  if (x < s.clip.left || x > s.clip.right) {
    return;
  }
  int32_t top = std::max(box.top, s.clip.top);
  int32_t bottom = std::min(box.bottom, s.clip.bottom);
  for (int32_t y = top; y <= bottom; ++y) {
    if (styleDraws(style, int64_t(y) - box.top)) {
      plot(s, x, y, colour);
    }
  }
}

void drawBoxOutline(ScreenContext& s, const PixelBox& box, uint32_t colour, uint16_t style) {
  if (whollyOutside(box, s.clip)) {
    return;
  }
  drawBoxRow(s, box.top, box, colour, style);
  drawBoxRow(s, box.bottom, box, colour, style);
  drawBoxColumn(s, box.left, box, colour, style);
  drawBoxColumn(s, box.right, box, colour, style);
}

// The screen's own aspect relative to 4:3, in single precision as the ellipse expects.
float screenAspect(const ScreenContext& s) {
  return static_cast<float>(s.height) / static_cast<float>(s.width) * fourThirdsNumerator /
         fourThirdsDenominator;
}

// Fills the rows of one ellipse, each row once, by the first span that reaches it.
struct EllipseRows {
  ScreenContext& screen;
  uint32_t colour;
  std::vector<uint8_t>& rowDone;

  void span(int64_t y, int64_t xLeft, int64_t xRight) {
    const ClipRect& clip = screen.clip;
    if (y < clip.top || y > clip.bottom || xRight < clip.left || xLeft > clip.right ||
        xLeft > xRight || rowDone[size_t(y)] != 0) {
      return;
    }
    rowDone[size_t(y)] = 1;
    fillSpan(screen, static_cast<int32_t>(y),
             static_cast<int32_t>(std::max<int64_t>(xLeft, clip.left)),
             static_cast<int32_t>(std::min<int64_t>(xRight, clip.right)), colour);
  }
};

// Reused from call to call so that drawing the ball allocates nothing during play.
std::vector<uint8_t> ellipseRowDone;

void fillEllipse(ScreenContext& s, int32_t cx, int32_t cy, float rx, float ry, uint32_t colour) {
  ellipseRowDone.assign(size_t(s.height), 0);
  EllipseRows rows{s, colour, ellipseRowDone};
  int64_t xLeft = static_cast<int64_t>(static_cast<float>(cx) - rx);
  int64_t xRight = static_cast<int64_t>(static_cast<float>(cx) + rx);
  int64_t yDown = cy;
  int64_t yUp = cy;
  rows.span(cy, xLeft, xRight);
  if (ry == 0) {
    return;
  }
  int64_t a2 = static_cast<int64_t>(rx * rx);
  int64_t b2 = static_cast<int64_t>(ry * ry);
  int64_t twoA2 = 2 * a2;
  int64_t twoB2 = 2 * b2;
  int64_t error = static_cast<int64_t>(static_cast<float>(b2) * rx);
  int64_t stepX = 2 * error;
  int64_t stepY = 0;
  int64_t n = static_cast<int64_t>(rx);
  while (n > 0) {
    if (error > 0) {
      ++yDown;
      --yUp;
      stepY += twoA2;
      error -= stepY;
    }
    if (error <= 0) {
      --n;
      ++xLeft;
      --xRight;
      stepX -= twoB2;
      error += stepX;
    }
    rows.span(yDown, xLeft, xRight);
    rows.span(yUp, xLeft, xRight);
  }
}

}  // namespace

int32_t roundCoordinate(float v) {
  if (std::isnan(v)) {
    return 0;
  }
  double rounded = v > 0 ? std::trunc(double(v) + 0.5) : std::trunc(double(v) - 0.5);
  return static_cast<int32_t>(std::clamp(rounded, -coordinateLimit, coordinateLimit));
}

DisplayError drawLine(float x1, float y1, float x2, float y2, uint32_t colour, LineShape shape,
                      uint16_t style) {
  ScreenContext* s = currentScreen();
  if (s == nullptr) {
    return DisplayError::IllegalFunctionCall;
  }
  int32_t px1 = roundCoordinate(x1);
  int32_t py1 = roundCoordinate(y1);
  int32_t px2 = roundCoordinate(x2);
  int32_t py2 = roundCoordinate(y2);
  std::lock_guard lock(screenLock);
  switch (shape) {
    case LineShape::Line:
      drawSegment(*s, px1, py1, px2, py2, colour, style);
      break;
    case LineShape::Box:
      drawBoxOutline(*s, sortedBox(px1, py1, px2, py2), colour, style);
      break;
    case LineShape::FilledBox:
      drawFilledBox(*s, sortedBox(px1, py1, px2, py2), colour);
      break;
    default:
      return DisplayError::IllegalFunctionCall;
  }
  s->penX = x2;
  s->penY = y2;
  return DisplayError::None;
}

void drawCircle(float x, float y, float radius, uint32_t colour, float aspect) {
  ScreenContext* s = currentScreen();
  if (s == nullptr || !(radius > 0)) {
    return;
  }
  if (aspect == 0) {
    aspect = screenAspect(*s);
  }
  float rx = aspect > 1 ? radius / aspect : radius;
  float ry = aspect > 1 ? radius : radius * aspect;
  if (!std::isfinite(rx) || !std::isfinite(ry)) {
    return;
  }
  rx = std::min(rx, radiusLimit);
  ry = std::clamp(ry, -radiusLimit, radiusLimit);
  int32_t cx = roundCoordinate(x);
  int32_t cy = roundCoordinate(y);
  std::lock_guard lock(screenLock);
  fillEllipse(*s, cx, cy, rx, ry, colour);
  s->penX = x;
  s->penY = y;
}
