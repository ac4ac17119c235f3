// Prints the canvas of each request line as 96 lines of 96 characters ('#' ink,
// '.' paper), or "empty strokes", then a blank line: the C++ side of the
// comparison with the training rasteriser (training/twin_check.py).
#include <cstdio>
#include <iostream>
#include <string>

#include "protocol/hw_request.h"
#include "raster/rasterise.h"

using namespace tarnel::hw;

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto req = parse_request(line);
    if (!req.ok()) {
      std::printf("parse: %s\n\n", req.error().c_str());
      continue;
    }
    auto canvas = rasterise_strokes(req->strokes);
    if (!canvas.ok()) {
      std::printf("%s\n\n", canvas.error().c_str());
      continue;
    }
    std::string out;
    for (int r = 0; r < kCanvasSide; ++r) {
      for (int c = 0; c < kCanvasSide; ++c) out += canvas->at(c, r) ? '#' : '.';
      out += '\n';
    }
    std::printf("%s\n", out.c_str());
  }
  return 0;
}
