// Rasterisation, pixel for pixel against small pictures worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "raster/rasterise.h"

using namespace tarnel::hw;

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (column, row)

Pixels ink_of(const HwCanvas& c) {
  Pixels out;
  for (int r = 0; r < kCanvasSide; ++r)
    for (int col = 0; col < kCanvasSide; ++col) {
      EXPECT_TRUE(c.at(col, r) == 0 || c.at(col, r) == 255);
      if (c.at(col, r)) out.insert({col, r});
    }
  return out;
}

Pixels pen(int x, int y) { return {{x, y - 1}, {x - 1, y}, {x, y}, {x + 1, y}, {x, y + 1}}; }

Pixels pens(std::initializer_list<std::pair<int, int>> centres) {
  Pixels out;
  for (auto [x, y] : centres)
    for (auto p : pen(x, y)) out.insert(p);
  return out;
}

Pixels draw(const std::vector<Stroke>& strokes) {
  auto c = rasterise_strokes(strokes);
  EXPECT_TRUE(c.ok()) << c.error();
  return c.ok() ? ink_of(c.value()) : Pixels{};
}

}  // namespace

TEST(Rasterise, OnePointIsOnePenAtTheMargin) {
  EXPECT_EQ(draw({{{5, 5}}}), pen(8, 8));
  EXPECT_EQ(draw({{}, {{5, 5}}}), pen(8, 8));  // an empty stroke draws nothing
}

TEST(Rasterise, HorizontalSegmentSpansEightyPixels) {
  Pixels want;
  for (int x = 8; x <= 88; ++x)
    for (auto p : pen(x, 8)) want.insert(p);
  EXPECT_EQ(draw({{{0, 0}, {10, 0}}}), want);
}

TEST(Rasterise, StrokesAreNotJoined) {
  Pixels want;
  for (int y = 8; y <= 88; ++y)
    for (int x : {8, 48})
      for (auto p : pen(x, y)) want.insert(p);
  EXPECT_EQ(draw({{{0, 0}, {0, 20}}, {{10, 0}, {10, 20}}}), want);
}

TEST(Rasterise, WideWritingStaysAtTheTop) {
  // Box 40 x 10: s = 2, rows 8..28 for the pen centres.
  const Pixels ink = draw({{{0, 0}, {40, 10}}});
  int top = 95, bottom = 0;
  for (auto [c, r] : ink) top = std::min(top, r), bottom = std::max(bottom, r);
  EXPECT_EQ(top, 7);
  EXPECT_EQ(bottom, 29);
}

// Bresenham in every octant, worked out by hand: a box of 80 x 20 (s = 1)
// scaled so that the segment runs from (8, 8) + offsets; each case lists the
// pen centres in drawing order.
TEST(Rasterise, BresenhamInAllEightDirections) {
  struct Case {
    const char* name;
    std::vector<Stroke> strokes;
    std::vector<std::pair<int, int>> centres;
  };
  // A fixed frame of two far points (a stroke of one point each at the box
  // corners (0,0) and (80,80)) makes s = 1 and offsets 8, so coordinates map to
  // pixel = coordinate + 8.
  auto framed = [](Stroke s) { return std::vector<Stroke>{{{0, 0}}, {{80, 80}}, std::move(s)}; };
  const std::vector<Case> cases = {
      {"shallow right-down", framed({{40, 40}, {44, 42}}), {{48, 48}, {49, 49}, {50, 49}, {51, 50}, {52, 50}}},
      {"shallow left-down", framed({{40, 40}, {36, 42}}), {{48, 48}, {47, 49}, {46, 49}, {45, 50}, {44, 50}}},
      {"shallow right-up", framed({{40, 40}, {44, 38}}), {{48, 48}, {49, 47}, {50, 47}, {51, 46}, {52, 46}}},
      {"shallow left-up", framed({{40, 40}, {36, 38}}), {{48, 48}, {47, 47}, {46, 47}, {45, 46}, {44, 46}}},
      {"steep down-right", framed({{40, 40}, {42, 44}}), {{48, 48}, {49, 49}, {49, 50}, {50, 51}, {50, 52}}},
      {"steep down-left", framed({{40, 40}, {38, 44}}), {{48, 48}, {47, 49}, {47, 50}, {46, 51}, {46, 52}}},
      {"steep up-right", framed({{40, 40}, {42, 36}}), {{48, 48}, {49, 47}, {49, 46}, {50, 45}, {50, 44}}},
      {"steep up-left", framed({{40, 40}, {38, 36}}), {{48, 48}, {47, 47}, {47, 46}, {46, 45}, {46, 44}}},
  };
  for (const Case& c : cases) {
    Pixels want = pens({{8, 8}, {88, 88}});
    for (auto [x, y] : c.centres)
      for (auto p : pen(x, y)) want.insert(p);
    EXPECT_EQ(draw(c.strokes), want) << c.name;
  }
}

