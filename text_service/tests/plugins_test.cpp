// plugins.json: the reader, the backslash retry, program resolution and the
// decisions around starting a plug-in's program.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "plugins/plugin_list.h"

namespace tarnel {
namespace {

// The user folder where plugins.json is looked up.
constexpr const char* kDir = R"(C:\Users\u\AppData\Local\Tarnel)";
// Installed elsewhere than the usual program folder: the installation is
// where the library is.
constexpr const char* kInstall = R"(D:\Apps\TarnelIME)";
// Where the built-in voice program sits under kInstall.
constexpr const char* kVoice = R"(D:\Apps\TarnelIME\voice\morvel_voice.exe)";

// A file system of named files and the log lines written.
struct FakeDisk {
  std::map<std::string, std::string> files;
  std::set<std::string> present;  // programs and folders that exist
  std::vector<std::string> log;
  std::optional<std::string> dir = std::string(kDir);
  bool elevated = false;
  std::string install = kInstall;
  // Counts calls to the read callback, so a test can prove that plugins.json was never opened.
  int reads = 0;

  // Each call builds an environment from the fields as they are now. The callbacks capture this,
  // so the FakeDisk must outlive the environment.
  PluginEnv env() {
    return {dir,
            [this](const std::string& p) -> std::optional<std::string> {
              ++reads;
              auto it = files.find(p);
              if (it == files.end()) return std::nullopt;
              return it->second;
            },
            [this](const std::string& p) { return present.count(p) > 0; },
            [this](std::string_view line) { log.emplace_back(line); },
            elevated,
            install};
  }
  // Puts the text at kDir joined with plugins.json.
  void plugins_json(std::string text) { files[join_windows_path(kDir, "plugins.json")] = std::move(text); }
};

TEST(PluginsFile, ReadsRecordsAndPositionalForm) {
  // Object records ignore unknown fields such as "x", and enabled defaults to true. A null button
  // means no button. A six-item array is a record read by position. A key repeated inside an
  // unrelated object is not an error.
  auto r = parse_plugins_file(R"({"plugins":[
      {"id":"dict","name":"词典","exe":"C:/T/d.exe","event":"E1","button":"典","x":[1,2]},
      {"id":"b","name":"B","exe":"b.exe","event":"E2","button":null,"enabled":false},
      ["c","C","c.exe","E3","C",true]], "other": {"id": 1, "id": 2}})");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r.value().size(), 3u);
  EXPECT_EQ(r.value()[0].name, "词典");
  EXPECT_EQ(r.value()[0].button, "典");
  EXPECT_TRUE(r.value()[0].enabled);
  EXPECT_FALSE(r.value()[1].button.has_value());
  EXPECT_FALSE(r.value()[1].enabled);
  EXPECT_EQ(r.value()[2].event, "E3");
  EXPECT_TRUE(parse_plugins_file(" {}\r\n\t").ok());
  EXPECT_TRUE(parse_plugins_file("{}").value().empty());
}

// Syntax errors give a line and column, and a BOM counts as one. Record errors name the missing or
// repeated field or the expected type. A record given by position must have exactly six items.
TEST(PluginsFile, Errors) {
  struct Case {
    const char* text;
    const char* error_part;
  } cases[] = {
      {"", "line 1 column 1"},
      {"\xEF\xBB\xBF{}", "line 1 column 1"},
      {"{}\n x", "line 2 column 2"},
      {R"({"plugins":[{"name":"n","exe":"e"}]})", "missing field `id`"},
      {R"({"plugins":[{"id":"i","name":"n"}]})", "missing field `exe`"},
      {R"({"plugins":[{"id":"i","name":"n","exe":"e","event":"v","id":"j"}]})", "duplicate field `id`"},
      {R"({"plugins":[],"plugins":[]})", "duplicate field `plugins`"},
      {R"({"plugins":[{"id":1,"name":"n","exe":"e","event":"v"}]})", "expected a string"},
      {R"({"plugins":[{"id":"i","name":null,"exe":"e","event":"v"}]})", "expected a string"},
      {R"({"plugins":[{"id":"i","name":"n","exe":"e","event":"v","enabled":1}]})", "expected a boolean"},
      {R"({"plugins":{}})", "expected a sequence"},
      {R"({"plugins":null})", "expected a sequence"},
      {R"({"plugins":[3]})", "expected struct PluginSpec"},
      {R"({"plugins":[["a","b"]]})", "expected struct PluginSpec with 6 elements"},
      {"[]]", "line 1 column 3"},
      {"7", "expected struct PluginsFile"},
  };
  for (const Case& c : cases) {
    auto r = parse_plugins_file(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " -> " << r.error();
  }
}

// Without plugins.json the list is empty unless the installed voice program exists. It then stands
// in as a built-in entry with its own event, and nothing is logged.
TEST(PluginList, WithoutPluginsJsonTheVoiceProgramStandsIn) {
  FakeDisk disk;
  EXPECT_TRUE(load_plugins_with(disk.env()).empty());
  disk.present.insert(kVoice);
  auto list = load_plugins_with(disk.env());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "voice");
  EXPECT_EQ(list[0].exe, kVoice);  // keeps its backslashes
  EXPECT_EQ(list[0].event, "TarnelMorVel_VoiceToggle_Event");
  EXPECT_TRUE(list[0].builtin);
  EXPECT_TRUE(disk.log.empty());
}

