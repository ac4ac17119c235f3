/*
 * Turns the panel's strokes into the one-line JSON request for the recogniser program, and reads
 * its reply line back. The reply is parsed by nlohmann::json with exceptions off, so malformed
 * replies give no candidates or false rather than throwing. The request is built by hand, and
 * needs no escaping because every value is an integer.
 */
#include "handwriting_panel/ochw_exchange.h"

#include <nlohmann/json.hpp>

#include "common/utf8.h"

namespace tarnel::hw_panel {

std::string ochw_request(const std::vector<Stroke>& strokes) {
  std::string out = "{\"strokes\":[";
  for (std::size_t s = 0; s < strokes.size(); ++s) {
    if (s) out += ',';
    out += '[';
    for (std::size_t i = 0; i < strokes[s].size(); ++i) {
      if (i) out += ',';
      // A point (12.9, -0.4) is written as [12,0], since truncation goes toward zero.
      out += '[' + std::to_string(truncate_to_int(strokes[s][i].x)) + ',' +
             std::to_string(truncate_to_int(strokes[s][i].y)) + ']';
    }
    out += ']';
  }
  out += "],\"limit\":8}";
  return out;
}

std::vector<std::string> ochw_candidates(std::string_view reply_line) {
  std::vector<std::string> out;
  if (!is_valid_utf8(reply_line)) return out;
  // With exceptions off, bad JSON yields a discarded value, which the is_object test rejects.
  const nlohmann::json reply = nlohmann::json::parse(reply_line, nullptr, false);
  if (!reply.is_object()) return out;
  const auto it = reply.find("candidates");
  if (it == reply.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    // Non-string entries are skipped and do not count toward the limit of 8.
    if (!item.is_string()) continue;
    out.push_back(item.get<std::string>());
    if (out.size() == kMaxCandidates) break;
  }
  return out;
}

bool ochw_reply_says_unavailable(std::string_view reply_line) {
  if (!is_valid_utf8(reply_line)) return false;
  const nlohmann::json reply = nlohmann::json::parse(reply_line, nullptr, false);
  if (!reply.is_object()) return false;
  const auto it = reply.find("error");
  if (it == reply.end() || !it->is_string()) return false;
  const std::string& text = it->get_ref<const std::string&>();
  // Errors about this request itself return false, so only other errors mark the recogniser
  // unavailable.
  return text != "empty strokes" && !text.starts_with("parse: ");
}

bool selects_ochw(const std::optional<std::string>& engine_value) { return engine_value && *engine_value == "ochw"; }

}  // namespace tarnel::hw_panel
