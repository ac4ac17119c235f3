// The handwriting panel's decisions: hit tests, the point rule, placement, and
// the text exchanged with the recogniser program.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "handwriting_panel/ochw_exchange.h"
#include "handwriting_panel/panel_layout.h"

using namespace tarnel::hw_panel;

TEST(HwPanelLayout, ButtonsAndCandidateCells) {
  struct Click {
    int x, y;
    std::optional<Button> button;
  };
  for (const Click& c : std::initializer_list<Click>{{10, 294, Button::Undo},
                                                     {74, 333, Button::Undo},
                                                     {75, 300, Button::Clear},
                                                     {140, 300, Button::Backspace},
                                                     {269, 300, Button::Close},
                                                     {270, 300, std::nullopt},
                                                     {100, 293, std::nullopt},
                                                     {100, 334, std::nullopt}}) {
    EXPECT_EQ(button_at(c.x, c.y), c.button) << c.x << "," << c.y;
  }
  // Three candidates: cells 86 wide (10-96, 96-182, 182-268); 268 and 269 hit nothing.
  EXPECT_EQ(candidate_cell_width(3), 86);
  EXPECT_EQ(candidate_at(10, 244, 3), 0u);
  EXPECT_EQ(candidate_at(95, 289, 3), 0u);
  EXPECT_EQ(candidate_at(96, 260, 3), 1u);
  EXPECT_EQ(candidate_at(267, 260, 3), 2u);
  EXPECT_EQ(candidate_at(268, 260, 3), std::nullopt);
  EXPECT_EQ(candidate_at(269, 260, 3), std::nullopt);
  EXPECT_EQ(candidate_at(100, 290, 3), std::nullopt);
  EXPECT_EQ(candidate_at(100, 260, 0), std::nullopt);
  // More strings than the strip holds never make a zero-width cell.
  EXPECT_EQ(candidate_cell_width(300), 32);
}

TEST(HwPanelLayout, PointsAreBoxCoordinatesClampedAndThinned) {
  EXPECT_TRUE(in_writing_box(10, 10));
  EXPECT_TRUE(in_writing_box(269, 239));
  EXPECT_FALSE(in_writing_box(270, 100));
  EXPECT_FALSE(in_writing_box(100, 240));
  const Point p = pen_down_point(15, 20);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 10);
  Stroke s{p};
  EXPECT_FALSE(pen_move_point(s, 16, 21));       // 1.4 px away: dropped
  EXPECT_TRUE(pen_move_point(s, 17, 20));        // 2 px: kept
  const auto outside = pen_move_point(s, -50, 900);  // dragged off the box: on its edge
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->x, 0);
  EXPECT_EQ(outside->y, 230);
  EXPECT_EQ(pen_move_point({}, 400, 5)->x, 260);
}

TEST(HwPanelLayout, Placement) {
  const tarnel::screen::Area screen{0, 0, 1280, 1024};
  EXPECT_EQ(panel_position(false, {}, {200, 200}, screen).x, 200);
  const Position below = panel_position(true, {30, 500, 300, 540}, {200, 200}, screen);
  EXPECT_EQ(below.x, 30);
  EXPECT_EQ(below.y, 544);
  const Position clamped = panel_position(true, {-40, -100, 10, -20}, {200, 200}, screen);
  EXPECT_EQ(clamped.x, 0);
  EXPECT_EQ(clamped.y, 0);
  // A bar low on the screen: the panel opens above it, inside the work area.
  const Position above = panel_position(true, {1100, 950, 1280, 984}, {200, 200}, {0, 0, 1280, 990});
  EXPECT_EQ(above.y, 950 - 344 - 4);
  EXPECT_EQ(above.x, 1280 - 280);
  // A stored place past the corner comes back onto the screen.
  const Position stored = panel_position(false, {}, {5000, 5000}, screen);
  EXPECT_EQ(stored.x, 1280 - 280);
  EXPECT_EQ(stored.y, 1024 - 344);
}

TEST(HwPanelLayout, Conversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(truncate_to_int(-2.7f), -2);
  EXPECT_EQ(truncate_to_int(nan), 0);
  EXPECT_EQ(truncate_to_int(inf), 2147483647);
  EXPECT_EQ(truncate_to_int(-inf), -2147483647 - 1);
  EXPECT_EQ(round_to_int(2.5f), 3);
  EXPECT_EQ(round_to_int(-2.5f), -3);
  EXPECT_EQ(round_to_int(nan), 0);
}

TEST(OchwExchange, RequestText) {
  EXPECT_EQ(ochw_request({{{5, 7}}}), R"({"strokes":[[[5,7]]],"limit":8})");
  EXPECT_EQ(ochw_request({{{12.9f, 40}, {13, 41.5f}}, {{0, 0}}}), R"({"strokes":[[[12,40],[13,41]],[[0,0]]],"limit":8})");
  EXPECT_EQ(ochw_request({}), R"({"strokes":[],"limit":8})");
}

TEST(OchwExchange, Replies) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ochw_candidates(R"({"candidates":["一","二",3,"三"]})"), (V{"一", "二", "三"}));
  EXPECT_EQ(ochw_candidates(R"({"error":"empty strokes"})"), V{});
  EXPECT_EQ(ochw_candidates(R"({"candidates":"一"})"), V{});
  EXPECT_EQ(ochw_candidates("not json"), V{});
  EXPECT_EQ(ochw_candidates(""), V{});
  // A reply of more strings than the strip has cells keeps the first 8.
  std::string many = R"({"candidates":[)";
  for (int i = 0; i < 300; ++i) many += std::string(i ? "," : "") + "\"" + std::to_string(i) + "\"";
  many += "]}";
  const V kept = ochw_candidates(many);
  ASSERT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept.back(), "7");
}

// Errors about the recogniser itself mean it cannot serve this host at all;
// errors about one request do not.
TEST(OchwExchange, RepliesThatSayTheRecogniserIsUnavailable) {
  struct Case {
    const char* reply;
    bool unavailable;
  };
  const Case cases[] = {
      {R"({"error":"model not found: C:\\x\\ochw.ort"})", true},
      {R"({"error":"TARNEL_HW_DIR is not an absolute path: models"})", true},
      {R"({"error":"load model C:\\x\\ochw.ort: bad"})", true},
      {R"({"error":"empty strokes"})", false},
      {R"({"error":"parse: the line is not valid UTF-8"})", false},
      {R"({"candidates":[]})", false},
      {R"({"error":3})", false},
      {"not json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ochw_reply_says_unavailable(c.reply), c.unavailable) << c.reply;
}

TEST(OchwExchange, OnlyTheExactEngineNameSelectsTheProgram) {
  EXPECT_TRUE(selects_ochw(std::string("ochw")));
  EXPECT_FALSE(selects_ochw(std::string("OCHW")));
  EXPECT_FALSE(selects_ochw(std::string("ochw ")));
  EXPECT_FALSE(selects_ochw(std::nullopt));
}
