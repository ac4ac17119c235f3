"""Checks the LICENSE.txt built beside the programs: it carries the full text of
each licence under which something shipped is distributed, every vendored text
unchanged, and no pointer to a folder that a user of the programs does not have.
Then reads the shipped binaries of the build: each component found linked into
one (the C runtime's parts among them, told by their symbols) has its notice,
whose paragraph names that binary, and ONNX Runtime's notices lie beside the
runtime library.
    licence_test.py LICENSE.txt SOURCE_DIR BIN_DIR"""
import os
import re
import sys

# (licence, its opening, its closing): both ends present means the whole text is.
FULL_TEXTS = [
    ("Apache-2.0", "Version 2.0, January 2004", "limitations under the License."),
    ("LGPL-2.1", "GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 2.1, February 1999",
     "That's all there is to it!"),
    ("LGPL-3.0", "GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007",
     "permanent authorization for you to choose that version for the\nLibrary."),
    ("GPL-3.0", "GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007",
     "<https://www.gnu.org/licenses/why-not-lgpl.html>."),
]
# Each MIT-licensed component with its own copyright line and permission text.
MIT_COPYRIGHTS = ["Copyright (c) Microsoft Corporation", "Copyright: 2012-2017 Sun Junyi",
                  "Copyright: 2013-2022 Niels Lohmann", "Copyright: 2011-2016 mingw-w64 project"]
MIT_PERMISSION = "Permission is hereby granted, free of charge, to any person obtaining"
POINTERS = ["/usr/", "common-licenses", "third_party"]

# The programs and libraries the build ships, as named in its bin folder.
SHIPPED = ["tarnel_ime.dll", "tarnel_ime_tsf.dll", "tarnel_tsfsvc.exe", "tarnel_hw.exe", "libtarnel_ime.so", "tarnel_hw",
           "tarnel_tsfsvc"]
