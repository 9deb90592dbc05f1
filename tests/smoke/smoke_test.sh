#!/usr/bin/env bash
# End-to-end smoke test: starts the real program under Xvfb on a 1920 x 1080
# screen with SDL's dummy audio driver, drives it through its ARexx port with
# the command-line client and checks what it wrote to its log.
#
# usage: smoke_test.sh PROGRAM CLIENT [LSAN_SUPPRESSIONS]
# Exit 0 passed, 1 failed, 77 skipped (no xvfb-run).
set -u

prog=$1
client=$2
suppressions=${3:-}

if ! command -v xvfb-run > /dev/null 2>&1; then
  echo "xvfb-run is not installed: smoke test skipped"
  exit 77
fi

# shellcheck source=../support/xvfb_program.sh
. "$(dirname "$0")/../support/xvfb_program.sh" smoke

has_line() {
  grep -q -- "$1" "$log" || fail "log lacks \"$1\""
}

# ---- first run: start-up lines, GETPOS, a second instance, QUIT ----

start "$root/Song" || exit 1
case "$pos" in
  '' | *[!0-9]*) fail "GETPOS gave \"$pos\", not a number" ;;
esac

has_line "=== Quorvane Studio 2.4 (13.12.2026) ==="
has_line "MIDI: camd OK, "
has_line "Screen own, window 1920x1080, AHI unit "
grep -q -e "Audio engine: " -e "AHI: FAILED" "$log" || fail "log lacks the audio engine line"
[ -d "$root/Song" ] || fail "the command line's project drawer was not made"

# A second start finds the port, asks the first to come to the front and
# ends at once without touching the first one's log.
first_line=$(head -n 1 "$log")
lines_before=$(wc -l < "$log")
env -u DISPLAY SDL_VIDEODRIVER=dummy timeout 20 "$prog"
second=$?
[ "$second" -eq 0 ] || fail "a second start ended with $second, not 0"
"$client" GETPOS > /dev/null || fail "the first instance no longer answers after a second start"
[ "$(head -n 1 "$log")" = "$first_line" ] && [ "$(wc -l < "$log")" -ge "$lines_before" ] ||
  fail "the second start rewrote the log"

# No command line can modify the project yet (the import command is not
# built), so QUIT answering RC 5 for unsaved changes is checked by the unit
# tests only.
echo "QUIT with a modified project: skipped (nothing on the command line modifies it yet)"

"$client" FROB > /dev/null
rc=$?
[ "$rc" -eq 10 ] || fail "an unknown command gave RC $rc, not 10"

"$client" QUIT
rc=$?
[ "$rc" -eq 0 ] || fail "QUIT gave RC $rc, not 0"
finish
rc=$?
[ "$rc" -eq 0 ] || fail "the program ended with $rc after QUIT"
has_line "Closing"
has_line "Audio stopped"
has_line "MIDI stopped"
[ "$(tail -n 1 "$log" | cut -c 14-)" = "Finished normally" ] || fail "the last log line is not \"Finished normally\""

# ---- second run: QUIT FORCE ----

start || exit 1
"$client" QUIT FORCE
rc=$?
[ "$rc" -eq 0 ] || fail "QUIT FORCE gave RC $rc, not 0"
finish
rc=$?
[ "$rc" -eq 0 ] || fail "the program ended with $rc after QUIT FORCE"
[ "$(tail -n 1 "$log" | cut -c 14-)" = "Finished normally" ] || fail "the last log line is not \"Finished normally\""
"$client" GETPOS > /dev/null 2>&1 && fail "the port still answers after the program ended"

if [ "$failures" -ne 0 ]; then
  echo "--- program output"
  cat "$root/program.out"
  echo "--- log"
  cat "$log"
  exit 1
fi
echo "smoke test passed"
exit 0
