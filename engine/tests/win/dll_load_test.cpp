// The engine DLL as its hosts use it: loaded by path, exports found by name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring bin_path(const wchar_t* name) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring dir(exe);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

std::string ciku_path() {
  std::string base = std::getenv("TARNEL_TEST_DATA");
  if (base.starts_with("/")) base = "Z:" + base;
  return base + "/ciku.db";
}

template <class F>
F get(HMODULE m, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

}  // namespace

TEST(EngineDll, LoadsAndRoundTrips) {
  HMODULE m = LoadLibraryW(bin_path(L"tarnel_ime.dll").c_str());
  ASSERT_NE(m, nullptr);
  const char* names[] = {
      "tarnel_ime_abi_version", "tarnel_ime_load", "tarnel_ime_free", "tarnel_ime_free_string", "tarnel_ime_query",
      "tarnel_ime_query_t9", "tarnel_ime_query_wubi", "tarnel_ime_decode", "tarnel_ime_sentences",
      "tarnel_ime_smart_sentence", "tarnel_ime_smart_sentence_min", "tarnel_ime_learn", "tarnel_ime_user_add",
      "tarnel_ime_user_remove", "tarnel_ime_user_clear", "tarnel_ime_user_list", "tarnel_ime_dict_search",
      "tarnel_ime_dict_search_page", "tarnel_ime_dict_count", "tarnel_ime_main_max_weight",
      "tarnel_ime_main_upsert", "tarnel_ime_main_delete", "tarnel_ime_add_blacklist", "tarnel_ime_remove_blacklist",
      "tarnel_ime_get_blacklist", "tarnel_ime_add_whitelist", "tarnel_ime_remove_whitelist",
      "tarnel_ime_get_whitelist", "tarnel_ime_classify", "tarnel_ime_classify_with", "tarnel_ime_pinyin_for",
      "tarnel_ime_punct", "tarnel_ime_punct_reset", "tarnel_ime_script", "tarnel_ime_set_script",
      "tarnel_ime_set_trad", "tarnel_ime_cycle_script", "tarnel_ime_trad_enabled", "tarnel_ime_to_script",
      "tarnel_ime_to_trad", "tarnel_ime_store_held"};
  ASSERT_EQ(std::size(names), 41u);
  for (const char* n : names) EXPECT_NE(GetProcAddress(m, n), nullptr) << n;

  auto abi = get<int (*)()>(m, "tarnel_ime_abi_version");
  auto load = get<void* (*)(const char*, int)>(m, "tarnel_ime_load");
  auto free_engine = get<void (*)(void*)>(m, "tarnel_ime_free");
  auto free_string = get<void (*)(char*)>(m, "tarnel_ime_free_string");
  auto to_trad = get<char* (*)(void*, const char*)>(m, "tarnel_ime_to_trad");
  auto t9 = get<char* (*)(void*, const char*)>(m, "tarnel_ime_query_t9");
  EXPECT_EQ(abi(), 1);

  void* h = load(ciku_path().c_str(), 0);
  ASSERT_NE(h, nullptr);
  char* empty = t9(h, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "[]");
  // Result strings live on the process heap: the host may check and free them there too.
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, empty));
  free_string(empty);
  char* copy = to_trad(nullptr, "中文");
  EXPECT_STREQ(copy, "中文");
  free_string(copy);
  free_engine(h);
  EXPECT_EQ(load("Z:/definitely/not/there.db", 0), nullptr);
}

// A host that frees the library while an engine's learning worker lives: the
// library stays loaded until the process ends, so the worker's code (and the
// engine's, freed after) is still there.
TEST(EngineDll, StaysLoadedOnceALearningWorkerStarted) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring data = std::wstring(temp) + L"tarnel_dll_pin_" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
  ASSERT_TRUE(SetEnvironmentVariableW(L"TARNEL_IME_DATA", data.c_str()));
  HMODULE m = LoadLibraryW(bin_path(L"tarnel_ime.dll").c_str());
  ASSERT_NE(m, nullptr);
  auto load = get<void* (*)(const char*, int)>(m, "tarnel_ime_load");
  auto learn = get<void (*)(void*, const char*, const char*)>(m, "tarnel_ime_learn");
  auto free_engine = get<void (*)(void*)>(m, "tarnel_ime_free");
  void* h = load(ciku_path().c_str(), 0);
  ASSERT_NE(h, nullptr);
  learn(h, "nihao", "你好");  // the worker starts
  // Every reference this process took is given back (another case may have kept one).
  for (int i = 0; i < 16 && GetModuleHandleW(L"tarnel_ime.dll"); ++i) FreeLibrary(m);
  ASSERT_EQ(GetModuleHandleW(L"tarnel_ime.dll"), m);
  free_engine(h);
  SetEnvironmentVariableW(L"TARNEL_IME_DATA", nullptr);
  for (const wchar_t* name : {L"\\ciku.user.db", L"\\ciku.user.db-wal", L"\\ciku.user.db-shm"})
    DeleteFileW((data + name).c_str());
  RemoveDirectoryW(data.c_str());
}
