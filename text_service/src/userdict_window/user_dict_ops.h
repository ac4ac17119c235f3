// What the user-dictionary window's buttons do: page loads, search, paging,
// saving and deleting dictionary entries, and the black/white list actions.
// The engine and the window are reached through the two tables below, so the
// rules run the same against the real engine and in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "state/cell.h"
#include "userdict_window/user_dict_model.h"

namespace tarnel {

// The management engine. Each call gives none when it is skipped (no engine,
// no such entry, a text holding a NUL); returned texts are already copied.
// An edit refused because another program holds the user database answers
// TARNEL_IME_USER_DB_BUSY, with nothing of it made.
struct DictEngine {
  std::function<std::optional<std::int64_t>(const std::string& query)> count;
  std::function<std::optional<std::string>(const std::string& query, int limit, int offset)> search_page;
  std::function<std::optional<std::string>()> blacklist;
  std::function<std::optional<std::string>()> whitelist;
  std::function<std::optional<std::string>()> user_list;
  std::function<std::optional<std::int64_t>(const std::string& key)> max_weight;
  std::function<std::optional<int>(const std::string& key, const std::string& value, std::int64_t weight)> upsert;
  std::function<std::optional<int>(const std::string& key, const std::string& value)> main_delete;
  std::function<std::optional<int>(const std::string& word, const std::string& reason)> add_blacklist;
  std::function<std::optional<int>(const std::string& word, const std::string& reason)> add_whitelist;
  std::function<int(const std::string& word)> remove_blacklist;  // 0 when skipped
  std::function<std::optional<int>(const std::string& word)> remove_whitelist;
  // How typing reads letters, asked of the engine: its candidate list for them
  // (the query's JSON), its sentence for them (empty when it reads none) and
  // its classification as typing asks for it (mode -1). None when it cannot be asked.
  std::function<std::optional<std::string>(const std::string& letters)> candidates;
  std::function<std::optional<std::string>(const std::string& letters)> sentence;
  std::function<std::optional<int>(const std::string& letters)> classify;
  // The engine library is bound, the management engine open and both main-edit entries present.
  std::function<bool()> supports_main_edit;
  // The same for the list actions (add_blacklist and get_whitelist present).
  std::function<bool()> supports_lists;
};

// The window side.
struct DictWindow {
  std::function<std::string(int id)> control_text;
  // A question with OK and Cancel; true for OK.
  std::function<bool(const std::string& text, const std::string& caption)> confirm;
  std::function<void(const std::string& text, const std::string& caption)> inform;
  // Lays the window out again and repaints it.
  std::function<void()> relayout;
  // Repaints only.
  std::function<void()> invalidate;
  // Unicode lower-case mapping.
  std::function<std::string(const std::string&)> lower;
};

// Told when another program holds the user database: the edit was not made.
// (The engine's answer for that is TARNEL_IME_USER_DB_BUSY.)
inline constexpr const char* kUserDictBusyMessage = "用户词库正被其他程序占用，请稍后再试";

enum class WordListAction { Block = 0, Pin = 1, Unblock = 2 };

using UserDictCell = SharedCell<UserDictState>;

void load_dict_page(const UserDictCell& state, const DictEngine& engine);
void start_dict_search(const UserDictCell& state, const DictEngine& engine, const DictWindow& window);
void change_dict_page(const UserDictCell& state, const DictEngine& engine, const DictWindow& window, int delta);
void save_dict_entry(const UserDictCell& state, const DictEngine& engine, const DictWindow& window);
void delete_main_entry(const UserDictCell& state, const DictEngine& engine, const DictWindow& window);
void apply_word_list_action(const UserDictCell& state, const DictEngine& engine, const DictWindow& window,
                            WordListAction action);
void set_user_dict_message(const UserDictCell& state, const std::string& text);

}  // namespace tarnel
