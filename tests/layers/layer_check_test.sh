#!/usr/bin/env bash
# The layer check on copies of the tree: the copy as it is passes; one planted
# upward include, and a library source that includes the test set-up, each
# fail with the file and line named.
set -euo pipefail
src=$1
check="$src/tools/check_layers.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  (cd "$src" && git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' ARCHITECTURE.md |
     xargs -0 cp --parents -t "$work/tree")
}

expect_fault() {  # file, line text, what the check must print
  local file=$1 text=$2 want=$3
  copy
  printf '%s\n' "$text" >> "$work/tree/$file"
  local line
  line=$(wc -l < "$work/tree/$file")
  if out=$(python3 "$check" "$work/tree"); then
    echo "FAIL: $file with '$text' passed the check"; exit 1
  fi
  if ! grep -qF "$file:$line: $want" <<<"$out"; then
    echo "FAIL: expected '$file:$line: $want' in:"; echo "$out"; exit 1
  fi
}

copy
python3 "$check" "$work/tree" || { echo "FAIL: the unchanged copy fails"; exit 1; }

expect_fault core/log.cpp '#include "ui/draw.h"' 'includes ui/draw.h: ui/ (layer'
expect_fault project/undo.cpp '#include "audio/engine.h"' 'includes audio/engine.h'
expect_fault ui/draw.cpp '#include "ui/mastering/window.h"' 'includes ui/mastering/window.h'
expect_fault instruments/zurur/zurur_voice.cpp '#include "project/project.h"' 'includes project/project.h'
expect_fault music/harmony.cpp '#include "tests/support/test_env.h"' 'includes tests/support/test_env.h: only test sources'
echo "layer check: 6 passed, 0 failed"
