// tarnel_hw: the handwriting recogniser, a child process of the handwriting
// panel. Reads one request per line on standard input and answers each with
// one line on standard output. Other arguments than --help are ignored.
#include <cstdio>
#include <cstring>

#include "loop/request_loop.h"
#include "platform/hw_platform.h"

namespace {

constexpr const char* kUsage =
    "usage: tarnel_hw  (one request per line on standard input, e.g. "
    "{\"strokes\":[[[10,50],[90,50]]],\"limit\":5}; one reply line each on standard output)\n";

}  // namespace

int main(int argc, char** argv) {
  tarnel::hw::platform::restrict_library_search();
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  tarnel::hw::platform::use_binary_stdio();
  tarnel::hw::run_recogniser_loop(stdin, stdout);
  return 0;
}
