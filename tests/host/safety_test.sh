#!/usr/bin/env bash
# What a new user, a damaged file or a misbehaving client can do to the real
# program, driven through its port under Xvfb on a copy of the example:
# OPEN of what is no project, EXPORT then SAVE, an over-long EXPORT path.
# Each must leave the project on disk exactly as it was.
#
# usage: safety_test.sh PROGRAM CLIENT EXAMPLE_DRAWER [LSAN_SUPPRESSIONS]
# Exit 0 passed, 1 failed, 77 skipped (no xvfb-run).
set -u
prog=$1
client=$2
example=$3
suppressions=${4:-}
command -v xvfb-run > /dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
# shellcheck source=../support/xvfb_program.sh
. "$(dirname "$0")/../support/xvfb_program.sh" safety

rx() {
  out=$("$client" "$@" 2> /dev/null)
  rc=$?
}
expect_rc() {
  local want=$1
  shift
  rx "$@"
  [ "$rc" -eq "$want" ] || fail "$(printf '%.60s' "$*") gave RC $rc, not $want"
}

mkdir -p "$root/Demo"
cp "$example"/* "$root/Demo/"
project=$root/Demo/Demo.bvp
start "$project" || exit 1
expect_rc 0 SAVE
cp "$project" "$root/saved.bvp"

# ---- OPEN of what is no project: RC 10, the project stays ----
printf 'Dear diary,\nbpm 90\n' > "$root/text.bvp"
head -c 5000 /dev/urandom > "$root/random.bvp"
for f in "$root/text.bvp" "$root/random.bvp" "$root/Demo/drum_loop.wav"; do
  expect_rc 10 OPEN "$f" FORCE
done
expect_rc 0 SAVE
cmp -s "$project" "$root/saved.bvp" || fail "OPEN of no project changed the saved project"

# ---- EXPORT then SAVE: the file is the same ----
expect_rc 0 EXPORT "$root/mix.wav"
[ -s "$root/mix.wav" ] || fail "EXPORT wrote nothing"
expect_rc 0 SAVE
cmp -s "$project" "$root/saved.bvp" || fail "EXPORT changed what SAVE writes"

# ---- an over-long EXPORT path: RC 10 and no file ----
deep=$root/$(printf 'd%.0s' $(seq 1 200))/$(printf 'e%.0s' $(seq 1 200))
mkdir -p "$deep"
victim=$deep/$(printf 'k%.0s' $(seq 1 $((599 - ${#deep} - 1))))
echo keep > "$victim"
expect_rc 10 EXPORT "$victim.wav"
[ "$(cat "$victim")" = keep ] || fail "an over-long EXPORT path overwrote another file"
[ "$(ls "$deep" | wc -l)" -eq 1 ] || fail "an over-long EXPORT path wrote a file"

expect_rc 0 QUIT FORCE
finish || fail "the program did not end cleanly"
[ "$failures" -eq 0 ] || exit 1
echo "safety: passed"
