#include "userdict_window/user_dict_ops.h"

#include <algorithm>

#include "common/unicode_text.h"
#include "common/utf8.h"
#include "keystroke/candidate_fetch.h"
#include "syllable/syllable.h"
#include "tarnel_ime.h"

namespace tarnel {
namespace {

std::string trimmed(const DictWindow& window, int id) { return std::string(trim_unicode_space(window.control_text(id))); }

// A search, a page turn or a deletion: the list changes, and the message of
// an earlier action goes with the list it was about.
void refresh(const UserDictCell& state, const DictEngine& engine, const DictWindow& window) {
  load_dict_page(state, engine);
  set_user_dict_message(state, "");
  window.relayout();
}

std::string quoted(const std::string& word) { return "「" + word + "」"; }

// The selected row's word, or the word box's text.
std::string action_word(const UserDictCell& state, const DictWindow& window) {
  {
    auto s = state->lock();
    if (s->selected && *s->selected < s->rows.size()) return s->rows[*s->selected].value;
  }
  return trimmed(window, kDictWordBox);
}

// Letters and syllable breaks as typing leaves them: a break never first or
// twice in a row (ce'shi'xin, xi'an), one may end them (hao': a break typed
// after the last syllable divides nothing).
bool letters_and_breaks(std::string_view pinyin) {
  if (pinyin.ends_with('\'')) pinyin.remove_suffix(1);
  for (const LetterRun& run : runs_between_breaks(pinyin))
    if (run.text.empty() || !std::all_of(run.text.begin(), run.text.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      return false;
  return true;
}

// The busy answer of an edit: another program holds the user database, and
// nothing of the edit was made.
std::string refused_busy(const std::string& outcome) { return outcome + ":" + kUserDictBusyMessage; }

// The engine's classification of exactly one letter.
constexpr int kSingleLetter = 3;

// Whether the engine reads every run of the letters between breaks as pinyin
// (it has a sentence for each); none when it cannot be asked.
std::optional<bool> read_as_pinyin(const DictEngine& engine, const std::string& pinyin) {
  for (const LetterRun& run : runs_between_breaks(pinyin)) {
    if (run.text.empty()) continue;
    const auto sentence = engine.sentence(std::string(run.text));
    if (!sentence) return std::nullopt;
    if (sentence->empty()) return false;
  }
  return true;
}

// Whether typing the letters offers the word already: the engine's list holds it.
bool offered_now(const DictEngine& engine, const std::string& pinyin, const std::string& word) {
  const auto reply = engine.candidates(pinyin);
  const auto list = reply ? keys::parse_candidates(*reply) : std::nullopt;
  return list && std::any_of(list->begin(), list->end(), [&](const Candidate& c) { return c.word == word; });
}

// Why typing the pinyin would never offer the word, or nothing when it would.
// The engine decides, as for typing: a word its list holds for the letters is
// offered; letters it leaves as they are offer no word; one letter offers its
// words whatever their length; other letters a word with one character per
// syllable, or per letter of an abbreviation, as the query counts them.
std::optional<std::string> never_offered(const DictEngine& engine, const std::string& pinyin, const std::string& word) {
  const std::string not_pinyin = quoted(pinyin) + "不是拼音:打这几个字母不出词";
  if (!letters_and_breaks(pinyin)) return not_pinyin;
  if (offered_now(engine, pinyin, word)) return std::nullopt;
  if (pinyin.find('\'') == std::string::npos) {
    const auto kind = engine.classify(pinyin);
    if (kind == keys::kClassifyRawLetters) return not_pinyin;
    if (kind == kSingleLetter) return std::nullopt;
  }
  const auto pinyin_read = read_as_pinyin(engine, pinyin);
  if (!pinyin_read) return std::nullopt;
  if (!*pinyin_read) return not_pinyin;
  const std::size_t wanted = keys::characters_typed(pinyin);
  const std::size_t chars = utf8_to_utf32(word).size();
  if (chars == wanted) return std::nullopt;
  const bool abbreviation = wanted == pinyin.size() && std::all_of(pinyin.begin(), pinyin.end(), is_initial_letter);
  const std::string count = std::to_string(wanted);
  return quoted(word) + "打 " + pinyin + " 时不会出现:" +
         (abbreviation ? pinyin + " 是 " + count + " 个字的首字母" : "拼音有 " + count + " 个音节") + ",词须是 " +
         count + " 个字(现为 " + std::to_string(chars) + " 个)";
}

bool on_list(const std::optional<std::string>& list_json, const std::string& word) {
  if (!list_json) return false;
  const std::vector<std::string> words = parse_list_words(*list_json);
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

void load_dict_page(const UserDictCell& state, const DictEngine& engine) {
  std::string query;
  std::size_t page = 0;
  {
    auto s = state->lock();
    query = s->query;
    page = s->page;
  }
  const std::int64_t counted = engine.count(query).value_or(0);
  const auto rows_json = engine.search_page(query, kDictPageRows, static_cast<int>(static_cast<std::uint32_t>(page) * kDictPageRows));
  std::vector<DictRow> rows = rows_json ? parse_dict_rows(*rows_json) : std::vector<DictRow>{};
  const auto black = engine.blacklist();
  const auto white = engine.whitelist();
  const auto users = engine.user_list();
  std::vector<std::string> blocked = black ? parse_list_words(*black) : std::vector<std::string>{};
  std::vector<std::string> pinned = white ? parse_list_words(*white) : std::vector<std::string>{};
  std::vector<std::string> user_words = users ? parse_user_words(*users) : std::vector<std::string>{};
  flag_dict_rows(rows, blocked, pinned, user_words);

  auto s = state->lock();
  s->rows = std::move(rows);
  s->total = counted > 0 ? static_cast<std::uint64_t>(counted) : 0;
  s->blocked_words = std::move(blocked);
  s->pinned_words = std::move(pinned);
  s->user_words = std::move(user_words);
  s->scroll = 0;
  s->selected.reset();
}

void start_dict_search(const UserDictCell& state, const DictEngine& engine, const DictWindow& window) {
  const std::string query = trimmed(window, kDictSearchBox);
  {
    auto s = state->lock();
    s->query = query;
    s->page = 0;
  }
  refresh(state, engine, window);
}

void change_dict_page(const UserDictCell& state, const DictEngine& engine, const DictWindow& window, int delta) {
  {
    auto s = state->lock();
    const auto next = user_dict_page_after(s->page, s->total, delta);
    if (!next) return;
    s->page = *next;
  }
  refresh(state, engine, window);
}

void save_dict_entry(const UserDictCell& state, const DictEngine& engine, const DictWindow& window) {
  const std::string word = trimmed(window, kDictWordBox);
  const std::string pinyin = window.lower(trimmed(window, kDictPinyinBox));
  const std::string weight_text = trimmed(window, kDictWeightBox);
  auto tell = [&](const std::string& text) {
    set_user_dict_message(state, text);
    window.invalidate();
  };
  if (word.empty() || pinyin.empty()) {
    tell("保存需要「词语」和「拼音」两项");
    return;
  }
  const auto weight = parse_dict_weight(weight_text);
  if (!weight || *weight < 0) {
    const std::int64_t highest = engine.max_weight(pinyin).value_or(0);
    const std::string rule = dict_weight_too_large(weight_text)
                                 ? "权重太大,最大为 " + std::to_string(INT64_MAX) + "。"
                                 : std::string("权重须为非负整数。");
    // The status line shows only the latest message: this one is in the dialog.
    set_user_dict_message(state, "");
    window.invalidate();
    window.inform(rule + "当前" + quoted(pinyin) + "主库最高词频 = " + std::to_string(highest), "权重");
    return;
  }
  if (!engine.supports_main_edit()) return;
  if (auto why = never_offered(engine, pinyin, word)) {
    tell(*why);
    return;
  }
  // 2: an older engine holds the word until the user database is free.
  const int saved = engine.upsert(pinyin, word, *weight).value_or(0);
  if (saved == TARNEL_IME_USER_DB_BUSY) {
    tell(refused_busy("未保存" + quoted(word)));
    return;
  }
  if (saved != 1 && saved != 2) {
    tell("保存" + quoted(word) + "失败");
    return;
  }
  load_dict_page(state, engine);
  set_user_dict_message(state, saved == 2 ? "已暂存" + quoted(word) + ":用户词库正被其他程序占用,空出后写入"
                                          : "已保存" + quoted(word) + "(" + pinyin + ", 词频 " +
                                                std::to_string(*weight) + ")");
  window.relayout();
}

void delete_main_entry(const UserDictCell& state, const DictEngine& engine, const DictWindow& window) {
  std::string key, value;
  {
    auto s = state->lock();
    if (!s->selected || *s->selected >= s->rows.size()) return;
    key = s->rows[*s->selected].key;
    value = s->rows[*s->selected].value;
  }
  if (!window.confirm("确定从主库删除" + quoted(value) + "(" + key + ")?此操作直接改主库文件。", "删除主库词条")) return;
  const int deleted = engine.main_delete(key, value).value_or(0);
  if (deleted == TARNEL_IME_USER_DB_BUSY) {
    set_user_dict_message(state, refused_busy("未删除" + quoted(value)));
    window.invalidate();
    return;
  }
  if (deleted <= 0) return;
  {
    auto s = state->lock();
    if (s->page > 0 && s->rows.size() <= 1) --s->page;
  }
  refresh(state, engine, window);
}

void apply_word_list_action(const UserDictCell& state, const DictEngine& engine, const DictWindow& window,
                            WordListAction action) {
  if (!engine.supports_lists()) {
    set_user_dict_message(state, "当前引擎 DLL 不支持黑白名单(请用新版 tarnel_ime.dll)");
    window.invalidate();
    return;
  }
  const std::string word = action_word(state, window);
  if (word.empty()) {
    set_user_dict_message(state, "先在列表里选一个词(或在上方「词语」框里填词)");
    window.invalidate();
    return;
  }
  std::string message;
  switch (action) {
    case WordListAction::Block: {
      const int blocked = engine.add_blacklist(word, "用户手动屏蔽").value_or(0);
      message = blocked == 1                         ? "已屏蔽" + quoted(word)
                : blocked == TARNEL_IME_USER_DB_BUSY ? refused_busy("屏蔽" + quoted(word) + "失败")
                                                     : "屏蔽" + quoted(word) + "失败(可能已在名单里)";
      break;
    }
    case WordListAction::Pin: {
      // Both parts or neither: a block that cannot be lifted now is not pinned over.
      const int unblocked = engine.remove_blacklist(word);
      const int pinned =
          unblocked == TARNEL_IME_USER_DB_BUSY ? unblocked : engine.add_whitelist(word, "用户置顶").value_or(0);
      if (pinned == 1) {
        message = "已置顶" + quoted(word) + (unblocked >= 1 ? "(同时解除屏蔽)" : "");
      } else if (pinned == TARNEL_IME_USER_DB_BUSY) {
        message = refused_busy("置顶" + quoted(word) + "失败");
      } else if (on_list(engine.whitelist(), word)) {
        // Asked twice, the pin the user wants is there: no failure to report.
        message = quoted(word) + "已经置顶";
      } else {
        message = "置顶" + quoted(word) + "失败(可能已在名单里)";
      }
      break;
    }
    case WordListAction::Unblock: {
      const int b = engine.remove_blacklist(word);
      const int w = b == TARNEL_IME_USER_DB_BUSY ? b : engine.remove_whitelist(word).value_or(0);
      message = w == TARNEL_IME_USER_DB_BUSY ? refused_busy("解除" + quoted(word) + "失败")
                : b + w > 0 ? "已解除" + quoted(word) + "(黑" + std::to_string(b) + " 白" + std::to_string(w) + ")"
                                            : quoted(word) + "本来就不在黑白名单里";
      break;
    }
  }
  load_dict_page(state, engine);
  set_user_dict_message(state, message);
  window.relayout();
}

void set_user_dict_message(const UserDictCell& state, const std::string& text) { state->lock()->message = text; }

}  // namespace tarnel
