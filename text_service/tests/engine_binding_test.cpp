// The binding of the engine's entry points, the library and dictionary search,
// and the bridge's forwarding and fallbacks, against a fake engine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_binding/bridge.h"
#include "engine_binding/engine_api.h"
#include "engine_binding/library_paths.h"
#include "engine_binding/typing_slot.h"

namespace tarnel {
namespace {

// ---- a fake engine library ----------------------------------------------

struct FakeEngine {
  std::vector<std::string> calls;
  int in_call = 0;
  int max_parallel = 0;
};

FakeEngine g_engine_object;
TarnelEngine* const kHandle = reinterpret_cast<TarnelEngine*>(&g_engine_object);
std::vector<std::string> g_freed;

char* dup(const char* s) {
  char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

TarnelEngine* fake_load(const char* path, int force) {
  g_engine_object.calls.push_back(std::string("load ") + (path ? path : "(null)") + " " +
                                  std::to_string(force));
  return path ? kHandle : nullptr;
}
char* fake_query(TarnelEngine* h, const char* p) {
  auto* e = reinterpret_cast<FakeEngine*>(h);
  if (!e || !p) return nullptr;
  // Detect overlapping calls on the handle.
  ++e->in_call;
  e->max_parallel = std::max(e->max_parallel, e->in_call);
  std::this_thread::yield();
  --e->in_call;
  return dup("[]");
}
char* fake_sentence(TarnelEngine*, const char* p) { return p ? dup("你好世界") : nullptr; }
void fake_learn(TarnelEngine* h, const char* k, const char* w) {
  reinterpret_cast<FakeEngine*>(h)->calls.push_back(std::string("learn ") + k + " " + w);
}
void fake_free_string(char* s) {
  g_freed.push_back(s);
  std::free(s);
}
void fake_free(TarnelEngine* h) { reinterpret_cast<FakeEngine*>(h)->calls.push_back("free"); }
int fake_script(TarnelEngine*) { return 1; }

struct FakeLibrary {
  std::map<std::string, void*> symbols;
  std::set<std::string> missing;
};

void* fake_lookup(void* context, const char* name) {
  auto* lib = static_cast<FakeLibrary*>(context);
  if (lib->missing.count(name)) return nullptr;
  auto it = lib->symbols.find(name);
  return it == lib->symbols.end() ? nullptr : it->second;
}

FakeLibrary full_library() {
  FakeLibrary lib;
  lib.symbols = {{"tarnel_ime_load", reinterpret_cast<void*>(fake_load)},
                 {"tarnel_ime_query", reinterpret_cast<void*>(fake_query)},
                 {"tarnel_ime_smart_sentence", reinterpret_cast<void*>(fake_sentence)},
                 {"tarnel_ime_learn", reinterpret_cast<void*>(fake_learn)},
                 {"tarnel_ime_free_string", reinterpret_cast<void*>(fake_free_string)},
                 {"tarnel_ime_free", reinterpret_cast<void*>(fake_free)},
                 {"tarnel_ime_script", reinterpret_cast<void*>(fake_script)},
                 {"tarnel_ime_cycle_script", reinterpret_cast<void*>(fake_script)}};
  return lib;
}

// ---- binding --------------------------------------------------------------

TEST(BindEngineApi, RequiredEntriesFailInTableOrderOptionalOnesStayEmpty) {
  struct Case {
    std::set<std::string> missing;
    std::string error;  // empty: binds
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"tarnel_ime_cycle_script"}, ""},
      {{"tarnel_ime_learn"}, "missing symbol: tarnel_ime_learn"},
      {{"tarnel_ime_free", "tarnel_ime_query"}, "missing symbol: tarnel_ime_query"},
      {{"tarnel_ime_load"}, "missing symbol: tarnel_ime_load"},
  };
  for (const auto& c : cases) {
    FakeLibrary lib = full_library();
    lib.missing = c.missing;
    int module_tag = 0;
    EngineBinding b = bind_engine_api(&module_tag, fake_lookup, &lib);
    if (c.error.empty()) {
      ASSERT_TRUE(b.ok()) << b.error();
      EXPECT_EQ(b->module, &module_tag);
      EXPECT_NE(b->learn, nullptr);
      EXPECT_NE(b->script, nullptr);
      EXPECT_EQ(b->cycle_script == nullptr, c.missing.count("tarnel_ime_cycle_script") == 1);
      EXPECT_EQ(b->to_trad, nullptr);  // not exported by the fake
    } else {
      ASSERT_FALSE(b.ok());
      EXPECT_EQ(b.error(), c.error);
    }
  }
}

// ---- search order ---------------------------------------------------------

struct FakeEnv {
  FakeEnv(std::map<std::string, std::string> v, std::set<std::string> f,
          std::string folder = R"(C:\Program Files\TarnelIME)")
      : vars(std::move(v)), files(std::move(f)), install_folder(std::move(folder)) {}
  std::map<std::string, std::string> vars;
  std::set<std::string> files;
  std::string install_folder;
  bool elevated = false;
  std::vector<std::string> lines;  // refusals reported
  std::optional<std::string> var(const char* name) const {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  PathEnv env() {
    return PathEnv{[this](const char* n) { return var(n); },
                   [this](const std::string& p) { return files.count(p) > 0; },
                   install_folder,
                   var("LOCALAPPDATA"),
                   elevated,
                   [this](const std::string& line) { lines.push_back(line); }};
  }
};

// Files another user of the machine can create: never taken.
const std::set<std::string> kPlanted = {R"(C:\TarnelIME\tarnel_ime.dll)", R"(C:\TarnelIME\ciku.db)",
                                        R"(C:\TarnelIME\models\ciku.db)", "tarnel_ime.dll", "ciku.db"};

TEST(LibraryPaths, EngineLibraryFromTheVariableOrTheInstallationFolder) {
  const std::string installed = R"(C:\Program Files\TarnelIME\tarnel_ime.dll)";
  const std::string local = R"(C:\Users\u\AppData\Local)";
  struct Case {
    std::map<std::string, std::string> vars;
    std::set<std::string> files;
    std::string install_folder;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{{"TARNEL_IME_DLL", R"(D:\e\x.dll)"}}, {R"(D:\e\x.dll)", installed}, R"(C:\Program Files\TarnelIME)",
       R"(D:\e\x.dll)"},
      {{{"TARNEL_IME_DLL", ""}}, kPlanted, R"(C:\Program Files\TarnelIME)", installed},
      {{{"TARNEL_IME_DLL", R"(D:\missing.dll)"}}, kPlanted, R"(C:\Program Files\TarnelIME)", installed},
      // Not tested for existence: a missing library fails naming this path.
      {{{"LOCALAPPDATA", local}}, {local + R"(\Tarnel\Browser\tarnel_ime.dll)"}, R"(D:\Apps\IME)",
       R"(D:\Apps\IME\tarnel_ime.dll)"},
      // Without its own folder nothing is loaded, least of all a bare name.
      {{}, kPlanted, "", ""},
  };
  for (const auto& c : cases) {
    FakeEnv f{c.vars, c.files, c.install_folder};
    EXPECT_EQ(engine_dll_path(f.env()), c.expected);
  }
}

// A variable is followed only when it names an absolute path: a relative one
// would be looked for in the current folder or along the search path. An
// elevated process follows neither variable at all. Each refusal is one line
// naming the variable; the search goes on as if it were unset.
TEST(LibraryPaths, RelativeVariablesAndElevatedHostsAreRefusedWithALine) {
  const std::string installed_dll = R"(C:\Program Files\TarnelIME\tarnel_ime.dll)";
  const std::string installed_db = R"(C:\Program Files\TarnelIME\ciku.db)";
  struct Case {
    const char* name;
    std::string value;
    bool elevated;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"TARNEL_IME_DLL", "tarnel_ime.dll", false, true},
      {"TARNEL_IME_DLL", R"(sub\tarnel_ime.dll)", false, true},
      {"TARNEL_IME_DLL", R"(C:tarnel_ime.dll)", false, true},
      {"TARNEL_IME_DLL", R"(\e\tarnel_ime.dll)", false, true},
      {"TARNEL_IME_DLL", R"(D:\e\tarnel_ime.dll)", true, true},
      // The installed library itself, in any case: nothing is refused.
      {"TARNEL_IME_DLL", R"(c:\program files\tarnelime\TARNEL_IME.DLL)", true, false},
      {"TARNEL_CIKU_DB", "ciku.db", false, true},
      {"TARNEL_CIKU_DB", R"(models\ciku.db)", true, true},
      // A dictionary another user planted: an elevated host takes no word from it.
      {"TARNEL_CIKU_DB", R"(D:\planted\ciku.db)", true, true},
      {"TARNEL_CIKU_DB", "", true, false},
  };
  for (const auto& c : cases) {
    FakeEnv f{{{c.name, c.value}}, {c.value, installed_dll, installed_db}};
    f.elevated = c.elevated;
    EXPECT_EQ(engine_dll_path(f.env()), installed_dll) << c.value;
    EXPECT_EQ(find_dictionary_path(f.env()), installed_db) << c.value;
    EXPECT_EQ(default_ciku_db_path(f.env()), installed_db) << c.value;
    ASSERT_EQ(f.lines.empty(), !c.refused) << c.value;
    for (const std::string& line : f.lines) EXPECT_EQ(line.rfind(std::string(c.name) + " ignored: ", 0), 0u) << line;
  }
  // A UNC path is absolute, and followed by a host that is not elevated.
  FakeEnv unc{{{"TARNEL_IME_DLL", R"(\\server\share\x.dll)"}}, {R"(\\server\share\x.dll)", installed_dll}};
  EXPECT_EQ(engine_dll_path(unc.env()), R"(\\server\share\x.dll)");
  EXPECT_TRUE(unc.lines.empty());
}

