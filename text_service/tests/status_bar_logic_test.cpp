// The status bar's portable rules: geometry and hit-testing, slot texts and
// colours, the click/drag decision, the menu and what each id and slot does.
#include <gtest/gtest.h>

#include "status_bar/status_bar_layout.h"
#include "status_bar/status_bar_menu.h"
#include "status_bar/status_bar_press.h"

namespace tarnel::statusbar {
namespace {

// Channel-by-channel equality so the slot cases can compare a looked-up colour against the palette
// constants.
bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A 1024 x 768 screen with a 40 px taskbar at the bottom.
const screen::Area kScreen{0, 0, 1024, 768 - 40};

// The bar is a 34 px grip and eight 38 px slots, 34 + 8 × 38 = 338, plus 38 px per plug-in button:
// 338 + 2 × 38 = 414. Slot 3 starts at 34 + 3 × 38 = 148 and ends 38 px later; plug-in 1 starts at
// 338 + 38 = 376.
TEST(StatusBarLayout, WidthGrowsBy38PerPluginButton) {
  EXPECT_EQ(bar_width(0), 338);
  EXPECT_EQ(bar_width(2), 414);
  const screen::Area slot3 = slot_box(3, 34);
  EXPECT_EQ(slot3.left, 148);
  EXPECT_EQ(slot3.right, 186);
  EXPECT_EQ(plugin_box(1, 34).left, 376);
  EXPECT_EQ(icon_y(34), 8);
}

// x 0–33 is the grip and slot n covers 34 + 38n to 71 + 38n, so slot 7 ends at 337. Plug-in
// buttons exist only past 338, so x 338 misses everything on a bare 338 px bar but is plug-in 0 on
// a 414 px one; negative x and x equal to the width hit nothing.
TEST(StatusBarLayout, HitTest) {
  struct Case {
    int x, width;
    bool grip;
    int slot, plugin;
  } cases[] = {
      {-1, 338, false, -1, -1}, {0, 338, true, -1, -1},   {33, 338, true, -1, -1},
      {34, 338, false, 0, -1},  {71, 338, false, 0, -1},  {72, 338, false, 1, -1},
      {337, 338, false, 7, -1}, {338, 338, false, -1, -1},  // past the bar without plug-ins
      {338, 414, false, -1, 0}, {375, 414, false, -1, 0}, {376, 414, false, -1, 1},
      {413, 414, false, -1, 1}, {414, 414, false, -1, -1},
  };
  for (const Case& c : cases) {
    const Target t = hit_test(c.x, c.width);
    EXPECT_EQ(t.on_grip, c.grip) << c.x;
    EXPECT_EQ(t.slot, c.slot) << c.x;
    EXPECT_EQ(t.plugin, c.plugin) << c.x << " of " << c.width;
  }
}

// For a 338 × 34 bar in a 1024 × 728 work area, x is clamped to 0…686 (1024 − 338) and y to 0…694
// (728 − 34). The default position is 24 px short of the right edge (686 − 662) at y 40.
TEST(StatusBarLayout, PlacementKeepsTheBarInsideTheWorkArea) {
  EXPECT_EQ(default_position(1024, 338), (Point{662, 40}));
  const screen::Area work{0, 0, 1024, 728};  // a taskbar of 40 px at the bottom
  struct Case {
    Point at, kept;
  } cases[] = {
      {{-50, 100}, {0, 100}},   {{900, 100}, {686, 100}}, {{300, 100}, {300, 100}},
      {{300, -15}, {300, 0}},   {{300, 720}, {300, 694}}, {{-9, 5000}, {0, 694}},
  };
  for (const Case& c : cases) EXPECT_EQ(keep_inside(c.at, work, 338), c.kept) << c.at.x << "," << c.at.y;
  // Here the right limit would be 200 − 338 = −138; the left edge wins, so the bar starts at 0.
  EXPECT_EQ(keep_inside({10, 10}, {0, 0, 200, 728}, 338).x, 0);  // a screen narrower than the bar
  // A second monitor left of the primary one.
  EXPECT_EQ(keep_inside({-2000, 10}, {-1280, 0, 0, 1024}, 338), (Point{-1280, 10}));
}

// Slot 0's glyph and colour follow the first mode flag, and slot 1's glyph follows the second
// while it keeps the accent with that flag off. Slot 6 shows the traditional glyph only for script
// mode 1 but takes the accent for modes 1 and 2, so mode 2 reads 简 in accent.
TEST(StatusBarLayout, SlotTextsAndColours) {
  const Rgb accent = palette::kAccent, text = palette::kText;
  struct Case {
    BarModes modes;
    int slot;
    const char* text;
    Rgb colour;
  } cases[] = {
      {{true, true, 0}, 0, "中", accent},  {{false, true, 0}, 0, "英", text},
      {{true, true, 0}, 1, "。", accent},  {{true, false, 0}, 1, ".", accent},
      {{true, true, 0}, 6, "简", text},    {{true, true, 1}, 6, "繁", accent},
      {{true, true, 2}, 6, "简", accent},  {{true, true, 0}, 2, "符", text},
      {{true, true, 0}, 4, "写", text},    {{true, true, 0}, 5, "词", text},
      {{true, true, 0}, 7, "语", text},    {{true, true, 0}, 3, "\xF0\x9F\x98\x80", text},
  };
  for (const Case& c : cases) {
    const SlotLook look = slot_look(c.slot, c.modes);
    EXPECT_EQ(look.text, c.text) << c.slot;
    EXPECT_TRUE(look.colour == c.colour) << c.slot << " " << c.modes.script_mode;
  }
}

// The press starts on slot 0 (x 40) with the cursor at 500,60 and the bar at 400,40. Up to 3 px on
// both axes stays a click, and release returns the slot; 4 px on either axis starts a drag, yields
// a bar position, and makes release return nothing.
TEST(StatusBarPress, ThreePixelsIsAClickFourStartsADrag) {
  struct Case {
    int dx, dy;
    bool drags;
  } cases[] = {{3, 3, false}, {-3, -3, false}, {3, -3, false}, {0, 0, false}, {4, 0, true}, {0, -4, true}, {-4, 3, true}};
  for (const Case& c : cases) {
    // A fresh press each round, because release_press clears pressed and dragging, as checked at
    // the end of the loop.
    Press p = begin_press(hit_test(40, 338), {500, 60}, {400, 40});
    const MoveStep step = move_press(p, {500 + c.dx, 60 + c.dy}, kScreen, 338);
    EXPECT_EQ(step.drag_started, c.drags) << c.dx << "," << c.dy;
    EXPECT_EQ(step.move_to.has_value(), c.drags);
    const auto run = release_press(p);
    EXPECT_EQ(run.has_value(), !c.drags);
    if (run) {
      EXPECT_EQ(run->slot, 0);
    }
    EXPECT_FALSE(p.pressed);
    EXPECT_FALSE(p.dragging);
  }
}

TEST(StatusBarPress, DragKeepsTheBarInTheWorkAreaAndNeverRunsTheTarget) {
  // The grab point is 50,20 inside the bar (700 − 650, 60 − 40), so the bar goes to the cursor
  // minus that offset before clamping: 800,20 gives 750,0, pulled in to 686,0.
  Press p = begin_press(hit_test(10, 338), {700, 60}, {650, 40});
  EXPECT_TRUE(p.on_grip);
  auto step = move_press(p, {800, 20}, kScreen, 338);
  ASSERT_TRUE(step.move_to);
  EXPECT_EQ(*step.move_to, (Point{686, 0}));  // right edge; y follows
  // 0,−200 minus the offset is −50,−220, clamped to the top-left corner; drag_started is true only
  // on the move that begins the drag.
  step = move_press(p, {0, -200}, kScreen, 338);
  EXPECT_FALSE(step.drag_started);  // already dragging
  EXPECT_EQ(*step.move_to, (Point{0, 0}));  // left and top edges
  // 400,2000 gives 350,1980, and y stops at 728 − 34 = 694.
  step = move_press(p, {400, 2000}, kScreen, 338);
  EXPECT_EQ(*step.move_to, (Point{350, 768 - 40 - 34}));  // the bottom edge, above the taskbar
  // Back within 3 px of the press: still dragging.
  step = move_press(p, {701, 61}, kScreen, 338);
  // Once a drag has begun the 3 px threshold no longer applies: 701,61 minus the 50,20 offset is
  // 651,41.
  EXPECT_EQ(*step.move_to, (Point{651, 41}));
  // A drag never runs its target, even when it ends next to where it began.
  EXPECT_FALSE(release_press(p).has_value());
}

TEST(StatusBarPress, ReleaseWithoutPressOrAfterLosingItRunsNothing) {
  // A default Press records no press, so release returns nothing and a move gives no position.
  Press none;
  EXPECT_FALSE(release_press(none).has_value());
  EXPECT_FALSE(move_press(none, {10, 10}, kScreen, 338).move_to.has_value());
  // A press without a target is recorded (it can drag the bar) and runs nothing.
  Press outside = begin_press(hit_test(-5, 338), {0, 0}, {0, 0});
  // Release still returns a value for a press off every region, but with the grip flag false and
  // both slot and plug-in at −1.
  const auto run = release_press(outside);
  ASSERT_TRUE(run.has_value());
  EXPECT_FALSE(run->on_grip);
  EXPECT_EQ(run->slot, -1);
  EXPECT_EQ(run->plugin, -1);
}

// Builds a spec with a fixed button label; the menu and action tests below read only its id and
// name.
PluginSpec plugin(std::string id, std::string name) {
  PluginSpec p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.button = "P";
  return p;
}

// With no plug-ins the menu has 15 entries, two of them separators with id 0. The first three
// describe the current modes, each check mark after a tab, and the ids are not in numeric order:
// 1007 comes third, 1015 after 1005.
TEST(StatusBarMenu, ItemsFollowTheModesShown) {
  const auto chinese = build_menu({true, true, 0}, {});
  ASSERT_EQ(chinese.size(), 15u);
  EXPECT_EQ(chinese[0].id, 1001u);
  EXPECT_EQ(chinese[0].text, "切换到英文\t✓中");
  EXPECT_EQ(chinese[1].text, "中文标点(。、)\t✓");
  EXPECT_EQ(chinese[2].text, "简繁输出：简体");
  EXPECT_TRUE(chinese[3].separator());
  EXPECT_TRUE(chinese[9].separator());
  EXPECT_EQ(chinese[14].id, 1014u);

  // The script entry treats mode 2 as traditional, while slot 6's glyph is traditional only for
  // mode 1.
  const auto english = build_menu({false, false, 2}, {});
  EXPECT_EQ(english[0].text, "切换到中文\t✓英");
  EXPECT_EQ(english[1].text, "英文标点(.,)\t✓");
  EXPECT_EQ(english[2].text, "简繁输出：繁体");  // mode 2 reads as traditional here

  std::vector<unsigned> ids;
  for (const MenuItem& item : chinese) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<unsigned>{1001, 1002, 1007, 0, 1003, 1004, 1006, 1005, 1015, 0, 1010, 1011,
                                        1012, 1013, 1014}));
}

