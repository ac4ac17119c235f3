/*
 * Parses plugins.json into PluginSpec values and builds the built-in voice entry. The document may
 * be an object with an optional "plugins" member, or an array of at most one element. Each plug-in
 * may be an object with named fields, or an array of 4 to 6 values in field order. nlohmann::json
 * parses the text while a DuplicateWatch sees each parse event and records the first repeated
 * watched key, which the parsed value, a map of unique keys, cannot show. Errors come back as
 * Result failures naming the type found, the missing field, or a line and column.
 */
#include "plugins/plugin_spec.h"

#include <array>
#include <nlohmann/json.hpp>

#include "common/windows_path.h"

namespace tarnel {
namespace {

using json = nlohmann::json;

// The order is the positional form's order: the first four are the required strings, then button,
// then enabled.
constexpr std::array<const char*, 6> kFields{"id", "name", "exe", "event", "button", "enabled"};

bool is_field(const std::string& key) {
  for (const char* f : kFields)
    if (key == f) return true;
  return false;
}

// Any other type, object included, is reported as a map.
std::string kind_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    case json::value_t::number_float: return "floating point";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string type_error(const json& v, const char* expected) {
  return "invalid type: " + kind_of(v) + ", expected " + expected;
}

// "line L column C" of a byte offset.
std::string place_of(std::string_view text, std::size_t byte) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// Duplicate members among those the document and its plug-in records read;
// other members may repeat. Containers are tracked with the key they sit under.
struct DuplicateWatch {
  // seen collects keys only in watched containers, and only until the first duplicate is found.
  struct Frame {
    bool object = false;
    std::string key;  // member name of this container in its parent
    std::vector<std::string> seen;
  };
  std::vector<Frame> frames;
  std::string pending_key;
  std::string duplicate;

  // Depth 0 is the top-level document, and only when it is an object.
  bool is_document(std::size_t i) const { return i == 0 && frames[0].object; }
  bool is_plugin_record(std::size_t i) const {
    // A plug-in record is an object at depth 2, inside the array held under the document's
    // "plugins" key. Positional records have no keys to watch.
    return i == 2 && frames[i].object && !frames[1].object && frames[1].key == "plugins" && is_document(0);
  }
  void on_event(json::parse_event_t event, const json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // Each container takes the key it sits under. Clearing the pending key gives array
        // elements an empty key.
        frames.push_back({event == json::parse_event_t::object_start, pending_key, {}});
        pending_key.clear();
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case json::parse_event_t::key: {
        pending_key = parsed.get<std::string>();
        const std::size_t i = frames.size() - 1;
        const bool watched = (is_document(i) && pending_key == "plugins") ||
                             (is_plugin_record(i) && is_field(pending_key));
        // Repeats elsewhere, or of unknown fields, pass. After the first duplicate, the search
        // stops.
        if (!watched || !duplicate.empty()) break;
        auto& seen = frames[i].seen;
        // Example: {"plugins":[{"id":"a","id":"b"}]} records "id".
        if (std::find(seen.begin(), seen.end(), pending_key) != seen.end()) duplicate = pending_key;
        seen.push_back(pending_key);
        break;
      }
      default:
        break;
    }
  }
};

Result<std::string> read_string(const json& v) {
  if (!v.is_string()) return Result<std::string>::failure(type_error(v, "a string"));
  return Result<std::string>::success(v.get<std::string>());
}

Result<PluginSpec> read_plugin(const json& v) {
  using R = Result<PluginSpec>;
  // Members by position: the record form or the positional (array) form.
  std::array<const json*, 6> members{};
  // In object form, absent fields stay null pointers, and unknown keys are ignored.
  if (v.is_object()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto it = v.find(kFields[i]);
      if (it != v.end()) members[i] = &*it;
    }
    for (std::size_t i = 0; i < 4; ++i)
      if (!members[i]) return R::failure(std::string("missing field `") + kFields[i] + "`");
  } else if (v.is_array()) {
    // In array form, missing trailing elements leave button and enabled unset. A 4- or 5-element
    // array passes despite the message's wording.
    if (v.size() < 4 || v.size() > 6)
      return R::failure("invalid length " + std::to_string(v.size()) +
                        ", expected struct PluginSpec with 6 elements");
    for (std::size_t i = 0; i < v.size(); ++i) members[i] = &v[i];
  } else {
    return R::failure(type_error(v, "struct PluginSpec"));
  }
  PluginSpec spec;
  std::string* texts[] = {&spec.id, &spec.name, &spec.exe, &spec.event};
  for (std::size_t i = 0; i < 4; ++i) {
    auto s = read_string(*members[i]);
    if (!s.ok()) return R::failure(s.error());
    *texts[i] = s.value();
  }
  // An absent or null button keeps PluginSpec's default; any other value must be a string.
  if (members[4] && !members[4]->is_null()) {
    auto s = read_string(*members[4]);
    if (!s.ok()) return R::failure(s.error());
    spec.button = s.value();
  }
  if (members[5]) {
    // Null is not accepted here: it fails with "invalid type: null, expected a boolean".
    if (!members[5]->is_boolean()) return R::failure(type_error(*members[5], "a boolean"));
    spec.enabled = members[5]->get<bool>();
  }
  return R::success(std::move(spec));
}

}  // namespace

