#include "main/query_test.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/text_format.h"
#include "common/utf8.h"

namespace tarnel {
namespace {

std::string handle_text(const TarnelEngine* h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
  return buf;
}

std::string nul_description(std::size_t pos) {
  return "nul byte found in provided data at position: " + std::to_string(pos);
}

// The lines after a failed load. Where the library is bound and something is
// at the dictionary path, the engine has said on its own line why it did not
// open it (busy, not a dictionary, not a regular file...), and a guess here
// would only mislead.
std::vector<std::string> load_failure_hint(bool library_bound, const std::string& db) {
  if (!library_bound) return {"       可能原因: tarnel_ime.dll 未找到(检查 TARNEL_IME_DLL / 本程序所在目录)"};
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::u8path(db);
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // Opening only a regular file: a FIFO would wait for a writer.
  if (!std::filesystem::exists(st) ||
      (std::filesystem::is_regular_file(st) && !std::ifstream(path, std::ios::binary).is_open()))
    return {"       可能原因: ciku.db 不存在 / 不可读"};
  return {"       原因见上面 [tarnel_ime] 的那一行"};
}

}  // namespace

int run_query_test(const std::vector<std::string>& operands, const std::string& default_db,
                   const BridgeFunctions& bridge, const ConsoleOut& console,
                   const std::function<bool()>& library_bound) {
  const std::string pinyin = operands.size() > 0 ? operands[0] : "nihao";
  const std::string db = operands.size() > 1 ? operands[1] : default_db;
  console.err("[main] --query-test pinyin=" + debug_quote(pinyin) + " db=" + debug_quote(db));
  if (auto nul = find_nul(db)) {
    console.err("bad db path utf-8: " + nul_description(*nul));
    return 2;
  }
  if (auto nul = find_nul(pinyin)) {
    console.err("bad pinyin utf-8: " + nul_description(*nul));
    return 2;
  }

  TarnelEngine* h = bridge.load_engine(db.c_str());
  if (!h) {
    console.err("[main] tarnel_tsf_load_engine(" + db + ") 返回 null");
    for (const std::string& line : load_failure_hint(!library_bound || library_bound(), db)) console.err(line);
    return 3;
  }
  console.out("[main] engine loaded: handle=" + handle_text(h) + " db=" + db);

  char* reply = bridge.query(h, pinyin.c_str());
  if (!reply) {
    console.err("[main] tarnel_tsf_query 返回 null");
    bridge.free_engine(h);
    return 4;
  }
  console.out("[main] query '" + pinyin + "' → " + sanitize_utf8(reply));
  bridge.free_string(reply);

  static constexpr const char* kSentence = "nihaoshijie";
  if (char* sentence = bridge.smart_sentence(h, kSentence)) {
    console.out(std::string("[main] smart_sentence '") + kSentence + "' → '" + sanitize_utf8(sentence) + "'");
    bridge.free_string(sentence);
  } else {
    console.err("[main] smart_sentence 返回 null(继续往下走)");
  }

  bridge.learn(h, "nihao", "你好");
  console.out("[main] learn 'nihao' -> '你好' submitted");
  bridge.free_engine(h);
  console.out("[main] engine freed");
  return 0;
}

}  // namespace tarnel
