#!/usr/bin/env python3
"""Fails when floating point appears in system code.

System code is every C++ source outside platform/, tools/, tests/, bench/ and
test files (*_test.cpp, *_fuzz.cpp, fake*). String literals (the system's own
texts) are ignored. Comments are held to the words: no "float" or "double"
there either, while decimal figures in comments ("6.0206 dB") are fine.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
EXEMPT_DIRS = {"platform", "tools", "tests", "bench", "build", ".git"}
PATTERN = re.compile(
    r"\b(float|double|long\s+double)\b|<cmath>|<math\.h>"
    r"|\b\d+\.\d+|\b\d+\.(?![A-Za-z_0-9])|(?<![\w.])\.\d+\b|\b\d+e[+-]?\d+\b"
)


WORDS = re.compile(r"\b(float|double)\b|<cmath>|<math\.h>")


def strip(text: str, keep_comments: bool = False) -> str:
    # Remove string/char literals and (unless kept) comments, keep line structure.
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            if keep_comments:
                out.append(text[i : (n if j < 0 else j)])
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            seg = text[i : (n if j < 0 else j + 2)]
            out.append(seg if keep_comments else "\n" * seg.count("\n"))
            i = n if j < 0 else j + 2
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def main() -> int:
    bad = []
    for path in sorted(ROOT.rglob("*")):
        if path.suffix not in {".cpp", ".h", ".hpp", ".cc"}:
            continue
        rel = path.relative_to(ROOT)
        if rel.parts[0] in EXEMPT_DIRS or rel.parts[0].startswith("build"):
            continue
        name = path.name
        if name.endswith("_test.cpp") or name.endswith("_fuzz.cpp") or name.startswith("fake"):
            continue
        text = path.read_text(errors="replace")
        for lineno, line in enumerate(strip(text, keep_comments=True).splitlines(), 1):
            if WORDS.search(line):
                bad.append(f"{rel}:{lineno}: floating point word: {line.strip()}")
        for lineno, line in enumerate(strip(text).splitlines(), 1):
            # '#include "a.h"' style lines were stripped of their strings already.
            m = PATTERN.search(line)
            if m and not line.lstrip().startswith("#include"):
                bad.append(f"{rel}:{lineno}: floating point: {line.strip()}")
            elif m and ("<cmath>" in line or "<math.h>" in line):
                bad.append(f"{rel}:{lineno}: floating point header: {line.strip()}")
    for b in bad:
        print(b)
    print(f"floating-point check: {len(bad)} finding(s)")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