// The text service's search (find_dictionary_path) and the service program's
// default (default_ciku_db_path) over the same machines.
TEST(LibraryPaths, DictionarySearches) {
  const std::string installed = R"(C:\Program Files\TarnelIME\ciku.db)";
  const std::string own = R"(C:\L\Tarnel\Browser\models\ciku.db)";
  const std::map<std::string, std::string> local = {{"LOCALAPPDATA", R"(C:\L)"}};
  auto with = [&](std::map<std::string, std::string> vars, const char* db) {
    vars["TARNEL_CIKU_DB"] = db;
    vars.insert(local.begin(), local.end());
    return vars;
  };
  struct Case {
    std::map<std::string, std::string> vars;
    std::set<std::string> files;  // besides the planted ones
    std::optional<std::string> found;
    std::string default_path;
  };
  const std::vector<Case> cases = {
      // Nothing installed: the default names where the dictionary was expected.
      {local, {}, std::nullopt, installed},
      // The user's own copy, only where it exists.
      {local, {own}, own, own},
      {local, {own, installed}, installed, installed},
      // A variable naming a missing file: the search goes on; the default takes it unchanged.
      {with({}, R"(D:\nowhere.db)"), {installed}, installed, R"(D:\nowhere.db)"},
      {with({}, R"(D:\d.db)"), {R"(D:\d.db)", installed}, R"(D:\d.db)", R"(D:\d.db)"},
      {with({}, ""), {installed}, installed, ""},
  };
  for (const auto& c : cases) {
    FakeEnv f{c.vars, kPlanted};
    f.files.insert(c.files.begin(), c.files.end());
    EXPECT_EQ(find_dictionary_path(f.env()), c.found);
    EXPECT_EQ(default_ciku_db_path(f.env()), c.default_path);
  }
  // A variable holding a NUL names no dictionary at all, not the part before the NUL.
  const std::string with_nul("D:\\d.db\0x", 9);
  FakeEnv nul{{{"TARNEL_CIKU_DB", with_nul}}, {with_nul, installed}};
  EXPECT_EQ(find_dictionary_path(nul.env()), std::nullopt);
  // Without its own folder the service program has no default.
  FakeEnv unknown_folder{{}, kPlanted, ""};
  EXPECT_EQ(default_ciku_db_path(unknown_folder.env()), "");
}

