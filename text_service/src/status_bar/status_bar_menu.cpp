/*
 * Decides, without touching Windows, which Action a slot or a menu id stands for and which items
 * the menu holds. Fixed ids between 1001 and 1015 are looked up in one table, and plug-in entries
 * take ids from kPluginMenuBase upward in list order. Id 0 is a separator in the menu, and as a
 * chosen id, as from a dismissed menu, it maps to Command::None.
 */
#include "status_bar/status_bar_menu.h"

namespace tarnel::statusbar {
namespace {

// One menu id and its action; argument is a string literal, copied into Action.argument when
// looked up.
struct FixedItem {
  unsigned id;
  Command command;
  const char* argument;
};

// Menu ids with a fixed action (the texts of 1001, 1002 and 1007 follow the modes).
constexpr FixedItem kFixedItems[] = {
    {1001, Command::ToggleChinese, ""},  {1002, Command::TogglePunct, ""},
    {1007, Command::ToggleScript, ""},   {1003, Command::OpenHandwriting, ""},
    {1004, Command::OpenSymbols, ""},    {1006, Command::OpenEmoji, ""},
    {1005, Command::OpenUserDict, ""},   {1015, Command::TriggerPlugin, kVoicePluginId},
    {1010, Command::OpenAbout, "about"}, {1011, Command::OpenAbout, "privacy"},
    {1012, Command::OpenAbout, "terms"}, {1013, Command::OpenAbout, "openapi"},
    {1014, Command::Feedback, ""},
};

}  // namespace

Action slot_action(int slot) {
  switch (slot) {
    case 0: return {Command::ToggleChinese, ""};
    case 1: return {Command::TogglePunct, ""};
    case 2: return {Command::OpenSymbols, ""};
    case 3: return {Command::OpenEmoji, ""};
    case 4: return {Command::OpenHandwriting, ""};
    case 5: return {Command::OpenUserDict, ""};
    case 6: return {Command::ToggleScript, ""};
    case 7: return {Command::TriggerPlugin, kVoicePluginId};
    default: return {};
  }
}

// Every non-zero id here must also be in kFixedItems, or choosing it does nothing.
std::vector<MenuItem> build_menu(const BarModes& m, const std::vector<PluginSpec>& plugin_buttons) {
  std::vector<MenuItem> items{
      {1001, m.chinese ? "切换到英文\t✓中" : "切换到中文\t✓英"},
      {1002, m.chinese_punct ? "中文标点(。、)\t✓" : "英文标点(.,)\t✓"},
      {1007, m.script_mode != 0 ? "简繁输出：繁体" : "简繁输出：简体"},
      {0, ""},
      {1003, "手写输入"},
      {1004, "符号大全"},
      {1006, "Emoji 表情"},
      {1005, "词库管理"},
      {1015, "语音听写 (语)"},
      {0, ""},
      {1010, "关于"},
      {1011, "隐私政策"},
      {1012, "使用条款"},
      {1013, "开放 API"},
      {1014, "问题反馈"},
  };
  // The separator comes only before plug-in entries, so a menu with no plug-ins ends with the
  // feedback item.
  if (!plugin_buttons.empty()) items.push_back({0, ""});
  for (std::size_t j = 0; j < plugin_buttons.size(); ++j)
    items.push_back({kPluginMenuBase + static_cast<unsigned>(j), plugin_buttons[j].name});
  return items;
}

Action menu_action(unsigned id, const std::vector<PluginSpec>& plugin_buttons) {
  // Example: id 2001 with two buttons gives j = 1, the second plug-in's id; with only one button,
  // it gives None.
  if (id >= kPluginMenuBase) {
    const std::size_t j = id - kPluginMenuBase;
    if (j < plugin_buttons.size()) return {Command::TriggerPlugin, plugin_buttons[j].id};
    return {};
  }
  // An id between 1 and 1999 that is not in the table, and 0, give None.
  for (const FixedItem& item : kFixedItems)
    if (item.id == id) return {item.command, item.argument};
  return {};
}

// The toggles, handwriting, symbols and emoji fall to default and stay allowed on a secure
// desktop.
bool reaches_beyond_typing(Command command) {
  switch (command) {
    case Command::OpenUserDict:
    case Command::TriggerPlugin:
    case Command::OpenAbout:
    case Command::Feedback:
      return true;
    default:
      return false;
  }
}

// nullopt compares unequal to 1, so an unknown mode goes to 1.
std::int32_t next_script_mode(std::optional<std::int32_t> current) { return current == 1 ? 0 : 1; }

}  // namespace tarnel::statusbar
