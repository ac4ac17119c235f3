"""The benchmarks through the text service run to the end and leave no user
folder in the prefix's temp folder (the text service keeps the user database
open until its process ends).
    bench_cleanup_test.py BIN_DIR CIKU_DB LAUNCHER...   (WINEPREFIX set; LAUNCHER: Wine and what it runs first)"""
import glob
import os
import subprocess
import sys


def bench_folders():
    prefix = os.environ["WINEPREFIX"]
    return {p for pattern in ("drive_c/users/*/Temp/tarnel_bench_*", "drive_c/users/*/AppData/Local/Temp/tarnel_bench_*")
            for p in glob.glob(os.path.join(prefix, pattern))}


def main(bin_dir, ciku, *launcher):
    # (program, arguments): a few rounds are enough to open and fill the user database.
    cases = [("bench_commit_key.exe", ["Z:" + ciku, "5"]), ("bench_status_bar.exe", ["5"])]
    faults = []
    for program, args in cases:
        before = bench_folders()
        run = subprocess.run([*launcher, os.path.join(bin_dir, program)] + args, capture_output=True, text=True,
                             timeout=240)
        if run.returncode != 0:
            faults.append(f"{program} exited {run.returncode}: {run.stderr[-400:]!r}")
        left = bench_folders() - before
        if left:
            faults.append(f"{program} left {sorted(left)}")
    print("\n".join(faults) or "both benchmarks ran and removed their user folders")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
