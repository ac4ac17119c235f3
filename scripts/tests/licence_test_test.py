"""The licence test's reading of a shipped binary: a C runtime part found in a
Windows binary without its notice in LICENSE.txt, or whose notice does not
name that binary, is a fault, and so is a binary whose symbols were stripped.
    licence_test_test.py LICENSE.txt SOURCE_DIR"""
import importlib.util
import os
import sys


def load_licence_test(source_dir):
    spec = importlib.util.spec_from_file_location("licence_test", os.path.join(source_dir, "cmake", "licence_test.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def pe_image(symbols, symbol_table=True):
    """The head of a PE image (DOS stub, PE signature, COFF header) and the
    symbol names a linker leaves in its string table."""
    head = bytearray(0x80)
    head[0:2] = b"MZ"
    head[0x3C:0x40] = (0x40).to_bytes(4, "little")
    head[0x40:0x44] = b"PE\0\0"
    head[0x40 + 12:0x40 + 16] = (0x1000 if symbol_table else 0).to_bytes(4, "little")
    return bytes(head) + b"\0".join(symbols) + b"\0"


def without(text, piece):
    assert piece in text, piece
    return text.replace(piece, "")


def main(licence_path, source_dir):
    lt = load_licence_test(source_dir)
    full = open(licence_path, encoding="utf-8").read()
    printf = pe_image([b"__mingw_pformat", b"__gdtoa", b"__mingw_strtod", b"__mingw_vsnprintf", b"__mingw_has_sse"])
    ime = "/bin/tarnel_ime.dll"
    cases = [  # (what, binary path, its bytes, licence text, the start of each fault expected)
        ("every notice present", ime, printf, full, []),
        ("no gdtoa notice", ime, printf, without(full, "License: Lucent"),
         [f"{ime}: links gdtoa, and LICENSE.txt lacks its notice",
          f"{ime}: links mingw_pformat, and LICENSE.txt lacks its notice"]),
        ("no ZPL-2.1 notice", ime, printf, without(full, "License: ZPL-2.1"),
         [f"{ime}: links the mingw-w64 runtime (ZPL-2.1), and LICENSE.txt lacks its notice"]),
        ("no David M. Gay notice", ime, printf, without(full, "Copyright: 2004, 2005 David M. Gay"),
         [f"{ime}: links gdtoa's strtod (David M. Gay), and LICENSE.txt lacks its notice"]),
        ("the runtime's paragraph names no engine", ime, printf,
         without(full, "parts of which are linked into the engine library, "),
         [f"{ime}: links {part}, and its notice ('* The mingw-w64 C runtime') does not name the engine library"
          for part in ("the mingw-w64 runtime (ZPL-2.1)", "gdtoa", "gdtoa's strtod (David M. Gay)", "mingw_pformat",
                       "the mingw-w64 printf functions")]),
        ("SQLite in the service program", "/bin/tarnel_tsfsvc.exe", pe_image([b"SQLite format 3"]),
         without(full, " and the service program"),
         ["/bin/tarnel_tsfsvc.exe: links SQLite, and its notice ('* SQLite 3.53.2') does not name the service program"]),
        ("stripped", ime, pe_image([], symbol_table=False), full,
         [f"{ime}: no symbol table, so the runtime parts it links cannot be told"]),
    ]
    faults = []
    for what, path, data, text, expected in cases:
        got = lt.own_component_faults(path, data, text)
        if len(got) != len(expected) or not all(g.startswith(e) for g, e in zip(got, expected)):
            faults.append(f"{what}: {got!r}, expected {expected!r}")
    print("\n".join(faults) or f"{len(cases)} cases")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
