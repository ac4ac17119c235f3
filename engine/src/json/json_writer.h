// Compact JSON text of the engine's list results: raw UTF-8, keys in ascending
// byte order, shortest round-trip numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"

namespace tarnel {

void append_json_string(std::string& out, std::string_view s);
void append_json_number(std::string& out, double v);

std::string to_json(const std::vector<Candidate>& list);
std::string to_json(const std::vector<SentenceResult>& list);
std::string to_json(const std::vector<UserWord>& list);
std::string to_json(const std::vector<DictEntry>& list);
std::string to_json(const std::vector<ListEntry>& list);
std::string to_json(const std::vector<std::string>& list);

}  // namespace tarnel