// The library registered by default sits beside the program; a program path
// without a folder gives none, never the relative ".\tarnel_ime_tsf.dll".
TEST(LibraryPaths, LibraryBesideTheProgram) {
  EXPECT_EQ(library_beside_program(R"(C:\Program Files\TarnelIME\tarnel_tsfsvc.exe)"),
            R"(C:\Program Files\TarnelIME\tarnel_ime_tsf.dll)");
  EXPECT_EQ(library_beside_program("Z:/b/tarnel_tsfsvc.exe"), R"(Z:/b\tarnel_ime_tsf.dll)");
  EXPECT_EQ(library_beside_program("tarnel_tsfsvc.exe"), "");
}

// ---- bridge ---------------------------------------------------------------

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_engine_object = FakeEngine{};
    g_freed.clear();
    lib_ = full_library();
    bound_ = bind_engine_api(nullptr, fake_lookup, &lib_);
    ASSERT_TRUE(bound_.ok());
  }
  FakeLibrary lib_;
  EngineBinding bound_ = EngineBinding::failure("unset");
  EngineBinding unbound_ = EngineBinding::failure("LoadLibraryW(x.dll) failed: not found");
};

TEST_F(BridgeTest, BoundForwardsAndReleasesThroughTheEngine) {
  TarnelEngine* h = bridge_load_engine(bound_, "ciku.db");
  ASSERT_EQ(h, kHandle);
  char* q = bridge_query(bound_, h, "nihao");
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q, "[]");
  bridge_free_string(bound_, q, [](char*) { FAIL() << "own free used while bound"; });
  bridge_learn(bound_, h, "nihao", "你好");
  bridge_free_engine(bound_, h);
  bridge_free_engine(bound_, nullptr);
  bridge_free_string(bound_, nullptr, nullptr);
  EXPECT_EQ(g_freed, std::vector<std::string>{"[]"});
  EXPECT_EQ(g_engine_object.calls,
            (std::vector<std::string>{"load ciku.db 1", "learn nihao 你好", "free"}));
  // A NULL path reaches the engine, which refuses it without a line.
  EXPECT_EQ(bridge_load_engine(bound_, nullptr), nullptr);
}

