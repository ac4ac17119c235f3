#include "loop/request_loop.h"

#include <memory>

#include "base/text.h"
#include "inference/recogniser.h"
#include "loop/hw_log.h"
#include "platform/hw_platform.h"
#include "raster/rasterise.h"

namespace tarnel::hw {
namespace {

// Loaded by the first request that gets that far; kept for the process and
// never destroyed (the runtime it lives in is not unloaded either).
std::unique_ptr<Recogniser>& held_recogniser() {
  static auto* rec = new std::unique_ptr<Recogniser>;
  return *rec;
}

// The bytes up to the next "\n" (removed, with a "\r" before it), or to the end
// of input; nullopt at the end of input or on a read failure.
std::optional<std::string> read_line(std::FILE* in) {
  std::string line;
  int c;
  while ((c = std::getc(in)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += static_cast<char>(c);
  }
  if (std::ferror(in) || line.empty()) return std::nullopt;
  return line;
}

}  // namespace

Result<std::vector<std::string>> recognise_request(const HwRequest& request) {
  using R = Result<std::vector<std::string>>;
  auto canvas = rasterise_strokes(request.strokes);
  if (!canvas.ok()) return R::failure(canvas.error());
  if (platform::env_value("TARNEL_HW_DUMP")) {
    if (const auto path = platform::log_file(platform::kDumpFile)) platform::overwrite_file(*path, canvas_pgm(canvas.value()));
  }
  std::vector<float> tensor = canvas_to_tensor(canvas.value(), platform::env_value("TARNEL_HW_INVERT").has_value());
  auto& rec = held_recogniser();
  if (!rec) {
    auto loaded = load_recogniser();
    if (!loaded.ok()) return R::failure(loaded.error());
    rec = std::move(loaded.value());
  }
  return run_inference(*rec, tensor, request.limit);
}

void run_recogniser_loop(std::FILE* in, std::FILE* out) {
  write_hw_log("tarnel_hw started");
  for (;;) {
    const std::optional<std::string> line = read_line(in);
    if (!line || !is_valid_utf8(*line)) return;
    if (trim_unicode(*line).empty()) continue;
    std::string reply;
    if (auto request = parse_request(*line); !request.ok()) {
      reply = error_reply("parse: " + request.error());
    } else if (auto result = recognise_request(request.value()); !result.ok()) {
      write_hw_log("recognize err: " + result.error());
      reply = error_reply(result.error());
    } else {
      reply = candidates_reply(result.value());
    }
    // The reply may sit in the stream's buffer until the flush: when either
    // fails the reader has gone, and nobody is left to answer.
    if (std::fwrite(reply.data(), 1, reply.size(), out) != reply.size() || std::fflush(out) != 0) return;
  }
}

}  // namespace tarnel::hw
