"""Checks the LICENSE.txt built beside the programs: it carries the full text of
each licence under which something shipped is distributed, every vendored text
unchanged, and no pointer to a folder that a user of the programs does not have.
    licence_test.py LICENSE.txt SOURCE_DIR"""
import os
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


def main(licence_path, source_dir):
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
    for fault in faults:
        print(f"{licence_path}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