TEST_F(BridgeTest, UnboundAnswersFallbacksAndTellsWhyOnLoad) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(bridge_load_engine(unbound_, R"(C:\TarnelIME\models\ciku.db)"), nullptr);
  EXPECT_EQ(bridge_query(unbound_, kHandle, "ni"), nullptr);
  EXPECT_EQ(bridge_smart_sentence(unbound_, kHandle, "ni"), nullptr);
  bridge_learn(unbound_, kHandle, "ni", "你");
  bridge_free_engine(unbound_, kHandle);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[tarnel_tsf] load_ime_dll failed: LoadLibraryW(x.dll) failed: not found\n");
  EXPECT_TRUE(g_engine_object.calls.empty());
  static bool own_freed;
  own_freed = false;
  bridge_free_string(unbound_, static_cast<char*>(std::malloc(4)), [](char* s) {
    own_freed = true;
    std::free(s);
  });
  EXPECT_TRUE(own_freed);
}

TEST_F(BridgeTest, CallsOnOneHandleDoNotOverlap) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 2000; ++i) std::free(bridge_query(bound_, kHandle, "a"));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_engine_object.max_parallel, 1);
}

// ---- the typing engine's slot ---------------------------------------------

// Several threads ask for the typing engine while its loader publishes it: in
// every round exactly one loader starts, also for callers that race with the
// publication, and everybody ends up with the one published handle.
TEST(TypingEngineSlot, OneLoaderPerSlotEvenWhenCallersRaceThePublication) {
  constexpr int kRounds = 20000, kThreads = 4;
  TarnelEngine* const published = kHandle;
  std::vector<TypingEngineSlot> slots(kRounds);
  std::vector<std::atomic<int>> starts(kRounds);
  std::atomic<int> round{-1}, finished{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        while (round.load() < i) std::this_thread::yield();
        // The loader publishes at once, on the caller's thread.
        auto start = [&] {
          starts[i].fetch_add(1);
          EXPECT_TRUE(slots[i].loading());
          slots[i].publish(published, 0);
        };
        while (slots[i].get(start, 0) != published) {
        }
        finished.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < kRounds; ++i) {
    round.store(i);
    while (finished.load() < (i + 1) * kThreads) std::this_thread::yield();
  }
  for (auto& t : callers) t.join();
  int rounds_with_extra_loaders = 0;
  for (auto& s : starts) rounds_with_extra_loaders += s.load() != 1;
  EXPECT_EQ(rounds_with_extra_loaders, 0);
  EXPECT_FALSE(slots.back().loading());
}

