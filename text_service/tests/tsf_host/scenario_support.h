// Shared set-up of the scenario tests: where the real engine and dictionary
// are, a fresh user-data folder, and a second engine handle through which a
// test reads what the text service's engine answered and learned.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_driver.h"
#include "test_support.h"

namespace tsf_host {

inline std::wstring ciku_path() {
  const char* data = std::getenv("TARNEL_TEST_DATA");
  return wine_path(data ? data : "") + L"\\ciku.db";
}

// Points the text service at the build's engine and dictionary and at a user
// folder of this process only, so what it learns starts empty.
inline void use_build_engine() {
  set_env(L"TARNEL_IME_DLL", exe_dir() + L"\\tarnel_ime.dll");
  set_env(L"TARNEL_CIKU_DB", ciku_path());
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring user_dir =
      std::wstring(temp) + L"tarnel_tsfhost_" + std::to_wstring(GetCurrentProcessId());
  // Wine hands a process id out again once its process is gone: an earlier test
  // program may have left its learned words under the same name.
  std::error_code ignored;
  std::filesystem::remove_all(user_dir, ignored);
  CreateDirectoryW(user_dir.c_str(), nullptr);
  set_env(L"TARNEL_IME_DATA", user_dir);
  SetEnvironmentVariableW(L"TARNEL_CAND_PER_PAGE", nullptr);
  _wputenv_s(L"TARNEL_CAND_PER_PAGE", L"");
}

// A second engine on the same dictionary (or the one named) and user folder,
// opened through the engine library the text service loaded.
class EngineProbe {
 public:
  explicit EngineProbe(const std::wstring& dictionary = ciku_path()) {
    module_ = LoadLibraryW((exe_dir() + L"\\tarnel_ime.dll").c_str());
    if (!module_) return;
    load_ = get<void* (*)(const char*, int)>("tarnel_ime_load");
    query_ = get<char* (*)(void*, const char*)>("tarnel_ime_query");
    user_list_ = get<char* (*)(void*)>("tarnel_ime_user_list");
    sentence_ = get<char* (*)(void*, const char*)>("tarnel_ime_smart_sentence");
    free_string_ = get<void (*)(char*)>("tarnel_ime_free_string");
    free_ = get<void (*)(void*)>("tarnel_ime_free");
    const std::string path = tarnel::utf16_to_utf8(std::u16string(dictionary.begin(), dictionary.end()));
    if (load_) engine_ = load_(path.c_str(), 1);
  }
  ~EngineProbe() {
    if (engine_ && free_) free_(engine_);
  }
  bool ok() const { return engine_ && query_ && user_list_ && sentence_ && free_string_; }

  // The words of the engine's candidates for the letters, in order.
  std::vector<std::string> words(const std::string& letters) {
    return tarnel::test::string_fields(take(query_(engine_, letters.c_str())), "word");
  }
  std::string user_words() { return take(user_list_(engine_)); }
  // Waits (at most 5 s) until the file's most recent user word is the pair:
  // the typing engine's worker stores a choice once the keys pause.
  bool learned_last(const std::string& key, const std::string& word) {
    for (int waited = 0; waited < 5000; waited += 20) {
      const std::string listed = user_words();
      const auto keys = tarnel::test::string_fields(listed, "key");
      const auto values = tarnel::test::string_fields(listed, "value");
      if (!keys.empty() && keys.back() == key && values.back() == word) return true;
      Sleep(20);
    }
    return false;
  }
  // The sentence decoder's answer for the letters.
  std::string sentence(const std::string& letters) { return take(sentence_(engine_, letters.c_str())); }

 private:
  template <class Fn>
  Fn get(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  std::string take(char* s) {
    std::string out = s ? s : "";
    if (s) free_string_(s);
    return out;
  }

  HMODULE module_ = nullptr;
  void* engine_ = nullptr;
  void* (*load_)(const char*, int) = nullptr;
  char* (*query_)(void*, const char*) = nullptr;
  char* (*user_list_)(void*) = nullptr;
  char* (*sentence_)(void*, const char*) = nullptr;
  void (*free_string_)(char*) = nullptr;
  void (*free_)(void*) = nullptr;
};

constexpr HeldKeys kShift{true, false, false, false};

// A text service activated on the build's engine, with a probe of that engine.
class TypingScenario : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_build_engine(); }
  void SetUp() override {
    ASSERT_TRUE(d.tip) << "tarnel_ime_tsf.dll did not load";
    ASSERT_EQ(d.activate(), S_OK);
    ASSERT_TRUE(d.wait_for_engine()) << "the typing engine did not load";
    ASSERT_TRUE(probe.ok());
  }
  void TearDown() override { d.deactivate(); }

  Driver d;
  EngineProbe probe;
};

}  // namespace tsf_host
