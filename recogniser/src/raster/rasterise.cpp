/*
 * Turns pen strokes into a 96 x 96 ink picture and then into model input or a PGM image.
 * rasterise_strokes finds the bounding box of every point, scales its longer side to 80 pixels,
 * shifts its top-left corner to an 8-pixel margin, and draws each stroke with a five-pixel cross
 * pen. Segments are drawn with Bresenham's line algorithm. The resulting canvas feeds
 * canvas_to_tensor, which makes three normalised channel planes, or canvas_pgm, which makes the
 * image bytes.
 */
#include "raster/rasterise.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tarnel::hw {
namespace {

// With the margin, pen centres span pixels 8 to 88, so the cross reaches at most pixel 89, inside
// the 96-pixel side.
constexpr float kTarget = 80.0f;
constexpr float kMargin = 8.0f;
constexpr float kMaxFloat = std::numeric_limits<float>::max();
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};

// Truncation toward zero, saturating at the int32 range; NaN gives 0.
int32_t truncate_to_int(float v) {
  // Casting a NaN or an out-of-range float to int32 is undefined, so those cases are settled
  // before the cast. The float value 2147483648.0f is exactly 2^31.
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

void stamp(HwCanvas& canvas, int64_t x, int64_t y) {
  static constexpr int kPen[5][2] = {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}};
  for (const auto& d : kPen) {
    const int64_t px = x + d[0], py = y + d[1];
    // Each of the five pixels is clipped on its own, so a centre just off the canvas still inks
    // its neighbours that fall on it.
    if (px >= 0 && px < kCanvasSide && py >= 0 && py < kCanvasSide) canvas.pixels[py * kCanvasSide + px] = kInk;
  }
}

// Bresenham in its all-octant error form. Coordinates are int32 but the error
// terms are kept in 64 bits so that far-off points cannot overflow; pen
// centres more than one pixel off the canvas leave no ink and are not stamped.
void segment(HwCanvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The differences are taken in 64 bits, so x1 = INT32_MAX with x0 = INT32_MIN cannot overflow.
  const int64_t dx = std::llabs(int64_t{x1} - x0), dy = std::llabs(int64_t{y1} - y0);
  const int64_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
  int64_t err = dx - dy, x = x0, y = y0;
  for (;;) {
    if (x >= -1 && x <= kCanvasSide && y >= -1 && y <= kCanvasSide) stamp(canvas, x, y);
    if (x == x1 && y == y1) return;
    // Both branches may run in one pass, which gives a diagonal step.
    const int64_t e2 = 2 * err;
    if (e2 >= -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

Result<HwCanvas> rasterise_strokes(const std::vector<Stroke>& strokes) {
  float max_x = -kMaxFloat, max_y = -kMaxFloat, min_x = kMaxFloat, min_y = kMaxFloat;
  for (const Stroke& s : strokes) {
    for (const Point& p : s) {
      if (max_x < p.x) max_x = p.x;
      if (p.x < min_x) min_x = p.x;
      if (max_y < p.y) max_y = p.y;
      if (p.y < min_y) min_y = p.y;
    }
  }
  // NaN comparisons are false, so min_x keeps its start value when there are no points or no x
  // below the float maximum, for example +inf. Such input counts as empty.
  if (min_x == kMaxFloat) return Result<HwCanvas>::failure(kEmptyStrokes);

  const float w = max_x - min_x;
  const float h = max_y - min_y;
  // When h is NaN, for example inf - inf, the width alone sets the scale.
  const float d = std::isnan(h) ? w : (w > h ? w : h);
  // A single point or a zero-size box gives s = 80. For a 40 x 10 box, s = 80 / 40 = 2.
  const float s = d <= 0.0f ? kTarget : kTarget / d;
  const float min_x_s = min_x * s, min_y_s = min_y * s;
  // This maps the box minimum to the 8-pixel margin. With min_x = 0 and s = 2, ox = 8, so x = 40
  // maps to column 88.
  const float ox = kMargin - min_x_s;
  const float oy = kMargin - min_y_s;
  auto column = [&](float x) { const float xs = x * s; return truncate_to_int(xs + ox); };
  auto row = [&](float y) { const float ys = y * s; return truncate_to_int(ys + oy); };

  HwCanvas canvas;
  for (const Stroke& st : strokes) {
    // A one-point stroke has no segment, so it is stamped directly. An empty stroke draws nothing.
    if (st.size() == 1) {
      const int64_t c = column(st[0].x), r = row(st[0].y);
      if (c >= -1 && c <= kCanvasSide && r >= -1 && r <= kCanvasSide) stamp(canvas, c, r);
    }
    // Only consecutive points of one stroke are joined. Separate strokes stay apart.
    for (size_t i = 0; i + 1 < st.size(); ++i)
      segment(canvas, column(st[i].x), row(st[i].y), column(st[i + 1].x), row(st[i + 1].y));
  }
  return Result<HwCanvas>::success(std::move(canvas));
}

std::vector<float> canvas_to_tensor(const HwCanvas& canvas, bool invert) {
  std::vector<float> tensor(kTensorSize);
  for (int i = 0; i < kCanvasPixels; ++i) {
    const float v = canvas.pixels[i];
    // Without invert, paper (0) becomes 1 and ink (255) becomes 0. Paper in channel 0 then gives
    // (1 - 0.485) / 0.229 ≈ 2.2489.
    const float t = invert ? v / 255.0f : v / -255.0f + 1.0f;
    for (int k = 0; k < 3; ++k) tensor[k * kCanvasPixels + i] = (t + -kMean[k]) / kStd[k];
  }
  return tensor;
}

std::vector<uint8_t> canvas_pgm(const HwCanvas& canvas) {
  // The 13-byte header plus 9216 pixels makes 9229 bytes.
  const std::string header = "P5\n" + std::to_string(kCanvasSide) + " " + std::to_string(kCanvasSide) + "\n255\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  out.insert(out.end(), canvas.pixels.begin(), canvas.pixels.end());
  return out;
}

}  // namespace tarnel::hw