TEST(TypingEngineSlot, FailedStartLetsALaterCallTryAgain) {
  TypingEngineSlot slot;
  int starts = 0;
  EXPECT_EQ(slot.get([&] {
    ++starts;
    slot.abandon();
  }, 0), nullptr);
  EXPECT_FALSE(slot.loading());
  EXPECT_EQ(slot.get([&] { ++starts; }, 0), nullptr);
  EXPECT_TRUE(slot.loading());
  EXPECT_EQ(slot.get([&] { ++starts; }, 0), nullptr) << "a second call while loading starts nothing";
  EXPECT_EQ(starts, 2);
}

// A failed load (a dictionary locked by another program at that moment) is
// tried again, not before the wait has passed, and once per failure.
TEST(TypingEngineSlot, FailedLoadIsTriedAgainAfterTheWait) {
  constexpr std::uint64_t kFailedAt = 1000, kWait = TypingEngineSlot::kRetryAfterMs;
  TypingEngineSlot slot;
  int starts = 0;
  const auto start = [&] { ++starts; };
  slot.get(start, 0);
  slot.publish(nullptr, kFailedAt);
  EXPECT_FALSE(slot.loading());
  EXPECT_EQ(slot.get(start, kFailedAt + kWait - 1), nullptr);
  EXPECT_EQ(starts, 1) << "tried again before the wait";
  EXPECT_EQ(slot.get(start, kFailedAt + kWait), nullptr);
  EXPECT_EQ(slot.get(start, kFailedAt + kWait + 1), nullptr);
  EXPECT_EQ(starts, 2);
  EXPECT_FALSE(slot.loading()) << "keys wait for a later try (a locked dictionary may take seconds)";
  EXPECT_EQ(slot.get(start, kFailedAt + 2 * kWait), nullptr);
  EXPECT_EQ(starts, 2) << "a second try while one runs";
  slot.publish(kHandle, kFailedAt + kWait + 5);
  EXPECT_EQ(slot.get(start, 0), kHandle);
  EXPECT_EQ(slot.get(start, kFailedAt + 10 * kWait), kHandle) << "a published engine is kept for good";
  EXPECT_EQ(starts, 2);
}

// Whoever asks to be told when the first load ends is told once: at the
// publication (of a handle or of a failure) or, asking later, at once; a later
// try after a failure tells nobody again.
TEST(TypingEngineSlot, FirstOutcomeIsToldOnceToEachWaiter) {
  for (TarnelEngine* outcome : {kHandle, static_cast<TarnelEngine*>(nullptr)}) {
    TypingEngineSlot slot;
    std::vector<std::string> told;
    slot.get([] {}, 0);
    slot.when_settled([&] { told.push_back("a"); });
    slot.when_settled([&] { told.push_back("b"); });
    EXPECT_TRUE(told.empty());
    slot.publish(outcome, 0);
    EXPECT_EQ(told, (std::vector<std::string>{"a", "b"}));
    slot.when_settled([&] { told.push_back("c"); });
    EXPECT_EQ(told.size(), 3u);
    slot.get([] {}, TypingEngineSlot::kRetryAfterMs);
    slot.publish(kHandle, TypingEngineSlot::kRetryAfterMs);
    EXPECT_EQ(told.size(), 3u);
  }
}

// Waiters that ask while the loader publishes are each told exactly once.
TEST(TypingEngineSlot, WaitersRacingThePublicationAreToldOnce) {
  constexpr int kRounds = 300, kThreads = 4;
  for (int round = 0; round < kRounds; ++round) {
    TypingEngineSlot slot;
    slot.get([] {}, 0);
    std::atomic<int> told{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < kThreads; ++t) waiters.emplace_back([&] { slot.when_settled([&] { told.fetch_add(1); }); });
    slot.publish(kHandle, 0);
    for (auto& w : waiters) w.join();
    ASSERT_EQ(told.load(), kThreads) << "round " << round;
  }
}

}  // namespace
}  // namespace tarnel