TEST(PluginList, WithoutAnInstallationFolderNoVoiceProgramStandsIn) {
  FakeDisk disk;
  disk.install.clear();
  // With an empty installation folder, relative voice paths are not probed even though they are
  // present.
  disk.present = {R"(voice\morvel_voice.exe)", R"(\voice\morvel_voice.exe)"};
  EXPECT_TRUE(load_plugins_with(disk.env()).empty());
}

TEST(PluginList, WithoutAUserFolderOnlyTheVoiceProgramIsOffered) {
  FakeDisk disk;
  disk.dir.reset();
  disk.present.insert(kVoice);
  // A plugins.json wherever a fallback folder might be is never read.
  disk.files[R"(C:\Temp\Tarnel\plugins.json)"] =
      R"({"plugins":[{"id":"x","name":"x","exe":"C:/x.exe","event":"e","button":"x"}]})";
  disk.present.insert("C:/x.exe");
  // With no user folder nothing is read, so only the built-in voice program is offered.
  auto list = load_plugins_with(disk.env());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "voice");
}

// plugins.json is the user's to write: an elevated host neither reads it nor
// takes the event or program of its "voice" entry.
TEST(PluginList, InAnElevatedHostOnlyTheBuiltInVoicePluginIsOffered) {
  FakeDisk disk;
  disk.plugins_json(R"({"plugins":[
      {"id":"voice","name":"V","exe":"C:/v.exe","event":"FileVoiceEvent"},
      {"id":"x","name":"X","exe":"C:/x.exe","event":"e","button":"x"}]})");
  disk.present = {"C:/v.exe", "C:/x.exe", kVoice};
  disk.elevated = true;
  auto list = load_plugins_with(disk.env());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].builtin);
  EXPECT_EQ(list[0].event, "TarnelMorVel_VoiceToggle_Event");
  // An elevated host never calls read. Once the installed voice program is gone, it offers nothing
  // at all.
  EXPECT_EQ(disk.reads, 0);
  disk.present.erase(kVoice);
  EXPECT_TRUE(load_plugins_with(disk.env()).empty());
  disk.elevated = false;
  // Without elevation, both file entries are offered.
  EXPECT_EQ(load_plugins_with(disk.env()).size(), 2u);
}

TEST(PluginList, EmptyObjectAndBadFiles) {
  FakeDisk disk;
  disk.present.insert(kVoice);
  disk.plugins_json("{}");
  // An existing but empty list does not bring in the voice program.
  EXPECT_TRUE(load_plugins_with(disk.env()).empty());
  EXPECT_TRUE(disk.log.empty());
  for (const char* bad : {"", "\xEF\xBB\xBF{}"}) {
    disk.log.clear();
    disk.plugins_json(bad);
    EXPECT_TRUE(load_plugins_with(disk.env()).empty());
    ASSERT_EQ(disk.log.size(), 1u);
    // A file that fails to parse gives an empty list and exactly one log line with the file's
    // path.
    EXPECT_EQ(disk.log[0].rfind("[plugin] plugins.json parse FAIL ", 0), 0u) << disk.log[0];
    EXPECT_NE(disk.log[0].find(std::string(" -> ") + kDir + "\\plugins.json"), std::string::npos);
  }
}

TEST(PluginList, SingleBackslashesAreRetriedDoubled) {
  FakeDisk disk;
  // \T and \d are not JSON escapes, so the first parse fails and a retry with the backslashes
  // doubled succeeds. The resolved exe then uses forward slashes, and one hint line is logged.
  disk.plugins_json(R"({"plugins":[{"id":"d","name":"D","exe":"C:\Tools\dict.exe","event":"e"}]})");
  disk.present.insert(R"(C:\Tools\dict.exe)");
  auto list = load_plugins_with(disk.env());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].exe, "C:/Tools/dict.exe");
  ASSERT_EQ(disk.log.size(), 1u);
  EXPECT_EQ(disk.log[0], "[plugin] plugins.json auto-fixed backslashes (hint: use / or \\\\ in exe path)");

  // \t and \n are escapes: the first parse succeeds with a tab and a line feed.
  disk.log.clear();
  disk.plugins_json(R"({"plugins":[{"id":"n","name":"N","exe":"C:\tools\new.exe","event":"e"}]})");
  disk.present.insert(R"(C:\tools\new.exe)");
  // The tab and line feed make a path that is not present, so the entry is dropped and a line is
  // logged.
  EXPECT_TRUE(load_plugins_with(disk.env()).empty());
  ASSERT_EQ(disk.log.size(), 1u);
  EXPECT_EQ(disk.log[0], "[plugin] plugin 'n' declared but exe missing: C:\tools\new.exe");
}

