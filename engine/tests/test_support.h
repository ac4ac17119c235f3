// Fixtures shared by the engine tests: temporary folders, small dictionaries,
// scoped environment variables and the real ciku.db.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string str(const std::string& name = "") const;

 private:
  std::filesystem::path path_;
};

struct Row {
  std::string key;
  std::string value;
  long long weight;
};

// A dictionary database with the shipped tables. phrase/pinyin rows get jp from
// their key's syllables (a break in the key, ti'an, splits it there and is not stored); t9 rows are {digits, value, weight}; wubi rows {code, value, weight}.
struct FixtureDict {
  std::vector<Row> phrase;
  std::vector<Row> pinyin;
  std::vector<Row> t9;
  std::vector<Row> wubi;
};
void write_fixture_dict(const std::filesystem::path& file, const FixtureDict& dict);

// Runs SQL on a database file (for setting up and inspecting fixtures).
void exec_sql(const std::filesystem::path& file, const std::string& sql);
// First column of every row of a query, as text.
std::vector<std::string> query_column(const std::filesystem::path& file, const std::string& sql);

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value nullptr unsets
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// <build>/ciku.db, or empty when the test data folder is unknown.
std::string real_ciku_path();

void write_text(const std::filesystem::path& file, const std::string& content);
// The whole content of a file, as bytes (empty when it cannot be read).
std::string file_bytes(const std::filesystem::path& file);

// CPU time of the whole process, whichever threads spent it: on a loaded
// machine the wall clock of a call is mostly the scheduler's doing.
double process_cpu_ms();

// Polls `holds` every few milliseconds until it is true; false when it is
// not within the limit (a thread's work, awaited with a bound).
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds limit);

// Waits until the file holds the line (a child's ready file, say); false when
// it does not within the limit.
bool wait_for_line(const std::filesystem::path& file, const std::string& wanted, std::chrono::seconds limit);

// The text field `name` of every object in a JSON list (e.g. the words of a
// candidate list), in order; empty when the text is not a JSON list.
inline std::vector<std::string> string_fields(const std::string& json, const std::string& name) {
  std::vector<std::string> out;
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_array()) return out;
  for (const nlohmann::json& item : doc) {
    if (!item.is_object()) continue;
    const auto field = item.find(name);
    if (field != item.end() && field->is_string()) out.push_back(field->get<std::string>());
  }
  return out;
}

}  // namespace tarnel::test