RUNTIMES = ["onnxruntime.dll", "libonnxruntime.so.1"]  # in models/, beside the model
RUNTIME_NOTICES = "onnxruntime_ThirdPartyNotices.txt"  # beside the runtime
RUNTIME_NOTICES_VENDORED = "onnxruntime.ThirdPartyNotices.txt"  # in third_party/licences
# Components that may be linked into a shipped binary: what shows one in the
# binary's bytes (a build path, a namespace in its type names, its own
# messages) and its notice: in ONNX Runtime's notices for what the runtime
# links, a heading and a line of the text under it; in LICENSE.txt for the rest.
COMPONENTS = [
    ("ONNX", rb"_deps[\\/]onnx-src|@onnx@@|N4onnx", ("onnx", "Copyright (c) Facebook, Inc. and Microsoft Corporation")),
    ("protobuf", rb"_deps[\\/]protobuf-src|@protobuf@google@@|N6google8protobuf",
     ("protocolbuffers/protobuf", "Copyright 2008 Google Inc.")),
    ("RE2", rb"_deps[\\/]re2-src|@re2@@|N3re2", ("google/re2", "Copyright (c) 2009 The RE2 Authors")),
    ("Abseil", rb"_deps[\\/]abseil_cpp-src|@absl@@|N4absl", ("abseil-cpp", "Apache License")),
    ("FlatBuffers", rb"@flatbuffers@@|N11flatbuffers", ("google/flatbuffers", "Apache License")),
    ("cpuinfo", rb"cpuinfo_get_|Error in cpuinfo", ("pytorch/cpuinfo", "Copyright (c) 2017-2018 Facebook Inc.")),
    ("Eigen", rb"@Eigen@@|N5Eigen", ("Eigen", "Mozilla Public License Version 2.0")),
    ("GSL", rb"@gsl@@|N3gsl", ("Microsoft GSL", "Copyright (c) 2015 Microsoft Corporation")),
    ("SafeInt", rb"SafeIntExceptionHandler", ("dcleblanc/SafeInt", "Copyright (c) 2018 Microsoft")),
    ("WIL", rb"_deps[\\/]microsoft_wil-src|@wil@@|N3wil", ("microsoft/wil", "Copyright (c) Microsoft Corporation")),
    ("Dawn and Tint", rb"_deps[\\/]dawn-src|@dawn@@|@tint@@|N4dawn|N4tint",
     ("dawn", "Copyright 2017-2023 The Dawn & Tint Authors")),
    ("Boost", rb"@mp11@boost@@|N5boost4mp11", ("Boost", "Boost Software License - Version 1.0")),
    # In the runtime as well as in the programs: ONNX Runtime's notice there, the product's in LICENSE.txt.
    ("nlohmann/json", rb"@nlohmann@@|N8nlohmann", ("nlohmann/json", "Copyright (c) 2013-2019 Niels Lohmann")),
]
# What the product's own programs link: what shows it in a binary, whether
# only Windows binaries are asked (natively the names are the C library's),
# the lines of its notice in LICENSE.txt, and the opening of its paragraph in
# NOTICE, which names each shipped binary that holds it. The mingw-w64 C
# runtime's parts are told by their symbols: ZPL-2.1 is the runtime's own
# licence, the number conversions (gdtoa) and the printf core carry their
# authors' notices besides.
LUCENT = ("Copyright: 1997-2001 Lucent Technologies\nLicense: Lucent", "LUCENT DISCLAIMS ALL WARRANTIES")
MINGW_RUNTIME = "* The mingw-w64 C runtime"
OWN_COMPONENTS = [
    ("nlohmann/json", rb"N8nlohmann", False, ("Copyright: 2013-2022 Niels Lohmann",), "* nlohmann/json"),
    ("SQLite", rb"SQLite format 3", False, ("SQLite 3.53.2",), "* SQLite 3.53.2"),
    ("winpthreads", rb"pthread_mutex_lock|pthread_create", True, ("Copyright: 2011-2016 mingw-w64 project",),
     "* winpthreads"),
    ("the mingw-w64 runtime (ZPL-2.1)", rb"__mingw_|__delayLoadHelper2\b|\bfe[gs]etround\b", True,
     ("Copyright: 2009-2016 the mingw-w64 project\nLicense: ZPL-2.1",
      "2. Redistributions in binary form must reproduce the accompanying"), MINGW_RUNTIME),
    ("gdtoa", rb"__gdtoa\b|__strtodg\b|__freedtoa\b|__g_[dfx]fmt\b", True, LUCENT, MINGW_RUNTIME),
    ("gdtoa's strtod (David M. Gay)", rb"__mingw_strtod\b|__strtod\b|__QNAN\b", True,
     ("Copyright: 2004, 2005 David M. Gay", "THE AUTHOR DISCLAIMS ALL WARRANTIES"), MINGW_RUNTIME),
    ("mingw_pformat", rb"__mingw_pformat\b|__pformat_", True,
     LUCENT + ("Copyright: Keith Marshall\nLicense: Keith-Marshall",), MINGW_RUNTIME),
    ("the mingw-w64 printf functions", rb"__mingw_v?f?s?n?w?printf\b", True,
     ("Copyright: Keith Marshall\nLicense: Keith-Marshall",), MINGW_RUNTIME),
]
# How NOTICE names each shipped binary.
BINARY_NAMES = {"tarnel_ime.dll": "the engine library", "libtarnel_ime.so": "the engine library",
                "tarnel_ime_tsf.dll": "the text service", "tarnel_tsfsvc.exe": "the service program",
                "tarnel_tsfsvc": "the service program", "tarnel_hw.exe": "the handwriting recogniser",
                "tarnel_hw": "the handwriting recogniser"}
# Libraries a build names by its dependency folders (_deps/NAME-src): each
# must be one of the components above, so that a runtime linking something new
# is not shipped without its notice.
KNOWN_DEPENDENCY_FOLDERS = {"onnx": "ONNX", "protobuf": "protobuf", "re2": "RE2", "abseil_cpp": "Abseil",
                            "microsoft_wil": "WIL", "dawn": "Dawn and Tint"}


def notice_sections(notices):
    """ONNX Runtime's notices by heading: the text between two "_____" rules."""
    sections = {}
    for part in re.split(r"\n_{5,}[ \t]*\n", notices):
        lines = part.strip("\n").split("\n")
        sections.setdefault(lines[0].strip(), "\n".join(lines[1:]))
    return sections