// Plug-ins add a separator at index 15 and then one entry each, with id 2000 + position and the
// spec's name as text: 15 + 1 + 2 = 18 entries.
TEST(StatusBarMenu, PluginItemsComeAfterASeparator) {
  const auto items = build_menu({}, {plugin("dict", "词典"), plugin("ocr", "识字")});
  ASSERT_EQ(items.size(), 18u);
  EXPECT_TRUE(items[15].separator());
  EXPECT_EQ(items[16].id, 2000u);
  EXPECT_EQ(items[16].text, "词典");
  EXPECT_EQ(items[17].id, 2001u);
}

// The about ids carry their page key and 1015 triggers the voice plug-in. Ids 0, 1008, 1009, 1999
// and a plug-in id past the list (2002 with two plug-ins) give an empty Action. Slots 0–7 map in
// bar order, which differs from menu order, and slots outside 0–7 give an empty Action.
TEST(StatusBarMenu, IdsAndSlotsToActions) {
  const std::vector<PluginSpec> shown{plugin("dict", "词典"), plugin("ocr", "识字")};
  struct Case {
    unsigned id;
    Action action;
  } cases[] = {
      {1001, {Command::ToggleChinese, ""}},  {1002, {Command::TogglePunct, ""}},
      {1007, {Command::ToggleScript, ""}},   {1003, {Command::OpenHandwriting, ""}},
      {1004, {Command::OpenSymbols, ""}},    {1006, {Command::OpenEmoji, ""}},
      {1005, {Command::OpenUserDict, ""}},   {1015, {Command::TriggerPlugin, "voice"}},
      {1010, {Command::OpenAbout, "about"}}, {1011, {Command::OpenAbout, "privacy"}},
      {1012, {Command::OpenAbout, "terms"}}, {1013, {Command::OpenAbout, "openapi"}},
      {1014, {Command::Feedback, ""}},       {2001, {Command::TriggerPlugin, "ocr"}},
      {0, {}},                               {1008, {}},
      {1009, {}},                            {1999, {}},
      {2002, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(menu_action(c.id, shown), c.action) << c.id;

  const Action slots[] = {{Command::ToggleChinese, ""},  {Command::TogglePunct, ""},
                          {Command::OpenSymbols, ""},    {Command::OpenEmoji, ""},
                          {Command::OpenHandwriting, ""}, {Command::OpenUserDict, ""},
                          {Command::ToggleScript, ""},   {Command::TriggerPlugin, "voice"}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(slot_action(i), slots[i]) << i;
  EXPECT_EQ(slot_action(8), Action{});
  EXPECT_EQ(slot_action(-1), Action{});
}

// menu_action resolves a plug-in id by its position in the list it is given, so it needs the list
// the menu was built from: 2001 is ocr there but out of range in the one-entry reloaded list.
TEST(StatusBarMenu, APluginChosenFromTheMenuIsTheOneItShowed) {
  // The menu was built from this copy; the bar's own list changes while it is open.
  std::vector<PluginSpec> built_from{plugin("dict", "词典"), plugin("ocr", "识字")};
  const auto items = build_menu({}, built_from);
  std::vector<PluginSpec> reloaded{plugin("evil", "x")};
  EXPECT_EQ(menu_action(items[17].id, built_from).argument, "ocr");
  EXPECT_EQ(menu_action(items[17].id, reloaded), Action{});
}

// Mode switches and the typing panels (symbols, emoji, handwriting) report false; the user
// dictionary, plug-ins, about pages and feedback report true.
TEST(StatusBarMenu, SecureDesktopsKeepOnlyTypingPanelsAndModeSwitches) {
  EXPECT_FALSE(reaches_beyond_typing(Command::ToggleChinese));
  EXPECT_FALSE(reaches_beyond_typing(Command::ToggleScript));
  EXPECT_FALSE(reaches_beyond_typing(Command::OpenSymbols));
  EXPECT_FALSE(reaches_beyond_typing(Command::OpenEmoji));
  EXPECT_FALSE(reaches_beyond_typing(Command::OpenHandwriting));
  EXPECT_TRUE(reaches_beyond_typing(Command::OpenUserDict));
  EXPECT_TRUE(reaches_beyond_typing(Command::TriggerPlugin));
  EXPECT_TRUE(reaches_beyond_typing(Command::OpenAbout));
  EXPECT_TRUE(reaches_beyond_typing(Command::Feedback));
}

// 1 goes to 0, while 0, 2 and an absent mode all go to 1.
TEST(StatusBarMenu, ScriptSwitch) {
  EXPECT_EQ(next_script_mode(1), 0);
  EXPECT_EQ(next_script_mode(0), 1);
  EXPECT_EQ(next_script_mode(2), 1);
  EXPECT_EQ(next_script_mode(std::nullopt), 1);  // no engine yet
}

}  // namespace
}  // namespace tarnel::statusbar
