#!/usr/bin/python3
"""Trains the handwriting network on freshly distorted pictures and writes
checkpoints and, at the end, the ONNX model (opset 13, input [1, 3, 96, 96]).

    OMP_WAIT_POLICY=PASSIVE /usr/bin/python3 train.py --strokes strokes.pkl --out run/ \
        --budget-minutes 65 --seed 15

Every sample is drawn anew (no fixed training set): a class in a shuffled
round over all classes, a source (a training font's skeleton or the
stroke-order data), hand-like distortions, then the recogniser's own
rasteriser. The learning rate follows a cosine over the run's progress, which
is the larger of steps done / --steps and minutes spent / --budget-minutes, so
a slow (shared) machine still ends on time with a fully decayed rate.
"""

import argparse
import math
import os
import pickle
import time

import numpy as np
import torch
import torch.nn as nn

import augment
import hwraster
from model import make_model

TRAINING_SOURCES = None


class Pictures(torch.utils.data.IterableDataset):
    def __init__(self, path, seed, batch):
        self.path, self.seed, self.batch = path, seed, batch

    def __iter__(self):
        info = torch.utils.data.get_worker_info()
        wid = info.id if info else 0
        torch.set_num_threads(1)
        with open(self.path, "rb") as f:
            data = pickle.load(f)
        labels, sources = data["labels"], data["sources"]
        fonts = [n for n in sources if n not in ("medians", "lxgw-wenkai")]
        rng = np.random.default_rng([self.seed, wid])
        order = []
        while True:
            if len(order) < self.batch:
                order.extend(rng.permutation(len(labels)).tolist())
            ids, order = order[:self.batch], order[self.batch:]
            canv = np.stack([augment.sample_picture(sources, labels[i], rng, fonts) for i in ids])
            yield torch.from_numpy(canv), torch.tensor(ids, dtype=torch.long)


def to_input(canvas_batch):
    """uint8 canvases [B, 96, 96] -> normalised [B, 3, 96, 96] as canvas_to_tensor makes them."""
    t = canvas_batch.float() / -255.0 + 1.0
    mean = torch.tensor(hwraster.MEAN).view(1, 3, 1, 1)
    std = torch.tensor(hwraster.STD).view(1, 3, 1, 1)
    return (t.unsqueeze(1) - mean) / std


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--strokes", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=15)
    ap.add_argument("--batch", type=int, default=128)
    ap.add_argument("--steps", type=int, default=4000)
    ap.add_argument("--budget-minutes", type=float, default=60.0)
    ap.add_argument("--epoch-steps", type=int, default=200, help="steps between checkpoints")
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--threads", type=int, default=5)
    ap.add_argument("--workers", type=int, default=3)
    a = ap.parse_args()

    torch.manual_seed(a.seed)
    torch.set_num_threads(a.threads)
    os.makedirs(a.out, exist_ok=True)
    with open(a.strokes, "rb") as f:
        labels = pickle.load(f)["labels"]
    with open(os.path.join(a.out, "ochw_labels.txt"), "w", encoding="utf-8") as f:
        f.write("".join(ch + "\n" for ch in labels))

    model = make_model(len(labels))
    opt = torch.optim.AdamW(model.parameters(), lr=a.lr, weight_decay=1e-4)
    loss_fn = nn.CrossEntropyLoss(label_smoothing=0.1)
    loader = torch.utils.data.DataLoader(Pictures(a.strokes, a.seed, a.batch), batch_size=None,
                                         num_workers=a.workers, prefetch_factor=4, persistent_workers=True)
    log = open(os.path.join(a.out, "train.log"), "a", buffering=1)
    start = time.time()
    step, seen, correct, total_loss = 0, 0, 0, 0.0
    model.train()
    for canv, y in loader:
        progress = max(step / a.steps, (time.time() - start) / 60.0 / a.budget_minutes)
        if progress >= 1.0:
            break
        warm = min(1.0, (step + 1) / 200)
        lr = a.lr * warm * 0.5 * (1 + math.cos(math.pi * progress))
        for g in opt.param_groups:
            g["lr"] = lr
        out = model(to_input(canv))
        loss = loss_fn(out, y)
        opt.zero_grad(set_to_none=True)
        loss.backward()
        opt.step()
        step += 1
        seen += len(y)
        correct += int((out.argmax(1) == y).sum())
        total_loss += float(loss) * len(y)
        if step % a.epoch_steps == 0:
            msg = (f"step {step} samples {step * a.batch} min {(time.time() - start) / 60:.1f} "
                   f"progress {progress:.3f} lr {lr:.2e} loss {total_loss / seen:.3f} train-acc {correct / seen:.3f}")
            print(msg, file=log)
            seen, correct, total_loss = 0, 0, 0.0
            torch.save({"model": model.state_dict(), "step": step, "labels": len(labels)},
                       os.path.join(a.out, "checkpoint.pt"))
    print(f"done: {step} steps, {step * a.batch} samples, {(time.time() - start) / 60:.1f} min", file=log)
    torch.save({"model": model.state_dict(), "step": step, "labels": len(labels)}, os.path.join(a.out, "checkpoint.pt"))
    model.eval()
    torch.onnx.export(model, torch.zeros(1, 3, 96, 96), os.path.join(a.out, "ochw.onnx"), opset_version=13,
                      input_names=["input"], output_names=["scores"])
    print("exported ochw.onnx", file=log)
    os._exit(0)  # the endless workers need not be joined


if __name__ == "__main__":
    main()
