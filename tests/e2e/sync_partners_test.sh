#!/usr/bin/env bash
# Two instances with their own roots and one rendezvous drawer follow and
# lead each other through the sync library, driven through the ARexx client.
#
# usage: sync_partners_test.sh PROGRAM CLIENT [LSAN_SUPPRESSIONS]
# Exit 0 passed, 1 failed, 77 skipped (no xvfb-run).
set -u
prog=$1
client=$2
suppressions=${3:-}
command -v xvfb-run > /dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
# shellcheck source=../support/xvfb_program.sh
. "$(dirname "$0")/../support/xvfb_program.sh" sync

# B: the second instance, in a root of its own beside A's, same drawer.
root_b=$root/b
mkdir -p "$root_b"
pid_b=""
stop_b() {
  if [ -n "$pid_b" ] && kill -0 "$pid_b" 2> /dev/null; then kill "$pid_b" 2> /dev/null; wait "$pid_b" 2> /dev/null; fi
  cleanup
}
trap stop_b EXIT
a() { QV_ROOT=$root "$client" "$@" 2> /dev/null; }
b() { QV_ROOT=$root_b "$client" "$@" 2> /dev/null; }

start || exit 1
QV_ROOT=$root_b xvfb-run -a -s "-screen 0 1920x1080x24" "$prog" > "$root/program_b.out" 2>&1 &
pid_b=$!
for _ in $(seq 1 300); do b GETPOS > /dev/null && break; sleep 0.1; done
b GETPOS > /dev/null || { echo "B did not answer"; cat "$root/program_b.out"; exit 1; }

# Polls (up to 10 s) until `cond` holds for the instance's GETPOS.
until_pos() {
  local who=$1 cond=$2 what=$3 p
  for _ in $(seq 1 100); do
    p=$($who GETPOS)
    if awk -v p="$p" "BEGIN {exit !($cond)}"; then return 0; fi
    sleep 0.1
  done
  fail "$what (GETPOS $p)"
  return 1
}

a SYNC ON > /dev/null || fail "SYNC ON on A"
b SYNC ON > /dev/null || fail "SYNC ON on B"

# Both stopped: A's locates move B (1234 comes back 1 ms short).
a LOCATE 5000 > /dev/null
until_pos b "p == 5000" "B did not follow LOCATE 5000"
a LOCATE 1234 > /dev/null
until_pos b "p == 1233" "B did not follow LOCATE 1234 to 1233"

# PLAY on A starts B.
a PLAY > /dev/null
until_pos b "p > 1300" "PLAY on A did not start B"

# Both playing: a LOCATE on A makes B stop, take the position and play on.
a LOCATE 20000 > /dev/null
until_pos b "p >= 20000 && p < 26000" "B did not take A's locate while playing"
p1=$(b GETPOS)
until_pos b "p > $p1" "B did not play on after A's locate"

# STOP on B stops A: two reads 200 ms apart agree (a playing A moves).
# A drops its partners' events for 400 ms after it moved them; a sleep can
# only last longer than asked, never shorter.
sleep 0.5
b STOP > /dev/null
stopped=0
for _ in $(seq 1 50); do
  pa1=$(a GETPOS); sleep 0.2; pa2=$(a GETPOS)
  if [ "$pa1" = "$pa2" ]; then stopped=1; break; fi
done
[ "$stopped" -eq 1 ] || fail "STOP on B did not stop A"

# After SYNC OFF nothing follows.
a SYNC OFF > /dev/null
b SYNC OFF > /dev/null
pb=$(b GETPOS)
a LOCATE 9000 > /dev/null
a PLAY > /dev/null
sleep 1  # a window for a wrong follow to show; nothing to wait for
[ "$(b GETPOS)" = "$pb" ] || fail "B followed A after SYNC OFF"
a STOP > /dev/null

a QUIT FORCE > /dev/null
b QUIT FORCE > /dev/null
finish || fail "A did not end cleanly"
for _ in $(seq 1 300); do kill -0 "$pid_b" 2> /dev/null || break; sleep 0.1; done
wait "$pid_b" || fail "B did not end cleanly"
pid_b=""
[ "$failures" -eq 0 ] || exit 1
echo "sync partners: passed"