TEST(PluginList, DisabledDroppedSilentlyOthersResolved) {
  FakeDisk disk;
  disk.plugins_json(R"({"plugins":[
      {"id":"off","name":"O","exe":"C:/o.exe","event":"e","enabled":false},
      {"id":"rel","name":"R","exe":"plugins\\rec\\rec.exe","event":"e"},
      {"id":"voice","name":"V","exe":"nowhere.exe","event":"e","button":"语"},
      {"id":"rel","name":"second","exe":"C:/second.exe","event":"e"}]})");
  // The relative exe is found under the installation once its leading plugins folder is dropped. A
  // voice entry whose exe is missing falls back to the installed voice program but is not marked
  // built-in.
  disk.present = {"C:/o.exe", R"(D:\Apps\TarnelIME\rec/rec.exe)", kVoice,
                  "C:/second.exe"};
  auto list = load_plugins_with(disk.env());
  // The disabled entry is gone without a log line, and both "rel" entries stay in the list.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].exe, "D:/Apps/TarnelIME/rec/rec.exe");
  EXPECT_EQ(list[1].exe, "D:/Apps/TarnelIME/voice/morvel_voice.exe");
  EXPECT_FALSE(list[1].builtin);
  EXPECT_TRUE(disk.log.empty());
  // find_plugin takes the first match and compares ids case-sensitively.
  EXPECT_EQ(find_plugin(list, "rel")->name, "R");  // the first of two
  EXPECT_EQ(find_plugin(list, "Rel"), nullptr);
  // Only labelled entries other than the voice plug-in become buttons.
  auto buttons = plugin_buttons_of(list);
  // The voice entry's label is left out and the other entries have none, so there are no buttons.
  EXPECT_TRUE(buttons.empty());
}

TEST(PluginExe, CandidateOrder) {
  PluginSpec p;
  p.id = "x";
  p.exe = R"(plugins\plugins\x.exe)";
  // A relative exe is tried under the user folder as written, then under the installation, where
  // in this case only the file name is kept.
  EXPECT_EQ(plugin_exe_candidates(p, kDir, kInstall),
            (std::vector<std::string>{std::string(kDir) + R"(\plugins\plugins\x.exe)",
                                      R"(D:\Apps\TarnelIME\x.exe)"}));
  p.exe = "tools/MorVel_Voice.exe";
  // An exe named like the voice program in another case adds the installed voice program as a
  // third and last candidate.
  EXPECT_EQ(plugin_exe_candidates(p, kDir, kInstall).back(), kVoice);
  EXPECT_EQ(plugin_exe_candidates(p, kDir, kInstall).size(), 3u);
  for (const char* absolute : {R"(D:\a.exe)", "d:/a.exe", R"(\\server\share\a.exe)", R"(\\?\C:\a.exe)",
                               R"(\\.\pipe\x)"}) {
    p.exe = absolute;
    p.id = "voice";
    EXPECT_EQ(plugin_exe_candidates(p, kDir, kInstall), (std::vector<std::string>{absolute, kVoice}));
  }
  // An installation of unknown place offers neither its folder nor its voice program.
  p.exe = "tools/morvel_voice.exe";
  // An empty installation folder leaves only the user-folder candidate.
  EXPECT_EQ(plugin_exe_candidates(p, kDir, ""),
            (std::vector<std::string>{std::string(kDir) + R"(\tools/morvel_voice.exe)"}));
  p.exe = "a.exe";
  // When no candidate is present, no program is chosen.
  EXPECT_EQ(resolve_plugin_exe(p, kDir, kInstall, [](const std::string&) { return false; }), std::nullopt);
}

TEST(PluginStart, ElevatedHostsAndOddPathsStartNothingFromTheFile) {
  PluginSpec file_entry;
  file_entry.exe = "C:/x.exe";
  // A file entry starts only when the second flag is false and the third is true. Each refusal
  // names its reason.
  EXPECT_EQ(plugin_start_refusal(file_entry, false, true), std::nullopt);
  EXPECT_NE(plugin_start_refusal(file_entry, true, true)->find("elevated"), std::string::npos);
  EXPECT_NE(plugin_start_refusal(file_entry, false, false)->find("not a regular file on a local drive"),
            std::string::npos);
  const PluginSpec voice = builtin_voice_plugin(kInstall);
  // The built-in voice plug-in may start with the second flag set, but not when the third flag is
  // false.
  EXPECT_EQ(plugin_start_refusal(voice, true, true), std::nullopt);
  EXPECT_TRUE(plugin_start_refusal(voice, true, false).has_value());
}

}  // namespace
}  // namespace tarnel
