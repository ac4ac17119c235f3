#!/usr/bin/python3
"""Writes the strokes of the 20 most frequent characters as the font kept out
of training (LXGW WenKai) draws them: its glyph skeletons traced into strokes,
in integer pixels of a 160-pixel glyph box, one line per character:
character, a tab, the request line tarnel_hw reads.

    /usr/bin/python3 make_heldout_fixture.py strokes.pkl > ../tests/data/heldout_20.txt
"""

import json
import pickle
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        data = pickle.load(f)
    held = data["sources"]["lxgw-wenkai"]
    chars = [ch for ch in data["labels"] if ch in held][:20]
    for ch in chars:
        strokes = [[[int(round(x)), int(round(y))] for x, y in s] for s in held[ch]]
        print(ch + "\t" + json.dumps({"strokes": strokes, "limit": 8}, separators=(",", ":")))


if __name__ == "__main__":
    main()
