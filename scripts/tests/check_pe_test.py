"""check-pe judges only Windows PE images: anything else is refused with a
message, and a PE image that imports only DLLs Windows ships passes.
    check_pe_test.py SCRIPTS_DIR"""
import os
import subprocess
import sys
import tempfile

# Wine's own builtin DLLs are PE images that import Windows' DLLs, among them
# setupapi.dll, hid.dll, dxgi.dll and winspool.drv.
WINE_PE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"


def main(scripts):
    with tempfile.NamedTemporaryFile("w", suffix=".dll") as text:
        text.write("not a library\n")
        text.flush()
        cases = [  # (file, expected exit status, expected start of the message)
            (sys.executable, 1, f"{sys.executable} is not a 64-bit Windows PE image (file format elf"),
            (text.name, 1, f"{text.name} is not a 64-bit Windows PE image"),
            ("/no/such/file.dll", 1, "/no/such/file.dll is not a 64-bit Windows PE image"),
            (f"{WINE_PE}/wbemprox.dll", 0, f"{WINE_PE}/wbemprox.dll: system imports only"),
            (f"{WINE_PE}/dinput8.dll", 0, f"{WINE_PE}/dinput8.dll: system imports only"),
        ]
        faults = []
        for path, want, message in cases:
            run = subprocess.run(["bash", os.path.join(scripts, "check-pe"), path], capture_output=True,
                                 text=True, timeout=30)
            shown = run.stdout + run.stderr
            if run.returncode != want or not shown.startswith(message):
                faults.append(f"{path}: exit {run.returncode} (want {want}), output {shown[:200]!r}")
    print("\n".join(faults) or f"{len(cases)} cases")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
