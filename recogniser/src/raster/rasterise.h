// Strokes to the model's picture: a 96 x 96 canvas, then the input tensor.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "protocol/hw_request.h"

namespace tarnel::hw {

inline constexpr int kCanvasSide = 96;
inline constexpr int kCanvasPixels = kCanvasSide * kCanvasSide;
inline constexpr int kTensorSize = 3 * kCanvasPixels;
inline constexpr uint8_t kInk = 255;
inline constexpr char kEmptyStrokes[] = "empty strokes";

// Row-major, 0 paper, 255 ink.
struct HwCanvas {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kCanvasPixels, 0);
  uint8_t at(int column, int row) const { return pixels[row * kCanvasSide + column]; }
};

// Scales the writing so that its longer side spans 80 pixels from an 8-pixel
// margin and draws every stroke with a five-pixel cross pen.
Result<HwCanvas> rasterise_strokes(const std::vector<Stroke>& strokes);

// Three normalised planes (channel, row, column); `invert` feeds ink as 1.
std::vector<float> canvas_to_tensor(const HwCanvas& canvas, bool invert);

// The canvas as a binary PGM file (header "P5\n96 96\n255\n").
std::vector<uint8_t> canvas_pgm(const HwCanvas& canvas);

}  // namespace tarnel::hw
