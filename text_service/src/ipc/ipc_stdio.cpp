#include "ipc/ipc_stdio.h"

#include <vector>

#include "common/unicode_text.h"
#include "common/utf8.h"
#include "ipc/ipc_request.h"

namespace tarnel {
namespace {

// One line without its line feed and the carriage return before it, trimmed;
// a failure when it is not UTF-8.
Result<std::string_view> request_text(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!is_valid_utf8(line)) return Result<std::string_view>::failure("request line is not valid UTF-8");
  return Result<std::string_view>::success(trim_unicode_space(line));
}

}  // namespace

Status serve_request_lines(const LineChannel& channel, const std::function<std::string(std::string_view)>& handle) {
  const auto reply = [&](const std::string& text) {
    const Status w = channel.write(text + "\n");
    return w.ok() ? w : Status::failure("write stdout: " + w.error());
  };
  const std::string too_long =
      rpc_error(nlohmann::json(), -32700, "parse error: request line longer than " + std::to_string(kMaxRequestLine) + " bytes");
  std::string pending;
  std::vector<char> buf(65536);
  bool at_end = false;
  bool skipping = false;  // inside the rest of a line already answered as too long
  while (true) {
    const auto nl = pending.find('\n');
    if (nl == std::string::npos) {
      if (!skipping && pending.size() > kMaxRequestLine) {
        if (const Status w = reply(too_long); !w.ok()) return w;
        skipping = true;
      }
      if (skipping) pending.clear();
      if (!at_end) {
        const auto n = channel.read(buf.data(), buf.size());
        if (!n.ok()) return Status::failure("read stdin: " + n.error());
        if (n.value() == 0) at_end = true;
        pending.append(buf.data(), n.value());
        continue;
      }
      if (pending.empty()) return Status::success();
    }
    const std::size_t len = nl == std::string::npos ? pending.size() : nl;
    if (skipping) {
      skipping = false;
    } else if (len > kMaxRequestLine) {
      if (const Status w = reply(too_long); !w.ok()) return w;
    } else {
      // A line that is not UTF-8 costs that line only: it is answered like one that is not JSON.
      const auto text = request_text(std::string_view(pending).substr(0, len));
      if (!text.ok() || !text.value().empty()) {
        const std::string answer =
            text.ok() ? handle(text.value()) : rpc_error(nlohmann::json(), -32700, "parse error: " + text.error());
        if (const Status w = reply(answer); !w.ok()) return w;
      }
    }
    pending.erase(0, nl == std::string::npos ? pending.size() : nl + 1);
  }
}

const std::vector<std::string>& ipc_test_requests() {
  static const std::vector<std::string> requests = {
      R"({"method":"version","params":{},"id":1})",
      R"({"method":"status","params":{},"id":2})",
      R"({"method":"query","params":{"pinyin":"nihao"},"id":3})",
  };
  return requests;
}

}  // namespace tarnel