std::string voice_program_path(std::string_view install_folder) {
  // An empty result is how callers learn there is no voice program.
  if (install_folder.empty()) return {};
  return join_windows_path(install_folder, R"(voice\morvel_voice.exe)");
}

PluginSpec builtin_voice_plugin(std::string_view install_folder) {
  PluginSpec voice;
  voice.id = kVoicePluginId;
  voice.name = "语音听写";
  voice.exe = voice_program_path(install_folder);
  voice.event = "TarnelMorVel_VoiceToggle_Event";
  voice.button = "语";
  voice.enabled = true;
  // builtin lets plugin_start_refusal start this entry even in an elevated host.
  voice.builtin = true;
  return voice;
}

Result<std::vector<PluginSpec>> parse_plugins_file(std::string_view text) {
  using R = Result<std::vector<PluginSpec>>;
  // The reader takes no byte-order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return R::failure("expected value at line 1 column 1");
  DuplicateWatch watch;
  json doc;
  try {
    // The callback always returns true, so no value is dropped; it only feeds the watch.
    doc = json::parse(text.begin(), text.end(), [&](int, json::parse_event_t event, json& parsed) {
      watch.on_event(event, parsed);
      return true;
    });
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    // nlohmann's text is "[json...] parse error at line L, column C: <reason>".
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos) what = what.substr(colon + 2);
    // nlohmann's own position is replaced with place_of's. e.byte counts the bytes read, so one
    // less is the offset of the byte where parsing stopped, or 0 when nothing was read.
    return R::failure(what + " at " + place_of(text, e.byte > 0 ? e.byte - 1 : 0));
  }
  // Checked only after a successful parse, so syntax errors take precedence.
  if (!watch.duplicate.empty()) return R::failure("duplicate field `" + watch.duplicate + "`");

  const json* list = nullptr;
  // Example: "{}" and "[]" both succeed with no plug-ins, and "[[...]]" takes the inner array as
  // the list.
  if (doc.is_object()) {
    auto it = doc.find("plugins");
    if (it != doc.end()) list = &*it;
  } else if (doc.is_array()) {
    if (doc.size() > 1)
      return R::failure("invalid length " + std::to_string(doc.size()) +
                        ", expected struct PluginsFile with 1 element");
    if (!doc.empty()) list = &doc[0];
  } else {
    return R::failure(type_error(doc, "struct PluginsFile"));
  }
  std::vector<PluginSpec> out;
  if (!list) return R::success(std::move(out));
  // Example: {"plugins":{}} fails with "invalid type: map, expected a sequence".
  if (!list->is_array()) return R::failure(type_error(*list, "a sequence"));
  for (std::size_t j = 0; j < list->size(); ++j) {
    auto spec = read_plugin((*list)[j]);
    // The first bad record ends the parse, e.g. "missing field `exe` in plugins[2]".
    if (!spec.ok()) return R::failure(spec.error() + " in plugins[" + std::to_string(j) + "]");
    out.push_back(std::move(spec.value()));
  }
  return R::success(std::move(out));
}

}  // namespace tarnel
