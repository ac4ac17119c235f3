// tarnel_hw: the handwriting recogniser, a child process of the handwriting
// panel. Reads one request per line on standard input and answers each with
// one line on standard output. Arguments are ignored.
#include <cstdio>

#include "loop/request_loop.h"
#include "platform/hw_platform.h"

int main() {
  tarnel::hw::platform::use_binary_stdio();
  tarnel::hw::run_recogniser_loop(stdin, stdout);
  return 0;
}
