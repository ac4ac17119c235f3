#include "loop/request_loop.h"

#include <memory>

#include "base/text.h"
#include "inference/recogniser.h"
#include "platform/hw_log.h"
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

struct Line {
  std::string text;
  bool too_long = false;  // the text was dropped, not kept
};

// The bytes up to the next "\n" (removed, with a "\r" before it), or to the end
// of input; nullopt at the end of input or on a read failure. Past
// kMaxRequestLine bytes the rest of the line is read and dropped.
std::optional<Line> read_line(std::FILE* in) {
  Line line;
  bool any = false;
  int c;
  while ((c = std::getc(in)) != EOF) {
    any = true;
    if (c == '\n') {
      if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
      if (line.text.size() > kMaxRequestLine) line = Line{{}, true};
      return line;
    }
    if (line.too_long) continue;
    if (line.text.size() == kMaxRequestLine + 1) {  // one byte more for a "\r" before the "\n"
      line.too_long = true;
      std::string().swap(line.text);
      continue;
    }
    line.text += static_cast<char>(c);
  }
  if (std::ferror(in) || !any) return std::nullopt;
  if (line.text.size() > kMaxRequestLine) line = Line{{}, true};
  return line;
}

void write_dump(const HwCanvas& canvas) {
  std::string refusal;
  const auto path = absolute_path_variable("TARNEL_HW_DUMP", &refusal);
  if (!path) {
    if (!refusal.empty()) write_hw_log(refusal + "; no picture written");
    return;
  }
  if (!platform::overwrite_file(*path, canvas_pgm(canvas))) write_hw_log("picture not written: " + *path);
}

}  // namespace

Result<std::vector<std::string>> recognise_request(const HwRequest& request) {
  using R = Result<std::vector<std::string>>;
  auto canvas = rasterise_strokes(request.strokes);
  if (!canvas.ok()) return R::failure(canvas.error());
  if (platform::env_value("TARNEL_HW_DUMP")) write_dump(canvas.value());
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
    const std::optional<Line> line = read_line(in);
    if (!line) return;
    std::string reply;
    // A bad line costs that line only: it is answered and the loop goes on.
    if (line->too_long) {
      reply = error_reply("parse: request line longer than " + std::to_string(kMaxRequestLine) + " bytes");
    } else if (!is_valid_utf8(line->text)) {
      reply = error_reply("parse: the line is not valid UTF-8");
    } else if (trim_unicode(line->text).empty()) {
      continue;
    } else if (auto request = parse_request(line->text); !request.ok()) {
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
