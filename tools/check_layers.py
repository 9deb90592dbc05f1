#!/usr/bin/env python3
"""Fails when a file includes a header of a layer above its own.

The layers come from the table in ARCHITECTURE.md (rows "| N | `folder/` ...").
A file belongs to the deepest folder of the table that holds it. Every
`#include "..."` of a C++ file is checked: the included file's layer must not
be above the including file's. tools/ and bench/ may include anything; only
test sources (*_test.cpp, *_fuzz.cpp, fake*) may include tests/support/.
Prints "file:line: ..." for each fault and exits 1 when there is one.

Usage: check_layers.py [ROOT]
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
FREE = ("tools/", "bench/")
SKIP = ("build/", ".git/")
ROW = re.compile(r"^\|\s*(\d+)\s*\|(.*?)\|")
FOLDER = re.compile(r"`([a-z_][a-z_/]*/)`")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = (".cpp", ".h")


def read_layers(root: pathlib.Path) -> dict:
    layers = {}
    table = root / "ARCHITECTURE.md"
    for line in table.read_text(encoding="utf-8").splitlines():
        m = ROW.match(line)
        if not m:
            continue
        for folder in FOLDER.findall(m.group(2)):
            layers[folder] = int(m.group(1))
    if not layers:
        sys.exit(f"{table}: no layer table found")
    return layers


def layer_of(path: str, layers: dict):
    best = None
    for folder, rank in layers.items():
        if path.startswith(folder) and (best is None or len(folder) > len(best[0])):
            best = (folder, rank)
    return best


def is_test_source(path: str) -> bool:
    name = path.rsplit("/", 1)[-1]
    return name.endswith("_test.cpp") or name.endswith("_fuzz.cpp") or name.startswith("fake")


def main() -> int:
    layers = read_layers(ROOT)
    faults = []
    for file in sorted(ROOT.rglob("*")):
        if file.suffix not in SOURCES or not file.is_file():
            continue
        rel = file.relative_to(ROOT).as_posix()
        if rel.startswith(SKIP) or rel.startswith(FREE):
            continue
        own = layer_of(rel, layers)
        for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if target.startswith("tests/"):
                if not (target.startswith("tests/support/") and (is_test_source(rel) or rel.startswith("tests/"))):
                    faults.append(f"{rel}:{number}: includes {target}: only test sources may include tests/support/")
                continue
            if "/" not in target:
                continue  # a neighbour in the same folder
            theirs = layer_of(target, layers)
            if theirs is None:
                if not (ROOT / target).exists() and not (file.parent / target).exists():
                    faults.append(f"{rel}:{number}: includes {target}, which is in no layer and no file")
                continue
            if own is None:
                if not rel.startswith("tests/"):
                    faults.append(f"{rel}:{number}: {rel} is in no layer of ARCHITECTURE.md")
                continue
            if theirs[1] > own[1]:
                faults.append(
                    f"{rel}:{number}: includes {target}: {theirs[0]} (layer {theirs[1]}) is above "
                    f"{own[0]} (layer {own[1]})"
                )
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
