/*
 * Builds the text of a feedback package: the time stamp and archive names, system_info.txt, the
 * two JSON entries and the ordered entry list. It also turns paths and arguments into the forms
 * shown to the user or handed to PowerShell and a Windows command line. Every function is pure
 * string work on its arguments, with no shared state and no order of calls.
 */
#include "feedback/feedback_package.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/product_links.h"

namespace tarnel {
namespace {

// Pads to at least two digits: 5 gives "05", while 123 prints whole as "123". Sixteen bytes hold
// any int.
std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// A JSON string of a text, escaped as JSON requires.
std::string json_string(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

}  // namespace

// Year padded to four digits, then the two-digit fields: 2026,1,2,3,4,5 gives "20260102-030405".
std::string feedback_stamp(const LocalTime& t) {
  char year[16];
  std::snprintf(year, sizeof year, "%04d", t.year);
  return year + two(t.month) + two(t.day) + "-" + two(t.hour) + two(t.minute) + two(t.second);
}

std::string feedback_archive_name(const std::string& stamp, int attempt) {
  // An attempt of 1 or less gets no suffix; attempt 3 gives "TarnelIME-feedback-<stamp>-3.zip".
  const std::string suffix = attempt > 1 ? "-" + std::to_string(attempt) : "";
  return "TarnelIME-feedback-" + stamp + suffix + ".zip";
}

std::string system_info_text(const std::string& stamp, std::uint32_t cpu_count) {
  return "app: TarnelIME (tarnelagent_ime) v0.7.0\n"
         "timestamp: " + stamp + "\n"
         "os: Windows (windows)\n"
         "arch: x86_64\n"
         "cpu_count: " + (cpu_count == 0 ? std::string("?") : std::to_string(cpu_count)) + "\n";
}

std::string repo_meta_json(const std::string& log_path) {
  const std::pair<const char*, std::string> members[] = {
      {"build", "dev"},
      {"forum", kForumUrl},
      {"ime_version", "0.7.0"},
      {"log_path", log_path},
      {"website", kWebsiteUrl},
  };
  // The object is written by hand so the members keep the array's order and a two-space indent.
  // Each key and value goes through json_string, so quotes or control characters in log_path are
  // escaped.
  std::string out = "{\n";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ",\n";
    first = false;
    out += "  " + json_string(key) + ": " + json_string(value);
  }
  return out + "\n}";
}

std::string feedback_settings_json(const std::string& log_path) {
  // The raw prefix ends at "log_path": so that the escaped path followed by "}" closes the object.
  return R"({"_note":"TarnelIME has no settings.json; keys never leave native layer","log_path":)" +
         json_string(log_path) + "}";
}

std::vector<ZipEntry> feedback_entries(const std::string& system_info, const std::string& log_path,
                                       const std::optional<std::string>& log_tail) {
  std::vector<ZipEntry> entries = {
      {"description.txt", kFeedbackDescription},
      {"system_info.txt", system_info},
      {"repo_meta.json", repo_meta_json(log_path)},
      {"settings.json", feedback_settings_json(log_path)},
  };
  // The log entry goes last, under logs/, which entry_relative_path maps to a subfolder.
  if (log_tail) entries.push_back({"logs/tarnel_dll_log.txt", *log_tail});
  return entries;
}

namespace {

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view without_trailing_separators(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  return folder;
}

// Whether path lies in folder (given without trailing separators): equal to
// it, or continuing with a separator.
bool starts_with_folder(std::string_view path, std::string_view folder) {
  // An empty folder never matches, so a base of only separators does not rewrite every path.
  if (folder.empty() || path.size() < folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i)
    if (fold_ascii(path[i]) != fold_ascii(folder[i])) return false;
  // The separator check keeps "C:\Users\ab" from matching "C:\Users\abc\x".
  return path.size() == folder.size() || path[folder.size()] == '\\' || path[folder.size()] == '/';
}

}  // namespace

std::string path_without_account(std::string_view path, const std::optional<std::string>& local_app_data,
                                 const std::optional<std::string>& user_profile) {
  // The local folder usually lies inside the profile: it is tried first.
  const std::pair<const std::optional<std::string>*, const char*> bases[] = {
      {&local_app_data, "%LOCALAPPDATA%"}, {&user_profile, "%USERPROFILE%"}};
  for (const auto& [base, name] : bases) {
    if (!*base) continue;
    const std::string_view folder = without_trailing_separators(**base);
    if (starts_with_folder(path, folder)) return name + std::string(path.substr(folder.size()));
  }
  return std::string(path);
}

std::string feedback_saved_message(const std::string& archive) {
  return "反馈包已保存到：\n" + archive + "\n\n在论坛发帖时请附上这个文件。";
}

std::string feedback_desktop_dir(const std::optional<std::string>& user_profile, const std::string& temp_dir,
                                 const std::function<bool(const std::string&)>& is_dir) {
  // Without a profile, Desktop is looked for under the temporary folder; if it is missing there,
  // the temporary folder itself is used.
  const std::string base = user_profile ? *user_profile : temp_dir;
  const std::string desktop = join_windows_path(base, "Desktop");
  return is_dir(desktop) ? desktop : temp_dir;
}

std::string powershell_single_quoted(std::string_view text) {
  // ' and the typographic single quotes U+2018 to U+201B all close a quoted text.
  static constexpr std::string_view kQuotes[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};
  std::string out = "'";
  std::size_t i = 0;
  // Each quote is matched as a whole UTF-8 sequence before anything is copied byte by byte: it's
  // gives 'it''s'.
  while (i < text.size()) {
    bool matched = false;
    for (std::string_view q : kQuotes) {
      if (text.substr(i, q.size()) == q) {
        out.append(q).append(q);
        i += q.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[i++];
  }
  return out + "'";
}

std::string compress_archive_command(const std::string& work_dir, const std::string& archive) {
  return "Compress-Archive -LiteralPath (Get-ChildItem -LiteralPath " + powershell_single_quoted(work_dir) +
         " -Force).FullName -DestinationPath " + powershell_single_quoted(archive) + " -Force";
}

std::string quote_command_line_argument(std::string_view arg) {
  // Text without blanks or quotes goes out bare; empty text still becomes "".
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and one more escapes the quote itself: a\"b gives
    // "a\\\"b".
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      // Backslashes that do not precede a quote stay literal.
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// Only forward slashes change; the name is not otherwise checked.
std::string entry_relative_path(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

}  // namespace tarnel
