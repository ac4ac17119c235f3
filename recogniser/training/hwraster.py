"""Strokes to the recogniser's 96 x 96 picture, step for step as tarnel_hw draws it.

Training pictures are made with this twin of the C++ rasteriser so that the
network sees in training exactly what the program feeds it; the test
`hw_raster_twin` compares both pixel for pixel.
"""

import numpy as np

SIDE = 96
TARGET = np.float32(80.0)
MARGIN = np.float32(8.0)
F32_MAX = np.float32(3.4028235e38)
MEAN = (0.485, 0.456, 0.406)
STD = (0.229, 0.224, 0.225)


def _truncate(v):
    """Truncation toward zero to int32, saturating; NaN gives 0."""
    v = np.asarray(v, dtype=np.float32)
    out = np.zeros(v.shape, dtype=np.int64)
    ok = ~np.isnan(v)
    t = np.trunc(v[ok].astype(np.float64))
    out[ok] = np.clip(t, -2147483648, 2147483647).astype(np.int64)
    return out


def pixels(strokes):
    """Pixel coordinates of every point, per stroke, or None when no point is usable."""
    arrays = [np.asarray(s, dtype=np.float32).reshape(-1, 2) for s in strokes]
    pts = [a for a in arrays if len(a)]
    if not pts:
        return None
    allp = np.concatenate(pts)
    xs, ys = allp[:, 0], allp[:, 1]
    # The box starts at -F / +F and only strict comparisons move it, so NaN
    # never enters and +inf never becomes the minimum.
    lo_x, hi_x = xs[xs < F32_MAX], xs[xs > -F32_MAX]
    lo_y, hi_y = ys[ys < F32_MAX], ys[ys > -F32_MAX]
    min_x = lo_x.min() if len(lo_x) else F32_MAX
    max_x = hi_x.max() if len(hi_x) else -F32_MAX
    min_y = lo_y.min() if len(lo_y) else F32_MAX
    max_y = hi_y.max() if len(hi_y) else -F32_MAX
    if min_x == F32_MAX:
        return None
    with np.errstate(all="ignore"):
        w = np.float32(max_x - min_x)
        h = np.float32(max_y - min_y)
        if np.isnan(h):
            d = w
        else:
            d = w if w > h else h
        s = TARGET if d <= 0 else np.float32(TARGET / d)
        ox = np.float32(MARGIN - np.float32(min_x * s))
        oy = np.float32(MARGIN - np.float32(min_y * s))
        out = []
        for a in arrays:
            if not len(a):
                out.append(np.zeros((0, 2), dtype=np.int64))
                continue
            cx = _truncate((a[:, 0] * s).astype(np.float32) + ox)
            cy = _truncate((a[:, 1] * s).astype(np.float32) + oy)
            out.append(np.stack([cx, cy], axis=1))
    return out


_PEN = np.array([(0, -1), (-1, 0), (0, 0), (1, 0), (0, 1)], dtype=np.int64)


def _segment(out, x0, y0, x1, y1):
    """Appends the pen centres of one segment (all-octant Bresenham)."""
    dx, dy = abs(x1 - x0), abs(y1 - y0)
    sx = 1 if x1 > x0 else -1
    sy = 1 if y1 > y0 else -1
    err = dx - dy
    x, y = x0, y0
    while True:
        # Centres more than one pixel off the canvas leave no ink on it.
        if -1 <= x <= SIDE and -1 <= y <= SIDE:
            out.append((x, y))
        if x == x1 and y == y1:
            return
        e2 = 2 * err
        if e2 >= -dy:
            err -= dy
            x += sx
        if e2 <= dx:
            err += dx
            y += sy


def rasterise_strokes(strokes):
    """The 96 x 96 uint8 canvas (0 paper, 255 ink), or None for "empty strokes"."""
    px = pixels(strokes)
    if px is None:
        return None
    centres = []
    for p in px:
        p = p.tolist()
        if len(p) == 1 and -1 <= p[0][0] <= SIDE and -1 <= p[0][1] <= SIDE:
            centres.append((p[0][0], p[0][1]))
        for i in range(len(p) - 1):
            _segment(centres, p[i][0], p[i][1], p[i + 1][0], p[i + 1][1])
    canvas = np.zeros((SIDE, SIDE), dtype=np.uint8)
    if centres:
        ink = (np.array(centres, dtype=np.int64)[:, None, :] + _PEN[None, :, :]).reshape(-1, 2)
        inside = (ink >= 0).all(axis=1) & (ink < SIDE).all(axis=1)
        canvas[ink[inside, 1], ink[inside, 0]] = 255
    return canvas


def canvas_to_tensor(canvas, invert=False):
    """The [3, 96, 96] float32 input of the model."""
    v = canvas.astype(np.float32)
    if invert:
        t = v / np.float32(255.0)
    else:
        t = v / np.float32(-255.0) + np.float32(1.0)
    return np.stack([(t + np.float32(-m)) / np.float32(sd) for m, sd in zip(MEAN, STD)]).astype(np.float32)
