#!/usr/bin/env bash
# The desktop's and the terminal's signals: SIGTERM to a modified project
# with a drawer saves it by the autosave rule's steps (the previous file kept
# as .bak) and ends normally; a second signal while ending ends at once.
#
# usage: host_signals_test.sh PROGRAM CLIENT [LSAN_SUPPRESSIONS]
# Exit 0 passed, 1 failed, 77 skipped (no xvfb-run or sox).
set -u
prog=$1
client=$2
suppressions=${3:-}
for tool in xvfb-run sox pgrep; do
  command -v "$tool" > /dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
# shellcheck source=../support/xvfb_program.sh
. "$(dirname "$0")/../support/xvfb_program.sh" signals

# The program itself, below xvfb-run.
program_pid() {
  local p
  for _ in $(seq 1 100); do
    p=$(pgrep -P "$pid" -x quorvane-studio | head -n 1)
    [ -n "$p" ] && { echo "$p"; return 0; }
    sleep 0.1
  done
  return 1
}

sox -n -r 48000 -c 2 -b 16 "$root/tone.wav" synth 0.5 sine 440 2> /dev/null || { fail "sox"; exit 1; }

# ---- SIGTERM: saved, with the previous version kept ----
start "$root/Song" || exit 1
"$client" IMPORT "$root/tone.wav" > /dev/null || fail "IMPORT"
"$client" SAVE > /dev/null || fail "SAVE"
[ -f "$root/Song/Song.bvp" ] || fail "SAVE wrote no project"
cp "$root/Song/Song.bvp" "$root/first.bvp"
"$client" IMPORT "$root/tone.wav" > /dev/null || fail "the second IMPORT"
app=$(program_pid) || { fail "no program process"; exit 1; }
kill -TERM "$app"
finish
rc=$?
[ "$rc" -eq 0 ] || fail "SIGTERM ended with $rc, not 0"
grep -q "Autosaved" "$log" || fail "the log lacks \"Autosaved\""
grep -q "Finished normally" "$log" || fail "the log lacks \"Finished normally\""
cmp -s "$root/Song/Song.bvp.bak" "$root/first.bvp" || fail "the previous version is not Song.bvp.bak"
[ "$(grep -c '^source' "$root/Song/Song.bvp")" -eq 2 ] || fail "the saved project does not hold both sounds"

# ---- a second signal while ending ends at once ----
# Both arrive while the process is stopped, so the second is certain to come
# while the first is being acted on.
start "$root/Other" || exit 1
"$client" IMPORT "$root/tone.wav" > /dev/null || fail "IMPORT"
app=$(program_pid) || { fail "no program process"; exit 1; }
kill -STOP "$app"
kill -INT "$app"
kill -HUP "$app"
kill -CONT "$app"
finish
rc=$?
[ "$rc" -eq 129 ] || [ "$rc" -eq 130 ] || fail "two signals ended with $rc, not 129 or 130"

[ "$failures" -eq 0 ] || exit 1
echo "host signals: passed"
