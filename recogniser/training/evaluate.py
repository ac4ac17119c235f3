#!/usr/bin/python3
"""Accuracy on the font kept out of training (LXGW WenKai): its glyph skeletons
drawn as strokes, clean, with hand-like distortion (at the training's level
and 1.6 times as strong), and with half of the strokes joined to the next one
(as in running writing).

    /usr/bin/python3 evaluate.py --strokes strokes.pkl --checkpoint run/checkpoint.pt
"""

import argparse
import pickle

import numpy as np
import torch

import augment
import hwraster
from model import make_model
from train import to_input

CONDITIONS = {
    "clean": dict(level=0.0, join_share=0.0),
    "hand-like distortion": dict(level=1.0, join_share=0.0),  # the training's own level
    "heavier distortion (1.6x)": dict(level=1.6, join_share=0.0),
    "half strokes joined": dict(level=0.0, join_share=0.5),
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--strokes", required=True)
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--chars", type=int, default=0, help="only the first N classes (0: all)")
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    with open(a.strokes, "rb") as f:
        data = pickle.load(f)
    labels, held = data["labels"], data["sources"]["lxgw-wenkai"]
    model = make_model(len(labels))
    model.load_state_dict(torch.load(a.checkpoint)["model"])
    model.eval()
    chars = [i for i, ch in enumerate(labels) if ch in held]
    if a.chars:
        chars = chars[:a.chars]
    for name, kw in CONDITIONS.items():
        rng = np.random.default_rng(a.seed)
        top1 = top5 = 0
        for start in range(0, len(chars), 256):
            ids = chars[start:start + 256]
            canv = np.stack([hwraster.rasterise_strokes(augment.distort(held[labels[i]], rng, **kw)) for i in ids])
            with torch.no_grad():
                best = model(to_input(torch.from_numpy(canv))).topk(5, dim=1).indices.numpy()
            y = np.array(ids)[:, None]
            top1 += int((best[:, :1] == y).sum())
            top5 += int((best == y).any(axis=1).sum())
        print(f"{name}: top-1 {100 * top1 / len(chars):.1f}% top-5 {100 * top5 / len(chars):.1f}% "
              f"({len(chars)} characters)", flush=True)


if __name__ == "__main__":
    main()
