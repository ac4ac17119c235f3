// The user-dictionary window's engine calls on the management engine.
#include <optional>

#include "common/utf8.h"
#include "engine_binding/engine_binding_win.h"
#include "engine_binding/engine_lock.h"
#include "userdict_window/user_dict_window_win.h"

namespace tarnel {
namespace {

// The bound table and the open management engine, or none.
struct Bound {
  // Points at the table held by the binding that load_ime_dll returns.
  const EngineApi* api;
  // The management engine; each call this file makes on it directly is under EngineCallLock.
  TarnelEngine* handle;
};

// None when the library failed to load or no management engine is open; the callers below then
// return none, or false for supports_lists.
std::optional<Bound> bound() {
  const EngineBinding& b = load_ime_dll();
  if (!b.ok()) return std::nullopt;
  TarnelEngine* h = mgmt_engine_handle();
  if (!h) return std::nullopt;
  return Bound{&b.value(), h};
}

// Strings with an embedded NUL are refused, since c_str() would cut them short at the engine's C
// boundary.
bool has_nul(std::initializer_list<const std::string*> texts) {
  for (const std::string* t : texts)
    if (find_nul(*t)) return true;
  return false;
}

// Takes over a text the engine returned (NULL counts as an empty list).
std::optional<std::string> take_text(const Bound& b, char* r) {
  // A NULL result becomes the text of an empty JSON array, which the model's parsers read as no
  // entries.
  if (!r) return std::string("[]");
  // The copy is taken first, and only then is the engine's string released through the table's
  // free_string.
  std::string out = sanitize_utf8(r);
  b.api->free_string(r);
  return out;
}

std::optional<std::string> list_call(char* (*EngineApi::*entry)(TarnelEngine*)) {
  const auto b = bound();
  // entry is a member pointer into the table; an entry left null makes the call return none.
  if (!b || !(b->api->*entry)) return std::nullopt;
  char* r = nullptr;
  {
    EngineCallLock lock(b->handle);
    r = (b->api->*entry)(b->handle);
  }
  return take_text(*b, r);
}

std::optional<int> add_to_list(int (*EngineApi::*entry)(TarnelEngine*, const char*, const char*), const std::string& word,
                               const std::string& reason) {
  const auto b = bound();
  if (!b || !(b->api->*entry) || has_nul({&word, &reason})) return std::nullopt;
  EngineCallLock lock(b->handle);
  return (b->api->*entry)(b->handle, word.c_str(), reason.c_str());
}

}  // namespace

// Each DictEngine callback binds afresh through bound() on every call. So a call made while the
// library or engine is missing returns none, and a later call can still succeed.
DictEngine management_dict_engine() {
  DictEngine e;
  e.count = [](const std::string& q) -> std::optional<std::int64_t> {
    const auto b = bound();
    if (!b || !b->api->dict_count || has_nul({&q})) return std::nullopt;
    EngineCallLock lock(b->handle);
    return b->api->dict_count(b->handle, q.c_str());
  };
  // limit and offset go to the engine unchanged; the page comes back as text through take_text.
  e.search_page = [](const std::string& q, int limit, int offset) -> std::optional<std::string> {
    const auto b = bound();
    if (!b || !b->api->dict_search_page || has_nul({&q})) return std::nullopt;
    char* r = nullptr;
    {
      EngineCallLock lock(b->handle);
      r = b->api->dict_search_page(b->handle, q.c_str(), limit, offset);
    }
    return take_text(*b, r);
  };
  e.blacklist = [] { return list_call(&EngineApi::get_blacklist); };
  e.whitelist = [] { return list_call(&EngineApi::get_whitelist); };
  e.user_list = [] { return engine_user_list(); };
  e.max_weight = [](const std::string& k) -> std::optional<std::int64_t> {
    const auto b = bound();
    if (!b || !b->api->main_max_weight || has_nul({&k})) return std::nullopt;
    EngineCallLock lock(b->handle);
    return b->api->main_max_weight(b->handle, k.c_str());
  };
  e.upsert = [](const std::string& k, const std::string& v, std::int64_t w) -> std::optional<int> {
    const auto b = bound();
    if (!b || !b->api->main_upsert || has_nul({&k, &v})) return std::nullopt;
    EngineCallLock lock(b->handle);
    return b->api->main_upsert(b->handle, k.c_str(), v.c_str(), w);
  };
  e.main_delete = [](const std::string& k, const std::string& v) -> std::optional<int> {
    const auto b = bound();
    if (!b || !b->api->main_delete || has_nul({&k, &v})) return std::nullopt;
    EngineCallLock lock(b->handle);
    return b->api->main_delete(b->handle, k.c_str(), v.c_str());
  };
  e.add_blacklist = [](const std::string& w, const std::string& r) { return add_to_list(&EngineApi::add_blacklist, w, r); };
  e.add_whitelist = [](const std::string& w, const std::string& r) { return add_to_list(&EngineApi::add_whitelist, w, r); };
  e.remove_blacklist = [](const std::string& w) { return engine_remove_blacklist(w); };
  e.remove_whitelist = [](const std::string& w) -> std::optional<int> {
    const auto b = bound();
    if (!b || !b->api->remove_whitelist || has_nul({&w})) return std::nullopt;
    EngineCallLock lock(b->handle);
    return b->api->remove_whitelist(b->handle, w.c_str());
  };
  e.candidates = [](const std::string& letters) { return mgmt_session().query(letters); };
  e.sentence = [](const std::string& letters) { return mgmt_session().smart_sentence(letters); };
  e.classify = [](const std::string& letters) { return mgmt_session().classify_with(letters, -1); };
  e.supports_main_edit = [] { return engine_supports_main_edit(); };
  // Lists count as supported only when both add_blacklist and get_whitelist are present.
  e.supports_lists = [] {
    const auto b = bound();
    return b && b->api->add_blacklist && b->api->get_whitelist;
  };
  return e;
}

}  // namespace tarnel
