#!/usr/bin/env python3
"""Checks that the folders under src/ include each other only downwards.

The layers, bottom to top, are listed in LAYERS; folders on one line sit
side by side and include neither each other nor anything at or above their
own layer. A file may include its own folder and any folder of a lower
layer. A folder under src/ that is not listed is reported too, so a new
folder gets its place in the order before it is used. The README's
source-layout picture shows the same order.

Usage: check-layering.py [SRC_DIR]   (default: the src/ beside this script)
Exit code 0 when every include follows the order, 1 otherwise.
"""
import pathlib
import re
import sys

LAYERS = [
    ["platform"],
    ["net"],
    ["http"],
    ["doc"],
    ["html", "gif"],
    ["view"],
    ["shell"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"')


def main() -> int:
    default = pathlib.Path(__file__).resolve().parent.parent / "src"
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    rank = {folder: level for level, row in enumerate(LAYERS) for folder in row}
    faults = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in rank:
            faults.append(f"{folder.name}/: not in the layer order of {pathlib.Path(__file__).name}")
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if target == folder.name:
                    continue
                where = f"{path.relative_to(src)}:{number}"
                if target not in rank:
                    faults.append(f"{where}: includes {target}/, which is not in the layer order")
                elif rank[target] >= rank[folder.name]:
                    faults.append(f"{where}: {folder.name}/ includes {target}/, which is not below it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
