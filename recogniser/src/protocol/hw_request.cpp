/*
 * Turns one JSON request line into an HwRequest from the parser's events, without building a
 * document, and writes the two reply shapes. A stack of frames tracks which array or object is
 * open and how many values it has begun; begin_value turns that, or the last key inside the top
 * object, into the role of the next value. The top level is an object with "strokes" and "limit"
 * or an array [strokes, limit]; other members are skipped whole. The first handler to return false
 * stops the parse, and the first fault recorded becomes the error.
 */
#include "protocol/hw_request.h"

#include <nlohmann/json.hpp>

#include "json/json_writer.h"

namespace tarnel::hw {
namespace {

using json = nlohmann::json;

// What the next value stands for, from where the reader is.
enum class Role { Root, Strokes, Limit, Stroke, Point, Coord, Skip, Extra };
// Open arrays and objects.
enum class Open { TopObject, TopArray, Strokes, Stroke, Point, Skip };

struct Frame {
  Open kind;
  // Values begun in this frame; begin_value raises it before the value is handled, so it is
  // already 1 while the first value is read.
  size_t count = 0;  // values begun inside
};

// Builds the request straight from the reader's events, so duplicate members
// and type mismatches are caught where they stand.
class RequestReader : public nlohmann::json_sax<json> {
 public:
  HwRequest request;
  std::string fault;

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("boolean"); }
  bool string(string_t&) override { return scalar("string"); }
  bool binary(binary_t&) override { return scalar("binary"); }

  bool number_integer(number_integer_t v) override {
    const Role r = begin_value();
    if (r == Role::Coord) return coord(static_cast<float>(v));
    if (r == Role::Limit) {
      if (v < 0) return fail("limit must not be negative");
      return set_limit(static_cast<uint64_t>(v));
    }
    return r == Role::Skip || fail("unexpected number");
  }
  bool number_unsigned(number_unsigned_t v) override {
    const Role r = begin_value();
    if (r == Role::Coord) return coord(static_cast<float>(v));
    if (r == Role::Limit) return set_limit(v);
    return r == Role::Skip || fail("unexpected number");
  }
  bool number_float(number_float_t v, const string_t&) override {
    const Role r = begin_value();
    if (r == Role::Coord) return coord(static_cast<float>(v));
    // Even a whole float such as 5.0 is refused for the limit.
    if (r == Role::Limit) return fail("limit must be a non-negative integer");
    return r == Role::Skip || fail("unexpected number");
  }

  bool start_object(std::size_t) override {
    const Role r = begin_value();
    if (r == Role::Root) return push(Open::TopObject);
    if (r == Role::Skip) return push(Open::Skip);
    return fail("unexpected object");
  }
  bool key(string_t& k) override {
    // Keys matter only directly inside the top object; keys of skipped objects leave next_
    // unchanged.
    if (frames_.back().kind != Open::TopObject) return true;
    if (k == "strokes" || k == "limit") {
      bool& seen = k == "strokes" ? seen_strokes_ : seen_limit_;
      // Only these two members are checked for repeats: {"limit":1,"limit":2} fails, while a
      // repeated unknown member is skipped each time.
      if (seen) return fail("member \"" + k + "\" given twice");
      seen = true;
      next_ = k == "strokes" ? Role::Strokes : Role::Limit;
    } else {
      next_ = Role::Skip;
    }
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    switch (begin_value()) {
      case Role::Root: return push(Open::TopArray);
      case Role::Strokes: return push(Open::Strokes);
      case Role::Stroke:
        request.strokes.emplace_back();
        return push(Open::Stroke);
      case Role::Point:
        request.strokes.back().push_back({});
        return push(Open::Point);
      case Role::Skip: return push(Open::Skip);
      default: return fail("unexpected array");
    }
  }
  bool end_array() override {
    const Frame f = frames_.back();
    frames_.pop_back();
    // A third number has already failed as unexpected, so this catches short points such as [] or
    // [5].
    if (f.kind == Open::Point && f.count != 2) return fail("a point needs exactly two numbers");
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (fault.empty()) fault = ex.what();
    return false;
  }

 private:
  std::vector<Frame> frames_;
  Role next_ = Role::Skip;
  bool seen_strokes_ = false;
  bool seen_limit_ = false;

  Role begin_value() {
    if (frames_.empty()) return Role::Root;
    Frame& f = frames_.back();
    const size_t index = f.count++;
    switch (f.kind) {
      case Open::TopObject: return next_;
      // A top-level array reads as [strokes, limit]: index 0 is the strokes, 1 the limit, and
      // anything after is extra.
      case Open::TopArray: return index == 0 ? Role::Strokes : index == 1 ? Role::Limit : Role::Extra;
      case Open::Strokes: return Role::Stroke;
      case Open::Stroke: return Role::Point;
      case Open::Point: return index < 2 ? Role::Coord : Role::Extra;
      case Open::Skip: return Role::Skip;
    }
    return Role::Extra;
  }
  // Strings, booleans, nulls and binary values pass only where a value is being skipped; past the
  // expected elements they fail as too many.
  bool scalar(const char* what) {
    const Role r = begin_value();
    if (r == Role::Extra) return fail("too many elements");
    return r == Role::Skip || fail(std::string("unexpected ") + what);
  }
  bool push(Open kind) {
    frames_.push_back({kind});
    return true;
  }
  bool coord(float v) {
    Point& p = request.strokes.back().back();
    (frames_.back().count == 1 ? p.x : p.y) = v;
    return true;
  }
  bool set_limit(uint64_t v) {
    request.limit = v;
    return true;
  }
  bool fail(std::string why) {
    if (fault.empty()) fault = std::move(why);
    return false;
  }
};

}  // namespace

Result<HwRequest> parse_request(std::string_view line) {
  RequestReader reader;
  // The final true makes the whole line one value, so text after it is a syntax error.
  const bool ok = json::sax_parse(line.begin(), line.end(), &reader, json::input_format_t::json, true);
  if (!ok) return Result<HwRequest>::failure(reader.fault.empty() ? "malformed request" : reader.fault);
  return Result<HwRequest>::success(std::move(reader.request));
}

// Each label is escaped by append_json_string: {"a","b"} gives {"candidates":["a","b"]} and a
// newline, so one reply stays one line.
std::string candidates_reply(const std::vector<std::string>& candidates) {
  std::string out = "{\"candidates\":[";
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, candidates[i]);
  }
  out += "]}\n";
  return out;
}

std::string error_reply(std::string_view text) {
  std::string out = "{\"error\":";
  append_json_string(out, text);
  out += "}\n";
  return out;
}

}  // namespace tarnel::hw
