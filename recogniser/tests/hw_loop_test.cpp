// The request loop in-process: an output that can no longer be written ends it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hw_test_support.h"
#include "loop/request_loop.h"

using namespace hwtest;

TEST(HwLoop, AReplyThatCannotBeWrittenEndsTheLoop) {
  TempDir dir;
  const std::string first = "{\"strokes\":[]}\n";
  dir.write("requests.txt", first + first + first);
  // A stream opened for reading refuses every write; a full device accepts the
  // bytes into the buffer and fails the flush.
  std::vector<std::string> broken_outputs = {dir.str("requests.txt")};
#ifndef _WIN32
  broken_outputs.push_back("/dev/full");
#endif
  for (const std::string& output : broken_outputs) {
    std::FILE* in = std::fopen(dir.str("requests.txt").c_str(), "rb");
    std::FILE* out = std::fopen(output.c_str(), output == "/dev/full" ? "wb" : "rb");
    ASSERT_TRUE(in && out) << output;
    tarnel::hw::run_recogniser_loop(in, out);
    EXPECT_EQ(std::ftell(in), static_cast<long>(first.size())) << output << ": read on after a failed reply";
    std::fclose(in);
    std::fclose(out);
  }
}
