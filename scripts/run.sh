#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without
# arguments it opens the example project: a copy of examples/Demo in the
# user's own drawer, so the repository's copy is never changed by playing
# with it (an existing copy is kept as the user left it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=OFF
ninja -C build/release quorvane-studio quorvane-rexx
if [ "$#" -eq 0 ]; then
  demo_parent="${HOME:-}"
  if [ -z "$demo_parent" ] || [ ! -w "$demo_parent" ]; then
    demo_parent="${TMPDIR:-/tmp}"
  fi
  demo="$demo_parent/Quorvane Studio/Demo"
  if [ ! -f "$demo/Demo.bvp" ]; then
    mkdir -p "$demo"
    cp -n examples/Demo/* "$demo/"
  fi
  exec build/release/quorvane-studio "$demo/Demo.bvp"
fi
exec build/release/quorvane-studio "$@"
