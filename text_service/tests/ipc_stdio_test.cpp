// The line transport: which lines are requests, what comes back, and how the
// loop ends, fed in chunks that split lines anywhere.
#include <gtest/gtest.h>

#include <algorithm>

#include "ipc/ipc_stdio.h"

namespace tarnel {
namespace {

// Status of the loop, all text written back, and each line passed to the handler, in order.
struct Served {
  Status status;
  std::string out;
  std::vector<std::string> handled;
};

// Serves `input` delivered `chunk` bytes at a time; writes fail after `write_limit` replies.
Served serve(const std::string& input, std::size_t chunk = 3, std::size_t write_limit = 100) {
  Served run;
  std::size_t pos = 0, writes = 0;
  LineChannel ch{[&](char* buf, std::size_t cap) -> Result<std::size_t> {
                   // At the end of input the read returns 0, which the loop must take as the end.
                   const std::size_t n = std::min({chunk, cap, input.size() - pos});
                   std::copy_n(input.data() + pos, n, buf);
                   pos += n;
                   return Result<std::size_t>::success(n);
                 },
                 [&](std::string_view text) {
                   // Every write after the first write_limit fails.
                   if (++writes > write_limit) return Status::failure("The pipe has been ended.");
                   run.out += text;
                   return Status::success();
                 }};
  run.status = serve_request_lines(ch, [&](std::string_view line) {
    run.handled.emplace_back(line);
    // Each reply names how many lines have been handled, so the output shows which line it
    // answers.
    return "R" + std::to_string(run.handled.size());
  });
  return run;
}

TEST(IpcLines, WhatIsARequestLine) {
  struct Case {
    std::string input;
    std::vector<std::string> handled;
  };
  // Blank and white-space-only lines are skipped, CR before the line end is stripped, a last line
  // with no line end is still served, and a multi-byte space around a line is trimmed; inner
  // spaces and a three-byte prefix that is not white space are kept.
  const std::vector<Case> cases = {
      {"", {}},
      {"a\n", {"a"}},
      {"\n \t \n{\"x\":1}\n", {"{\"x\":1}"}},
      {"a\r\nb\n", {"a", "b"}},
      {"last without line end", {"last without line end"}},
      {"\xE3\x80\x80{}\xE3\x80\x80\n", {"{}"}},
      {"{} {}\n", {"{} {}"}},
      {"\xEF\xBB\xBF{}\n", {"\xEF\xBB\xBF{}"}},
      {"a\r\r\n", {"a"}},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {1u, 3u, 65536u}) {
      const Served r = serve(c.input, chunk);
      EXPECT_TRUE(r.status.ok()) << c.input;
      EXPECT_EQ(r.handled, c.handled) << c.input << " chunk " << chunk;
      std::string want;
      for (std::size_t i = 1; i <= c.handled.size(); ++i) want += "R" + std::to_string(i) + "\n";
      EXPECT_EQ(r.out, want);
    }
}

TEST(IpcLines, ALineThatIsNotUtf8GetsAParseErrorAndTheLoopGoesOn) {
  const std::string not_utf8 =
      R"({"error":{"code":-32700,"message":"parse error: request line is not valid UTF-8"},"id":null})" "\n";
  struct Case {
    std::string input, out;
    std::vector<std::string> handled;
  };
  // A line that is not UTF-8 gets a parse error with a null id and never reaches the handler; each
  // line is checked on its own, so a character cut by a line end gives an error on both sides.
  const std::vector<Case> cases = {
      {"a\nb\xFF\nc\n", "R1\n" + not_utf8 + "R2\n", {"a", "c"}},
      {"\xFF\xFE\r\n\xC0\x80\n{}", not_utf8 + not_utf8 + "R1\n", {"{}"}},
      {"\xE4\xBD", not_utf8, {}},  // cut inside a character at the end of input
      {"\xE4\n\xBD\xA0\n", not_utf8 + not_utf8, {}},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {1u, 65536u}) {
      const Served r = serve(c.input, chunk);
      EXPECT_TRUE(r.status.ok()) << r.status.error();
      EXPECT_EQ(r.out, c.out) << "chunk " << chunk;
      EXPECT_EQ(r.handled, c.handled) << "chunk " << chunk;
    }
}

TEST(IpcLines, TransportFailuresEndTheLoopAfterTheLinesBefore) {
  // With a limit of one write, the first reply goes out and the second write ends the loop with
  // the prefix "write stdout: ".
  const Served closed = serve("a\nb\nc\n", 3, 1);
  EXPECT_EQ(closed.status.error(), "write stdout: The pipe has been ended.");
  LineChannel broken{[](char*, std::size_t) { return Result<std::size_t>::failure("Access is denied."); },
                     [](std::string_view) { return Status::success(); }};
  // A failing read ends the loop at once with the prefix "read stdin: ".
  EXPECT_EQ(serve_request_lines(broken, [](std::string_view) { return std::string(); }).error(),
            "read stdin: Access is denied.");
}

TEST(IpcLines, OverlongLinesGetAParseErrorAndTheLoopGoesOn) {
  const std::string too_long =
      R"({"error":{"code":-32700,"message":"parse error: request line longer than 1048576 bytes"},"id":null})" "\n";
  const std::string longest(kMaxRequestLine, 'x');
  struct Case {
    std::string input, out;
    std::vector<std::string> handled;
  };
  // A line of exactly kMaxRequestLine bytes is served and one byte more is refused; a line twice
  // the limit still gets a single error, and after it the next line, even without a line end, is
  // served.
  const std::vector<Case> cases = {
      {longest + "\nb\n", "R1\nR2\n", {longest, "b"}},
      {longest + "y\nb\n", too_long + "R1\n", {"b"}},
      {"a\n" + longest + longest + "\r\nb", "R1\n" + too_long + "R2\n", {"a", "b"}},
      {longest + "y", too_long, {}},
  };
  for (const auto& c : cases)
    for (std::size_t chunk : {65536u, 100000u}) {
      const Served r = serve(c.input, chunk);
      EXPECT_TRUE(r.status.ok());
      EXPECT_EQ(r.out, c.out) << "chunk " << chunk;
      EXPECT_EQ(r.handled, c.handled) << "chunk " << chunk;
    }
}

TEST(IpcLines, FixedSmokeRequests) {
  // The smoke list holds exactly three requests; the third is a query with id 3.
  ASSERT_EQ(ipc_test_requests().size(), 3u);
  EXPECT_EQ(ipc_test_requests()[2], R"({"method":"query","params":{"pinyin":"nihao"},"id":3})");
}

}  // namespace
}  // namespace tarnel
