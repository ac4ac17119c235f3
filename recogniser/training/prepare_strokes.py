#!/usr/bin/python3
"""Chooses the classes and collects strokes for each: the pen paths of the
stroke-order data and the skeletons of Debian's CJK fonts traced into polylines.

Output: a pickle {"labels": [...], "sources": {name: {char: strokes}}} where
strokes are lists of (x, y) float lists with y growing downwards.

    /usr/bin/python3 prepare_strokes.py --dict /usr/share/rime-data/pinyin_simp.dict.yaml \
        --medians /path/to/hanzi-writer-data --classes 3500 --out strokes.pkl
"""

import argparse
import json
import multiprocessing
import os
import pickle

import numpy as np
from fontTools.ttLib import TTCollection, TTFont
from PIL import Image, ImageDraw, ImageFont
from skimage.morphology import skeletonize
import cv2

# (name, file, index in a collection). LXGW WenKai is kept out: accuracy is measured on it.
TRAINING_FONTS = [
    ("gbsn00lp", "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf", 0),
    ("gkai00mp", "/usr/share/fonts/truetype/arphic-gkai00mp/gkai00mp.ttf", 0),
    ("ukai", "/usr/share/fonts/truetype/arphic/ukai.ttc", 0),
    ("uming", "/usr/share/fonts/truetype/arphic/uming.ttc", 0),
    ("wqy-microhei", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0),
    ("wqy-zenhei", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0),
    ("noto-sans-sc", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2),
    ("noto-sans-sc-light", "/usr/share/fonts/opentype/noto/NotoSansCJK-Light.ttc", 2),
    ("noto-serif-sc", "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 2),
    ("babelstone", "/usr/share/fonts/truetype/babelstone/BabelStoneHan.ttf", 0),
]
HELD_OUT_FONT = ("lxgw-wenkai", "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf", 0)

GLYPH_BOX = 128


def char_weights(dict_path):
    """Sum of the weights of every reading of each single CJK character."""
    weights = {}
    body = False
    with open(dict_path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not body:
                body = line == "..."
                continue
            fields = line.split("\t")
            if len(fields) < 3 or len(fields[0]) != 1 or not ("\u4e00" <= fields[0] <= "\u9fff"):
                continue
            try:
                w = int(float(fields[2]))
            except ValueError:
                continue
            weights[fields[0]] = weights.get(fields[0], 0) + w
    return weights


def font_cmap(path, index):
    font = TTCollection(path).fonts[index] if path.endswith(".ttc") else TTFont(path)
    return set(chr(c) for c in font.getBestCmap())


def medians(folder, ch):
    path = os.path.join(folder, ch + ".json")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    # The data's y axis points up.
    return [[(float(x), float(1024 - y)) for x, y in stroke] for stroke in data["medians"]]


_NEIGHBOURS = [(-1, 0), (0, -1), (0, 1), (1, 0), (-1, -1), (-1, 1), (1, -1), (1, 1)]


def trace_skeleton(skel):
    """Greedy walk over the skeleton pixels into polylines, preferring to go straight on."""
    left = set(map(tuple, np.argwhere(skel)))

    def free_neighbours(p):
        return [(p[0] + dy, p[1] + dx) for dy, dx in _NEIGHBOURS if (p[0] + dy, p[1] + dx) in left]

    paths = []
    while left:
        # Start at an end (fewest free neighbours), topmost then leftmost.
        start = min(left, key=lambda p: (min(len(free_neighbours(p)), 2), p[0], p[1]))
        path = [start]
        left.discard(start)
        direction = None
        while True:
            cands = free_neighbours(path[-1])
            if not cands:
                break
            if direction is None:
                nxt = cands[0]
            else:
                nxt = max(cands, key=lambda q: (q[0] - path[-1][0]) * direction[0] + (q[1] - path[-1][1]) * direction[1])
            direction = (nxt[0] - path[-1][0], nxt[1] - path[-1][1])
            path.append(nxt)
            left.discard(nxt)
        paths.append(path)
    return paths


def orient(stroke):
    (x0, y0), (x1, y1) = stroke[0], stroke[-1]
    if abs(y1 - y0) >= 0.6 * abs(x1 - x0):
        return stroke if y0 <= y1 else stroke[::-1]
    return stroke if x0 <= x1 else stroke[::-1]


def font_strokes(font, ch):
    img = Image.new("L", (GLYPH_BOX + 32, GLYPH_BOX + 32), 0)
    ImageDraw.Draw(img).text(((GLYPH_BOX + 32) / 2, (GLYPH_BOX + 32) / 2), ch, fill=255, font=font, anchor="mm")
    ink = np.asarray(img) > 127
    if ink.sum() < 8:
        return None
    skel = skeletonize(ink)
    strokes = []
    for path in trace_skeleton(skel):
        if len(path) < 4 and len(path) < skel.sum():
            continue  # crumbs at junctions and spurs
        poly = np.array([[p[1], p[0]] for p in path], dtype=np.int32).reshape(-1, 1, 2)
        simple = cv2.approxPolyDP(poly, 1.0, False).reshape(-1, 2)
        strokes.append(orient([(float(x), float(y)) for x, y in simple]))
    strokes.sort(key=lambda s: (round(min(y for _, y in s) / 12), min(x for x, _ in s)))
    return strokes or None


def _font_job(args):
    name, path, index, chars = args
    font = ImageFont.truetype(path, GLYPH_BOX, index=index)
    have = font_cmap(path, index)
    return name, {ch: s for ch in chars if ch in have for s in [font_strokes(font, ch)] if s}


def collect_font_strokes(fonts, chars, processes):
    jobs = [(name, path, index, chars[i::4]) for name, path, index in fonts for i in range(4)]
    out = {name: {} for name, _, _ in fonts}
    with multiprocessing.Pool(processes) as pool:
        for name, table in pool.imap_unordered(_font_job, jobs):
            out[name].update(table)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dict", required=True)
    ap.add_argument("--medians", required=True, help="folder of the stroke-order JSON files")
    ap.add_argument("--classes", type=int, default=3500)
    ap.add_argument("--processes", type=int, default=4)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    weights = char_weights(a.dict)
    ranked = sorted(weights, key=lambda c: (-weights[c], c))
    med = {}
    labels = []
    for ch in ranked:
        m = medians(a.medians, ch)
        if m:
            med[ch] = m
            labels.append(ch)
        if len(labels) == a.classes:
            break
    sources = {"medians": med}
    sources.update(collect_font_strokes(TRAINING_FONTS + [HELD_OUT_FONT], labels, a.processes))
    for name, table in sources.items():
        print(f"{name}: {len(table)} characters", flush=True)
    with open(a.out, "wb") as f:
        pickle.dump({"labels": labels, "sources": sources}, f)


if __name__ == "__main__":
    main()
