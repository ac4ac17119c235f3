"""Hand-like distortions of stroke lists, and the pictures the network learns from."""

import math

import numpy as np

import hwraster

FONT_SHARE = 0.6  # the rest of the samples come from the stroke-order data


def _densify(stroke, step):
    """Points along the polyline at most `step` apart (the pen reports many points)."""
    if len(stroke) < 2:
        return stroke
    seg = np.hypot(*np.diff(stroke, axis=0).T)
    n = (seg / step).astype(int) + 1  # pieces per segment
    t = np.concatenate([np.arange(k) / k for k in n] + [[0.0]])
    idx = np.concatenate([np.full(k, i) for i, k in enumerate(n)] + [[len(stroke) - 2]])
    t[-1] = 1.0
    return stroke[idx] + (stroke[idx + 1] - stroke[idx]) * t[:, None]


def _length(s):
    return float(np.hypot(*np.diff(s, axis=0).T).sum()) if len(s) > 1 else 0.0


def _affine(rng, rot, shear, aspect):
    a = math.radians(rng.uniform(-rot, rot))
    r = np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
    sh = np.array([[1.0, rng.uniform(-shear, shear)], [rng.uniform(-shear, shear) * 0.5, 1.0]])
    sc = np.diag([math.exp(rng.uniform(-aspect, aspect)), 1.0])
    return r @ sh @ sc


def join_strokes(strokes, share, rng, reach=0.5):
    """Joins each stroke to the next with probability `share`, as in running writing,
    when the next one starts within `reach` (of the writing's size) of the pen."""
    out = [strokes[0]]
    for s in strokes[1:]:
        if rng.random() < share and np.hypot(*(s[0] - out[-1][-1])) < reach:
            out[-1] = np.concatenate([out[-1], s])
        else:
            out.append(s)
    return out


def distort(strokes, rng, level=1.0, join_share=None):
    """Returns a distorted copy of `strokes` (lists of (x, y)) as float arrays.

    `level` scales every distortion (0 gives the strokes back, normalised);
    `join_share` forces the share of joined strokes (None draws it at random).
    """
    arrs = [np.asarray(s, dtype=np.float64).reshape(-1, 2) for s in strokes if len(s)]
    allp = np.concatenate(arrs)
    lo = allp.min(axis=0)
    size = max(float((allp.max(axis=0) - lo).max()), 1e-6)
    arrs = [(a - lo) / size for a in arrs]
    if level > 0:
        arrs = [_densify(a, 0.04) for a in arrs]
        # Short strokes are sometimes left out, never all of them.
        kept = [a for a in arrs if _length(a) > 0.06 or rng.random() > 0.15 * level]
        arrs = kept or arrs
        out = []
        for a in arrs:
            n = len(a)
            if n > 4 and rng.random() < 0.5 * level:  # uneven stroke lengths
                cut0 = int(rng.uniform(0, 0.12 * level) * n)
                cut1 = int(rng.uniform(0, 0.12 * level) * n)
                a = a[cut0:n - cut1] if n - cut1 - cut0 >= 2 else a
            c = a.mean(axis=0)
            m = _affine(rng, 6 * level, 0.1 * level, 0.12 * level)
            a = (a - c) @ m.T + c + rng.normal(0, 0.025 * level, 2)
            jitter = rng.uniform(0, 0.008 * level)
            noise = rng.normal(0, jitter, a.shape)
            if len(a) > 2:  # smoothed: a shaky hand, not noise per pixel
                noise[1:-1] = (noise[:-2] + 2 * noise[1:-1] + noise[2:]) / 2
            a = a + noise
            out.append(a)
        m = _affine(rng, 12 * level, 0.25 * level, 0.2 * level)
        arrs = [a @ m.T for a in out]
    if join_share is None:
        join_share = rng.uniform(0.2, 0.8) if rng.random() < 0.35 * min(level, 1.0) else 0.0
    if join_share > 0 and len(arrs) > 1:
        arrs = join_strokes(arrs, join_share, rng)
    return [a * 1000.0 for a in arrs]


def sample_picture(sources, ch, rng, font_names, level=1.0):
    """One training picture of character `ch`: 96 x 96 uint8 canvas."""
    fonts = [f for f in font_names if ch in sources[f]]
    if fonts and (rng.random() < FONT_SHARE or ch not in sources["medians"]):
        strokes = sources[fonts[int(rng.integers(len(fonts)))]][ch]
    else:
        strokes = sources["medians"][ch]
    lv = level * rng.uniform(0.3, 1.3)
    canvas = hwraster.rasterise_strokes(distort(strokes, rng, lv))
    return canvas if canvas is not None else np.zeros((96, 96), np.uint8)
