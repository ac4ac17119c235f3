#!/usr/bin/python3
"""Exports a checkpoint to ONNX (opset 13, input [1, 3, 96, 96], first output
one score per class), as train.py does at the end of a run.

    /usr/bin/python3 export_onnx.py --checkpoint run/checkpoint.pt --out run/ochw.onnx
"""

import argparse

import torch

from model import make_model


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    state = torch.load(a.checkpoint)
    model = make_model(state["labels"])
    model.load_state_dict(state["model"])
    model.eval()
    torch.onnx.export(model, torch.zeros(1, 3, 96, 96), a.out, opset_version=13,
                      input_names=["input"], output_names=["scores"])


if __name__ == "__main__":
    main()
