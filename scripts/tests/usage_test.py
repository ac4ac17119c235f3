"""The scripts print their usage line: on stdout with exit 0 for --help, on
stderr with exit 2 when misused (never running their work then).
    usage_test.py SCRIPTS_DIR"""
import os
import subprocess
import sys

# (script, arguments, expected exit status). setup, build and test are never run
# without arguments here: that would do their work.
SCRIPTS = ("setup", "build", "test", "check-pe", "check-so", "wine-prefix", "idle-cpu", "skipped-cases")
CASES = [(s, ["--help"], 0) for s in SCRIPTS] + [(s, ["--no-such-option"], 2) for s in SCRIPTS] + [
    ("check-pe", [], 2),
    ("check-pe", ["a.dll", "prefix_"], 2),
    ("check-so", [], 2),
    ("check-so", ["a.so"], 2),
    ("wine-prefix", ["up"], 2),
    ("idle-cpu", ["1", "2"], 2),
    ("idle-cpu", ["soon"], 2),
    ("skipped-cases", [], 2),
]


def main(scripts):
    faults = []
    for script, args, want in CASES:
        run = subprocess.run(["bash", os.path.join(scripts, script)] + args, capture_output=True, text=True,
                             timeout=30)
        shown = run.stdout if want == 0 else run.stderr
        if run.returncode != want or not shown.startswith(f"usage: scripts/{script}"):
            faults.append(f"{script} {' '.join(args)}: exit {run.returncode} (want {want}), "
                          f"stdout {run.stdout[:80]!r}, stderr {run.stderr[:80]!r}")
    print("\n".join(faults) or f"{len(CASES)} cases")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
