#!/usr/bin/env bash
# The example project's mix stays clear of full scale: ten exports in a row
# (the instruments' oscillators run on between them, so each differs), none
# reports clipping and each peaks at -2 dBFS or below, as sox measures it.
#
# usage: example_levels_test.sh PROGRAM CLIENT EXAMPLE_DRAWER [LSAN_SUPPRESSIONS]
# Exit 0 passed, 1 failed, 77 skipped (no xvfb-run or sox).
set -u
prog=$1
client=$2
example=$3
suppressions=${4:-}
for tool in xvfb-run sox; do
  command -v "$tool" > /dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
# shellcheck source=../support/xvfb_program.sh
. "$(dirname "$0")/../support/xvfb_program.sh" levels

mkdir -p "$root/Demo"
cp "$example"/* "$root/Demo/"
start "$root/Demo/Demo.bvp" || exit 1
for k in $(seq 1 10); do
  "$client" EXPORT "$root/mix$k.wav" > /dev/null || fail "export $k failed"
  peak=$(sox "$root/mix$k.wav" -n stat 2>&1 | awk '/Maximum amplitude/{max=$3} /Minimum amplitude/{min=-$3}
    END {print (max > min ? max : min)}')
  # -2 dBFS is 0.794 of full scale.
  awk -v p="$peak" 'BEGIN {exit !(p <= 0.794)}' || fail "export $k peaks at $peak, above -2 dBFS"
done
grep -q "CLIPPING" "$log" && fail "an export reported clipping"
"$client" QUIT FORCE > /dev/null
finish || fail "the program did not end cleanly"
[ "$failures" -eq 0 ] || exit 1
echo "example levels: passed"
