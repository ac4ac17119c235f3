/*
 * Builds an Engine from a dictionary path and two optional settings files in the same directory,
 * and manages its output-script mode. engine_open opens the databases and builds the syllable
 * table. engine_load then reads fuzzy.txt into fuzzy_rules, falling back to three initial swaps,
 * and traditional.txt into script, logging what it read. The parsers and format_rule_list work on
 * plain text.
 */
#include "engine/engine.h"

#include <cstdio>

#include "base/platform.h"
#include "base/text.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

// For a dictionary at d/x.db, beside(path, "fuzzy.txt") is d/fuzzy.txt.
fs::path beside(const std::string& dict_path, const char* name) {
  return path_from_utf8(dict_path).parent_path() / name;
}

// UTF-8 content of a settings file; a byte-order mark (Notepad writes one) is
// skipped. Absent when missing, unreadable or not UTF-8.
std::optional<std::string> read_settings_file(const fs::path& p) {
  auto content = read_file(p);
  if (!content) return std::nullopt;
  // Only the three-byte UTF-8 mark is stripped, before validation, so a file that starts with one
  // still passes.
  if (content->starts_with("\xEF\xBB\xBF")) *content = content->substr(3);
  if (!is_valid_utf8(*content)) return std::nullopt;
  return content;
}

}  // namespace

std::vector<std::string> parse_fuzzy_rules(std::string_view content) {
  std::vector<std::string> rules;
  // Each line is trimmed; blank lines and lines starting with # are dropped, so "# note\n z_zh
  // \n\n" gives {"z_zh"}. Names are not checked here; fuzzy_variants skips unknown ones.
  while (!content.empty()) {
    const size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    // A last line without a newline takes the rest of the content.
    content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
    line = trim_unicode(line);
    if (line.empty() || line.front() == '#') continue;
    rules.emplace_back(line);
  }
  return rules;
}

uint8_t parse_script_mode(std::string_view content) {
  // Matching ignores case after trimming: " Yes" gives traditional, "T2S" simplified, and anything
  // else, an empty file included, turns the script off.
  const std::string v = ascii_lower(trim_unicode(content));
  for (const char* word : {"1", "on", "yes", "true", "trad", "s2t", "traditional"})
    if (v == word) return kScriptTraditional;
  for (const char* word : {"2", "t2s", "simp", "simplified"})
    if (v == word) return kScriptSimplified;
  return kScriptOff;
}

std::string format_rule_list(const std::vector<std::string>& rules) {
  std::string out = "[";
  for (size_t i = 0; i < rules.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char32_t cp : decode_utf8(rules[i])) {
      switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        default:
          if (cp < 0x20 || cp == 0x7F) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
            out += buf;
          } else {
            append_utf8(out, cp);
          }
      }
    }
    out += '"';
  }
  return out + "]";
}

Result<Engine*> engine_open(const std::string& dict_path) {
  auto db = db_open(dict_path);
  // The database's message is kept behind an "open db: " prefix.
  if (!db.ok()) return Result<Engine*>::failure("open db: " + db.error());
  // The engine is returned as a raw pointer; nothing here frees it.
  auto* e = new Engine(build_syllable_table(), std::move(db.value()));
  return Result<Engine*>::success(e);
}

Engine* engine_load(const std::string& dict_path, bool force_sqlite) {
  auto opened = engine_open(dict_path);
  // The error text is dropped; callers only see nullptr.
  if (!opened.ok()) return nullptr;
  Engine* e = opened.value();

  const fs::path fuzzy_path = beside(dict_path, "fuzzy.txt");
  if (auto content = read_settings_file(fuzzy_path)) {
    e->fuzzy_rules = parse_fuzzy_rules(*content);
    log_line("[tarnel_ime] fuzzy rules from " + path_to_utf8(fuzzy_path) + ": " + format_rule_list(e->fuzzy_rules));
  } else {
    // A missing, unreadable or non-UTF-8 fuzzy.txt gives the default swaps, whereas a valid file
    // with no rule lines gives no rules at all.
    e->fuzzy_rules = {"z_zh", "c_ch", "s_sh"};
  }

  const fs::path trad_path = beside(dict_path, "traditional.txt");
  if (auto content = read_settings_file(trad_path)) {
    e->script = parse_script_mode(*content);
    log_line("[tarnel_ime] script mode = " + std::to_string(e->script) + " (from " + path_to_utf8(trad_path) + ")");
  }

  // force_sqlite only adds a log line here.
  if (force_sqlite) log_line("[tarnel_ime] index source: sqlite");
  return e;
}

int script_mode_value(const Engine& e) {
  // Any stored value other than 1 or 2 reads as 0.
  return (e.script == kScriptTraditional || e.script == kScriptSimplified) ? static_cast<int>(e.script) : 0;
}

void set_script_mode(Engine& e, int mode) {
  // Out-of-range modes such as 3 or -1 turn the script off.
  e.script = (mode == 1 || mode == 2) ? static_cast<uint8_t>(mode) : uint8_t{kScriptOff};
}

int cycle_script_mode(Engine& e) {
  // Off, traditional, simplified, then off again; an unknown value restarts at traditional, and
  // the new mode is returned.
  switch (e.script) {
    case kScriptOff: e.script = kScriptTraditional; break;
    case kScriptTraditional: e.script = kScriptSimplified; break;
    case kScriptSimplified: e.script = kScriptOff; break;
    default: e.script = kScriptTraditional; break;
  }
  return e.script;
}

}  // namespace tarnel
