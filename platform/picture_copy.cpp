#include "platform/picture_copy.h"

#include <algorithm>
#include <cstring>

// One frame buffer pixel's share of a picture pixel's width (or height), in 1/pictureWeightOne.
constexpr int32_t pictureWeightBits = 11;
constexpr int32_t pictureWeightOne = 1 << pictureWeightBits;

// The frame buffer pixels that picture pixel i of an axis covers: count of them from first on,
// their weights at weights[weightAt ...].
struct PictureCover {
  int32_t first;
  int32_t count;
  int32_t weightAt;
};

// How one axis of the picture (its columns or its rows) covers the frame buffer's.
struct PictureAxis {
  std::vector<PictureCover> cover;  // per picture pixel
  std::vector<int32_t> weights;     // in 1/pictureWeightOne, summing to one per picture pixel
  // Per frame buffer pixel j: the picture pixels showStart[j] .. showEnd[j] - 1 show part of it.
  std::vector<int32_t> showStart;
  std::vector<int32_t> showEnd;
  bool oneEach = false;   // every picture pixel covers exactly one frame buffer pixel
  bool identity = false;  // and the sizes are equal
};

struct PictureCovering {
  PictureAxis columns;
  PictureAxis rows;
};

namespace {

constexpr int32_t fullScreenAspectWidth = 4;
constexpr int32_t fullScreenAspectHeight = 3;

struct Rect {
  int32_t left, top, width, height;
};

// A w x h rectangle centred inside width x height.
Rect centredRect(int32_t width, int32_t height, int32_t w, int32_t h) {
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// The largest rectangle of the given shape inside width x height, centred.
Rect fitRect(int32_t width, int32_t height, int32_t shapeWidth, int32_t shapeHeight) {
  int32_t w = width;
  int32_t h = int32_t(int64_t(width) * shapeHeight / shapeWidth);
  if (h > height) {
    h = height;
    w = int32_t(int64_t(height) * shapeWidth / shapeHeight);
  }
  return centredRect(width, height, w, h);
}

Rect fittedRect(int32_t width, int32_t height, PictureSize screen, bool fullScreen) {
  if (width == screen.width && height == screen.height) {
    return {0, 0, width, height};
  }
  return fullScreen ? fitRect(width, height, fullScreenAspectWidth, fullScreenAspectHeight)
                    : fitRect(width, height, screen.width, screen.height);
}

Rect wholeMultipleRect(int32_t width, int32_t height, PictureSize screen, bool fullScreen) {
  int32_t times = std::min(width / screen.width, height / screen.height);
  if (times < 1) {
    return fittedRect(width, height, screen, fullScreen);
  }
  return centredRect(width, height, screen.width * times, screen.height * times);
}

int64_t divideRoundingUp(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

// Area sampling of `source` pixels by `picture` pixels. Measured in 1/(source * picture) of
// the axis, frame buffer pixel j spans [j * picture, (j + 1) * picture) and picture pixel i
// spans [i * source, (i + 1) * source): every overlap is a whole number, so the shares are
// exact before they are rounded to weights, cumulatively so that they sum to exactly one.
PictureAxis areaAxis(int32_t source, int32_t picture) {
  PictureAxis axis;
  axis.cover.resize(size_t(picture));
  for (int32_t i = 0; i < picture; ++i) {
    int64_t begin = int64_t(i) * source;
    int64_t end = begin + source;
    int32_t first = int32_t(begin / picture);
    int32_t last = int32_t((end - 1) / picture);
    axis.cover[size_t(i)] = {first, last - first + 1, int32_t(axis.weights.size())};
    int64_t covered = 0;
    int32_t given = 0;
    for (int32_t j = first; j <= last; ++j) {
      covered += std::min(int64_t(j + 1) * picture, end) - std::max(int64_t(j) * picture, begin);
      int32_t total = int32_t((covered * pictureWeightOne + source / 2) / source);
      axis.weights.push_back(total - given);
      given = total;
    }
  }
  axis.showStart.resize(size_t(source));
  axis.showEnd.resize(size_t(source));
  for (int32_t j = 0; j < source; ++j) {
    axis.showStart[size_t(j)] = int32_t(int64_t(j) * picture / source);
    axis.showEnd[size_t(j)] = int32_t(divideRoundingUp(int64_t(j + 1) * picture, source));
  }
  axis.oneEach = std::all_of(axis.cover.begin(), axis.cover.end(),
                             [](const PictureCover& c) { return c.count == 1; });
  axis.identity = source == picture;
  return axis;
}

uint32_t* targetRow(const PictureTarget& target, int32_t pictureRow) {
  return reinterpret_cast<uint32_t*>(target.pixels +
                                     size_t(target.top + pictureRow) * size_t(target.pitch)) +
         target.left;
}

// A pixel's channels spread two to a 64-bit word, 32 bits apart, so that one multiplication
// weighs two channels: blue and red, green and alpha.
uint64_t blueRed(uint32_t c) {
  return (c & 0xFFu) | uint64_t(c & 0xFF0000u) << 16;
}
uint64_t greenAlpha(uint32_t c) {
  return (c >> 8 & 0xFFu) | uint64_t(c & 0xFF000000u) << 8;
}

// Sums of channels weighed by (1/pictureWeightOne)^2 back to a pixel, rounded to nearest.
uint32_t packMix(uint64_t blueRedSum, uint64_t greenAlphaSum) {
  constexpr int32_t shift = 2 * pictureWeightBits;
  constexpr uint64_t half = uint64_t(1) << (shift - 1);
  constexpr uint64_t halves = half | half << 32;
  uint64_t br = (blueRedSum + halves) >> shift;
  uint64_t ga = (greenAlphaSum + halves) >> shift;
  return uint32_t(br & 0xFF) | uint32_t(br >> 32 & 0xFF) << 16 | uint32_t(ga & 0xFF) << 8 |
         uint32_t(ga >> 32 & 0xFF) << 24;
}

bool allEqual(const uint32_t* p, int32_t stride, int32_t columns, int32_t rows) {
  for (int32_t j = 0; j < rows; ++j) {
    for (int32_t i = 0; i < columns; ++i) {
      if (p[j * stride + i] != p[0]) {
        return false;
      }
    }
  }
  return true;
}

// The area-weighted mix of the frame buffer pixels from p on, columns x rows of them.
uint32_t mixCovered(const uint32_t* p, int32_t stride, int32_t columns,
                    const int32_t* columnWeights, int32_t rows, const int32_t* rowWeights) {
  if (allEqual(p, stride, columns, rows)) {
    return p[0];  // one colour: exact, and the usual case inside a shape
  }
  uint64_t br = 0;
  uint64_t ga = 0;
  for (int32_t j = 0; j < rows; ++j) {
    const uint32_t* line = p + j * stride;
    uint64_t rowBr = 0;
    uint64_t rowGa = 0;
    for (int32_t i = 0; i < columns; ++i) {
      rowBr += blueRed(line[i]) * uint64_t(columnWeights[i]);
      rowGa += greenAlpha(line[i]) * uint64_t(columnWeights[i]);
    }
    br += rowBr * uint64_t(rowWeights[j]);
    ga += rowGa * uint64_t(rowWeights[j]);
  }
  return packMix(br, ga);
}

// One frame buffer row's pixels mixed across the columns left .. right - 1.
void mixColumns(const uint32_t* source, const PictureAxis& columns, int32_t left, int32_t right,
                uint32_t* out) {
  constexpr int32_t wholeRow = pictureWeightOne;
  for (int32_t x = left; x < right; ++x) {
    const PictureCover& c = columns.cover[size_t(x)];
    const uint32_t* p = source + c.first;
    if (c.count == 1 || (c.count == 2 && p[1] == p[0])) {
      out[x] = p[0];
    } else {
      out[x] = mixCovered(p, 0, c.count, &columns.weights[size_t(c.weightAt)], 1, &wholeRow);
    }
  }
}

// Picture columns left .. right - 1 of one frame buffer row, however the columns cover it.
void copyColumns(const uint32_t* source, const PictureAxis& columns, int32_t left, int32_t right,
                 uint32_t* out) {
  if (columns.identity) {
    std::memcpy(out + left, source + left, size_t(right - left) * sizeof(uint32_t));
  } else if (columns.oneEach) {
    for (int32_t x = left; x < right; ++x) {
      out[x] = source[columns.cover[size_t(x)].first];
    }
  } else {
    mixColumns(source, columns, left, right, out);
  }
}

// Frame buffer columns from .. end - 1 of the rows a picture row covers: the first and last
// column where they differ (first > last when they are alike).
struct Difference {
  int32_t first, last;
};

Difference rowsDiffer(const Picture& screen, const PictureCover& cover, int32_t from, int32_t end) {
  Difference d = {end, from - 1};
  const uint32_t* top = screen.pixels + size_t(cover.first) * size_t(screen.width);
  for (int32_t j = 1; j < cover.count; ++j) {
    const uint32_t* other = top + size_t(j) * size_t(screen.width);
    int32_t first = from;
    while (first < end && top[first] == other[first]) {
      ++first;
    }
    if (first == end) {
      continue;
    }
    int32_t last = end - 1;
    while (top[last] == other[last]) {
      --last;
    }
    d = {std::min(d.first, first), std::max(d.last, last)};
  }
  return d;
}

// The picture row written last in a copy, and the frame buffer row it showed alone (-1 for
// a mix of rows): the next picture row that shows the same over the same columns is the
// same pixels, copied over.
struct LastRow {
  int32_t row = -1;
  int32_t source = -1;
  int32_t left = 0;
  int32_t right = 0;
};

// Picture row `row`, columns left .. right - 1, from the frame buffer. Where the frame buffer
// rows it covers are alike (inside a shape, over the background) it shows their first row
// alone; only the columns where they differ are mixed from all of them.
void copyPictureRow(const Picture& screen, const PictureTarget& target, int32_t row, int32_t left,
                    int32_t right, LastRow& last) {
  const PictureAxis& columns = target.covering->columns;
  const PictureCover& rowCover = target.covering->rows.cover[size_t(row)];
  const PictureCover& lastColumn = columns.cover[size_t(right - 1)];
  Difference d = rowsDiffer(screen, rowCover, columns.cover[size_t(left)].first,
                            lastColumn.first + lastColumn.count);
  uint32_t* out = targetRow(target, row);
  const uint32_t* source = screen.pixels + size_t(rowCover.first) * size_t(screen.width);
  bool sameAsLast = left == last.left && right == last.right && last.source >= rowCover.first &&
                    last.source < rowCover.first + rowCover.count;
  if (sameAsLast) {
    std::memcpy(out + left, targetRow(target, last.row) + left,
                size_t(right - left) * sizeof(uint32_t));
  } else {
    copyColumns(source, columns, left, right, out);
  }
  if (d.first > d.last) {
    last = {row, rowCover.first, left, right};
    return;
  }
  // Where the covered rows differ, their mix; a row next to this one can still take the
  // rest from the row copied above.
  const int32_t* rowWeights = &target.covering->rows.weights[size_t(rowCover.weightAt)];
  int32_t mixEnd = std::min(right, columns.showEnd[size_t(d.last)]);
  for (int32_t x = std::max(left, columns.showStart[size_t(d.first)]); x < mixEnd; ++x) {
    const PictureCover& c = columns.cover[size_t(x)];
    out[x] = mixCovered(source + c.first, screen.width, c.count,
                        &columns.weights[size_t(c.weightAt)], rowCover.count, rowWeights);
  }
  if (!sameAsLast) {
    last = {-1, -1, 0, 0};
  }
}

// A band grows by the next picture row while the pixels it would send without need stay
// under this many: a few more pixels cost the display less than one more rectangle, but a
// row of the ball should not widen a band of bat rows to the ball's reach.
constexpr int64_t bandWasteLimit = 4096;

// Picture rows and columns that changed.
struct PictureArea {
  int32_t top, bottom, left, right;  // bottom and right exclusive
};

void addBand(PictureTarget& target, const PictureArea& area) {
  if (area.bottom > area.top && area.right > area.left) {
    target.bands.push_back({target.left + area.left, target.top + area.top, area.right - area.left,
                            area.bottom - area.top});
  }
}

// Gathers the rows written into bands.
struct BandBuilder {
  PictureArea area = {0, 0, 0, 0};
  int64_t written = 0;  // pixels written inside the area

  void add(PictureTarget& target, int32_t row, int32_t left, int32_t right) {
    int64_t width = right - left;
    if (row == area.bottom && area.bottom > area.top) {
      int32_t l = std::min(area.left, left);
      int32_t r = std::max(area.right, right);
      int64_t waste = int64_t(r - l) * (row + 1 - area.top) - (written + width);
      if (waste <= bandWasteLimit) {
        area = {area.top, row + 1, l, r};
        written += width;
        return;
      }
    }
    finish(target);
    area = {row, row + 1, left, right};
    written = width;
  }

  void finish(PictureTarget& target) {
    addBand(target, area);
    area = {0, 0, 0, 0};
    written = 0;
  }
};

bool halfChanged(const Picture& screen, int32_t y, int32_t half) {
  const PictureSpan& span = screen.changedSpans[y][size_t(half)];
  return screen.changedRows[y] != 0 && span.left <= span.right;
}

// Copies the picture rows that show frame buffer rows top .. bottom - 1, each changed in
// `half`: each picture row as wide as the changes of the frame buffer rows it covers, with
// the picture pixels that mix them with their neighbours.
void copyRun(const Picture& screen, PictureTarget& target, int32_t half, int32_t top,
             int32_t bottom) {
  const PictureAxis& rows = target.covering->rows;
  BandBuilder bands;
  LastRow last;
  for (int32_t row = rows.showStart[size_t(top)]; row < rows.showEnd[size_t(bottom - 1)]; ++row) {
    const PictureCover& cover = rows.cover[size_t(row)];
    int32_t left = screen.width;
    int32_t right = -1;
    for (int32_t y = std::max(cover.first, top); y < std::min(cover.first + cover.count, bottom);
         ++y) {
      left = std::min(left, screen.changedSpans[y][size_t(half)].left);
      right = std::max(right, screen.changedSpans[y][size_t(half)].right);
    }
    if (left > right) {
      continue;  // cannot happen inside a run; kept so that no table is read out of range
    }
    int32_t pictureLeft = target.covering->columns.showStart[size_t(left)];
    int32_t pictureRight = target.covering->columns.showEnd[size_t(right)];
    if (pictureLeft < pictureRight) {
      copyPictureRow(screen, target, row, pictureLeft, pictureRight, last);
      bands.add(target, row, pictureLeft, pictureRight);
    }
  }
  bands.finish(target);
}

void copyChangedHalf(const Picture& screen, PictureTarget& target, int32_t half) {
  int32_t y = 0;
  while (y < screen.height) {
    if (!halfChanged(screen, y, half)) {
      ++y;
      continue;
    }
    int32_t top = y;
    while (y < screen.height && halfChanged(screen, y, half)) {
      ++y;
    }
    copyRun(screen, target, half, top, y);
  }
}

}  // namespace

PictureTarget placePicture(uint8_t* pixels, int32_t pitch, int32_t targetWidth,
                           int32_t targetHeight, PictureSize screen, bool fullScreen,
                           PictureScale scale) {
  Rect place = scale == PictureScale::WholeMultiple
                   ? wholeMultipleRect(targetWidth, targetHeight, screen, fullScreen)
                   : fittedRect(targetWidth, targetHeight, screen, fullScreen);
  PictureTarget target;
  target.pixels = pixels;
  target.pitch = pitch;
  target.left = place.left;
  target.top = place.top;
  target.width = place.width;
  target.height = place.height;
  auto covering = std::make_shared<PictureCovering>();
  covering->columns = areaAxis(screen.width, place.width);
  covering->rows = areaAxis(screen.height, place.height);
  target.covering = std::move(covering);
  return target;
}

const std::vector<PictureBand>& copyChangedRows(const Picture& screen, PictureTarget& target,
                                                bool everyRow) {
  target.bands.clear();
  if (target.width <= 0 || target.height <= 0) {
    return target.bands;
  }
  if (everyRow) {
    LastRow last;
    for (int32_t row = 0; row < target.height; ++row) {
      copyPictureRow(screen, target, row, 0, target.width, last);
    }
    addBand(target, {0, target.height, 0, target.width});
  } else {
    for (int32_t half = 0; half < pictureHalves; ++half) {
      copyChangedHalf(screen, target, half);
    }
  }
  return target.bands;
}
