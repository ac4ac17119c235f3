#!/usr/bin/env python3
"""A program started through the launcher ends when the launcher is killed.

usage: launcher_kill_test.py WINE RUN_AS_USER LINGER WORK_DIR

A test runner at its timeout kills only the launcher it started (SIGKILL, or
SIGTERM); the program the launcher runs must not live on and disturb the
tests after it. The lingering program grows a file while it is alive.
"""
import os
import signal
import subprocess
import sys
import time


def wait_for_growth(path, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 2:
            return True
        time.sleep(0.1)
    return False


def size_of(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def still_growing(path):
    """Whether the file grows over a second, after the dying process had time to go."""
    time.sleep(2)
    before = size_of(path)
    time.sleep(1)
    return size_of(path) > before


def check(wine, launcher, linger, work_dir, sig):
    path = os.path.join(work_dir, f"linger_{sig.name}.txt")
    if os.path.exists(path):
        os.remove(path)
    launched = subprocess.Popen([wine, launcher, linger, path, "30"])
    try:
        if not wait_for_growth(path, 60):
            return f"{sig.name}: the program never started"
        launched.send_signal(sig)
        launched.wait(timeout=30)
        if still_growing(path):
            return f"{sig.name}: the program outlived its launcher"
        return None
    finally:
        if launched.poll() is None:
            launched.kill()
            launched.wait()


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    wine, launcher, linger, work_dir = argv[1:]
    os.makedirs(work_dir, exist_ok=True)
    failures = [f for sig in (signal.SIGKILL, signal.SIGTERM) if (f := check(wine, launcher, linger, work_dir, sig))]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
