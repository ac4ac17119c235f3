// The bridge exports of tarnel_ime_tsf.dll, also linked into the service program.
#pragma once

struct TarnelEngine;

extern "C" {
const char* tarnel_tsf_version() noexcept;
char* tarnel_tsf_echo(const char* s) noexcept;
TarnelEngine* tarnel_tsf_load_engine(const char* dict_path) noexcept;
char* tarnel_tsf_query(TarnelEngine* engine, const char* pinyin) noexcept;
char* tarnel_tsf_smart_sentence(TarnelEngine* engine, const char* pinyin) noexcept;
void tarnel_tsf_learn(TarnelEngine* engine, const char* key, const char* word) noexcept;
void tarnel_tsf_free_string(char* s) noexcept;
void tarnel_tsf_free_engine(TarnelEngine* engine) noexcept;
}

namespace tarnel {

// The bridge functions that --query-test and the query method call (the exports above in the program).
struct BridgeFunctions {
  TarnelEngine* (*load_engine)(const char*) noexcept;
  char* (*query)(TarnelEngine*, const char*) noexcept;
  char* (*smart_sentence)(TarnelEngine*, const char*) noexcept;
  void (*learn)(TarnelEngine*, const char*, const char*) noexcept;
  void (*free_string)(char*) noexcept;
  void (*free_engine)(TarnelEngine*) noexcept;
};

}  // namespace tarnel