def runtime_faults(runtime, notices_path, vendored):
    data = open(runtime, "rb").read()
    faults = []
    for folder in sorted(set(re.findall(rb"_deps[\\/]([A-Za-z0-9_.+]+)-(?:src|build)", data))):
        if folder.decode() not in KNOWN_DEPENDENCY_FOLDERS:
            faults.append(f"{runtime}: links {folder.decode()!r}, whose notice this test does not know")
    if not os.path.isfile(notices_path):
        return faults + [f"{runtime}: no {RUNTIME_NOTICES} beside it"]
    notices = open(notices_path, encoding="utf-8").read()
    if notices != vendored:
        faults.append(f"{notices_path}: differs from the vendored {RUNTIME_NOTICES_VENDORED}")
    sections = notice_sections(notices)
    for name, pattern, (heading, line) in COMPONENTS:
        if re.search(pattern, data) and line not in sections.get(heading, ""):
            faults.append(f"{runtime}: links {name}, and its notice ({heading!r}) is not in {RUNTIME_NOTICES}")
    return faults


def has_symbol_table(data):
    """Whether a PE image keeps its COFF symbol table, by which the runtime
    parts it links are told (a stripped image would hide them)."""
    pe = int.from_bytes(data[0x3C:0x40], "little")
    return data[pe:pe + 4] == b"PE\0\0" and int.from_bytes(data[pe + 12:pe + 16], "little") != 0


def notice_paragraph(licence_text, opening):
    """The NOTICE paragraph that begins with OPENING, its lines joined."""
    at = licence_text.find("\n" + opening)
    if at < 0:
        return ""
    end = licence_text.find("\n\n", at + 1)
    return " ".join(licence_text[at + 1:end if end >= 0 else None].split())


def own_component_faults(path, data, licence_text):
    faults = []
    windows = data.startswith(b"MZ")
    if windows and not has_symbol_table(data):
        return [f"{path}: no symbol table, so the runtime parts it links cannot be told"]
    binary = BINARY_NAMES[os.path.basename(path)]
    for component, pattern, windows_only, lines, opening in OWN_COMPONENTS:
        if (windows_only and not windows) or not re.search(pattern, data):
            continue
        for line in lines:
            if line not in licence_text:
                faults.append(f"{path}: links {component}, and LICENSE.txt lacks its notice ({line!r})")
        paragraph = notice_paragraph(licence_text, opening)
        if binary not in paragraph:
            faults.append(f"{path}: links {component}, and its notice ({opening!r}) does not name {binary}")
    return faults


def shipped_binary_faults(bin_dir, licence_text, source_dir):
    """The components found in each shipped binary of BIN_DIR, each with its notice."""
    faults = []
    for name in SHIPPED:
        path = os.path.join(bin_dir, name)
        if os.path.isfile(path):
            faults += own_component_faults(path, open(path, "rb").read(), licence_text)
    vendored = open(os.path.join(source_dir, "third_party", "licences", RUNTIME_NOTICES_VENDORED), encoding="utf-8").read()
    for name in RUNTIMES:
        runtime = os.path.join(bin_dir, "models", name)
        if os.path.isfile(runtime):
            faults += runtime_faults(runtime, os.path.join(bin_dir, "models", RUNTIME_NOTICES), vendored)
    return faults


def main(licence_path, source_dir, bin_dir):
    text = open(licence_path, encoding="utf-8").read()
    texts_dir = os.path.join(source_dir, "third_party", "licences")
    faults = []
    if not text.startswith(open(os.path.join(source_dir, "LICENSE.txt"), encoding="utf-8").read()):
        faults.append("does not start with the terms of use")
    for name, opening, closing in FULL_TEXTS:
        start = text.find(opening)
        if start < 0 or text.find(closing, start) < 0:
            faults.append(f"lacks the full {name} text")
    for line in MIT_COPYRIGHTS:
        at = text.find(line)
        if at < 0 or text.find(MIT_PERMISSION, at) < 0:
            faults.append(f"lacks the MIT text after {line!r}")
    for name in sorted(os.listdir(texts_dir)):
        if name != "README.md" and open(os.path.join(texts_dir, name), encoding="utf-8").read() not in text:
            faults.append(f"lacks {name} as vendored")
    faults += [f"points to {p!r}" for p in POINTERS if p in text]
    faults = [f"{licence_path}: {fault}" for fault in faults] + shipped_binary_faults(bin_dir, text, source_dir)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