TEST(Rasterise, PenIsClippedAtTheEdges) {
  const float inf = std::numeric_limits<float>::infinity();
  // y = +inf: h = inf, s = 0, and inf * 0 is NaN, which truncates to row 0;
  // the pen's pixel above row 0 is dropped, the others stay.
  EXPECT_EQ(draw({{{1, inf}}}), (Pixels{{7, 0}, {8, 0}, {9, 0}, {8, 1}}));
  // x from -inf to +inf: w = inf, s = 0, ox = 8 - (-inf * 0) is NaN, so every
  // column is 0 while rows stay 8: the pen's pixel left of column 0 is dropped.
  EXPECT_EQ(draw({{{-inf, 0}, {inf, 0}}}), (Pixels{{0, 7}, {0, 8}, {1, 8}, {0, 9}}));
}

TEST(Rasterise, NoUsablePointIsEmptyStrokes) {
  const float inf = std::numeric_limits<float>::infinity();
  for (const std::vector<Stroke>& s : std::vector<std::vector<Stroke>>{{}, {{}, {}}, {{{inf, 3}}}}) {
    auto c = rasterise_strokes(s);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), "empty strokes");
  }
}

TEST(Rasterise, NegativeAndFractionalCoordinatesOnlyCountRelatively) {
  EXPECT_EQ(draw({{{-100.5f, -7.25f}, {-90.5f, -7.25f}}}), draw({{{0, 0}, {10, 0}}}));
}

TEST(CanvasToTensor, PaperAndInkValuesPerChannel) {
  HwCanvas c;
  c.pixels[0] = 255;  // ink at (0, 0), paper elsewhere
  const float mean[3] = {0.485f, 0.456f, 0.406f}, sd[3] = {0.229f, 0.224f, 0.225f};
  for (bool invert : {false, true}) {
    const auto t = canvas_to_tensor(c, invert);
    ASSERT_EQ(t.size(), size_t(kTensorSize));
    for (int k = 0; k < 3; ++k) {
      const float paper = invert ? 0.0f : 1.0f, ink = invert ? 1.0f : 0.0f;
      EXPECT_EQ(t[k * kCanvasPixels], (ink + -mean[k]) / sd[k]) << k;
      EXPECT_EQ(t[k * kCanvasPixels + 1], (paper + -mean[k]) / sd[k]) << k;
    }
  }
  EXPECT_NEAR(canvas_to_tensor(c, false)[1], 2.2489f, 1e-4);
  EXPECT_NEAR(canvas_to_tensor(c, false)[0], -2.1179f, 1e-4);
}

TEST(CanvasPgm, HeaderAndPixels) {
  HwCanvas c;
  c.pixels[5] = 255;
  const auto pgm = canvas_pgm(c);
  ASSERT_EQ(pgm.size(), 9229u);
  EXPECT_EQ(std::string(pgm.begin(), pgm.begin() + 13), "P5\n96 96\n255\n");
  EXPECT_EQ(pgm[13 + 5], 255);
}
