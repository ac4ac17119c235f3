"""wine-prefix down empties the prefix's temporary folders, which the Windows
tests fill, and touches nothing else of the prefix, nor what a link in them
points to.
    wine_prefix_test.py SCRIPTS_DIR"""
import os
import subprocess
import sys
import tempfile


def write(path, text="x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(scripts):
    faults = []
    with tempfile.TemporaryDirectory() as root:
        prefix = os.path.join(root, "prefix")
        outside = os.path.join(root, "outside", "kept.txt")
        write(outside)
        user_temp = os.path.join(prefix, "drive_c", "users", "someone", "Temp")
        write(os.path.join(user_temp, "tarnel_userdict_1_2.db"))
        write(os.path.join(user_temp, "引擎 目录 ü", "tarnel_ime.dll"))
        write(os.path.join(user_temp, ".hidden"))
        os.symlink(os.path.dirname(outside), os.path.join(user_temp, "link"))
        write(os.path.join(prefix, "drive_c", "windows", "temp", "left.tmp"))
        kept = [os.path.join(prefix, "system.reg"), os.path.join(prefix, "drive_c", "Temp", "fixture.txt"), outside]
        for path in kept[:2]:
            write(path)
        run = subprocess.run(["bash", os.path.join(scripts, "wine-prefix"), "down", prefix], capture_output=True,
                             text=True, timeout=60)
        if run.returncode != 0:
            faults.append(f"down: exit {run.returncode}, {run.stderr[:200]!r}")
        for temp in (user_temp, os.path.join(prefix, "drive_c", "windows", "temp")):
            if not os.path.isdir(temp) or os.listdir(temp):
                faults.append(f"{temp} is not an empty folder: {os.listdir(temp) if os.path.isdir(temp) else None}")
        faults += [f"{path} was removed" for path in kept if not os.path.isfile(path)]
    print("\n".join(faults) or "temporary folders emptied, the rest kept")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
