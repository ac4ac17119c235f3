#!/usr/bin/python3
"""Checks that the training rasteriser (hwraster.py) draws exactly what the
program draws: random strokes (long and short segments in every direction,
fractions, one-point strokes, empty strokes, far-off and infinite points) go
through both, and every pixel must agree.

    /usr/bin/python3 twin_check.py <path of hw_raster_dump> [cases]
"""

import json
import math
import random
import subprocess
import sys

import hwraster


def random_request(rng):
    strokes = []
    scale = rng.choice([1, 7.3, 100, 1000, 1e-3, 3e7])
    for _ in range(rng.randint(0, 6)):
        n = rng.choice([0, 1, 2, 2, 3, 8, 20])
        x, y = rng.uniform(-1, 1) * scale, rng.uniform(-1, 1) * scale
        stroke = []
        for _ in range(n):
            x += rng.uniform(-0.3, 0.3) * scale
            y += rng.uniform(-0.3, 0.3) * scale
            stroke.append([round(x, rng.choice([0, 2, 5])), round(y, rng.choice([0, 2, 5]))])
        strokes.append(stroke)
    if strokes and rng.random() < 0.1:
        strokes[-1].append([rng.choice([1e39, -1e39, 5]), rng.choice([1e39, 3])])
    return {"strokes": strokes}


def as_text(canvas):
    if canvas is None:
        return "empty strokes"
    return "\n".join("".join("#" if v else "." for v in row) for row in canvas) + "\n"


def main():
    tool = sys.argv[1]
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    rng = random.Random(4102)
    requests = [random_request(rng) for _ in range(cases)]
    requests += [{"strokes": [[[5, 5]]]}, {"strokes": [[[0, 0], [10, 0]]]}, {"strokes": [[], []]}]
    lines = "".join(json.dumps(r) + "\n" for r in requests)
    out = subprocess.run([tool], input=lines.encode(), capture_output=True, check=True).stdout.decode()
    blocks = out.split("\n\n")
    bad = 0
    for i, req in enumerate(requests):
        strokes = [[[float(v) if abs(v) < 1e38 else math.copysign(math.inf, v) for v in p] for p in s]
                   for s in req["strokes"]]
        want = as_text(hwraster.rasterise_strokes(strokes)).rstrip("\n")
        if blocks[i].rstrip("\n") != want:
            bad += 1
            print(f"case {i} differs: {json.dumps(req)[:200]}")
    print(f"{len(requests) - bad} passed, {bad} failed")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
