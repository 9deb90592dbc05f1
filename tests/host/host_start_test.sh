#!/usr/bin/env bash
# Starting the program the ways a Linux desktop does: two starts at the same
# moment (twenty rounds: one runs, the other asks it to the front and ends
# with 0), a start without a display and a start without fonts (each says
# why on stderr and ends with 20; a normal start afterwards opens its
# window).
#
# usage: host_start_test.sh PROGRAM CLIENT [LSAN_SUPPRESSIONS]
# Exit 0 passed, 1 failed, 77 skipped (no xvfb-run).
set -u
prog=$1
client=$2
suppressions=${3:-}
command -v xvfb-run > /dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
# shellcheck source=../support/xvfb_program.sh
. "$(dirname "$0")/../support/xvfb_program.sh" host_start

# Waits (bounded) until process $1 has ended; its exit code.
wait_end() {
  for _ in $(seq 1 600); do
    kill -0 "$1" 2> /dev/null || break
    sleep 0.05
  done
  if kill -0 "$1" 2> /dev/null; then
    kill "$1" 2> /dev/null
    wait "$1" 2> /dev/null
    return 124
  fi
  wait "$1"
}

# ---- two starts at the same moment ----
# SDL's dummy driver, named, so that both can start without an X server.
for round in $(seq 1 20); do
  SDL_VIDEODRIVER=dummy "$prog" > "$root/a.out" 2>&1 &
  a=$!
  SDL_VIDEODRIVER=dummy "$prog" > "$root/b.out" 2>&1 &
  b=$!
  # One of them holds the port; the other ends with 0.
  answered=0
  for _ in $(seq 1 300); do
    if "$client" GETPOS > /dev/null 2>&1; then answered=1; break; fi
    sleep 0.05
  done
  [ "$answered" -eq 1 ] || fail "round $round: no start answered on the port"
  ended=""
  for _ in $(seq 1 400); do
    if ! kill -0 "$a" 2> /dev/null; then ended=$a; other=$b; break; fi
    if ! kill -0 "$b" 2> /dev/null; then ended=$b; other=$a; break; fi
    sleep 0.05
  done
  if [ -z "$ended" ]; then
    fail "round $round: both starts kept running"
  else
    wait "$ended"
    rc=$?
    [ "$rc" -eq 0 ] || fail "round $round: the second start ended with $rc, not 0"
    "$client" GETPOS > /dev/null 2>&1 || fail "round $round: the running one no longer answers"
  fi
  "$client" QUIT FORCE > /dev/null 2>&1
  wait_end "$a"
  wait_end "$b"
  [ "$failures" -eq 0 ] || { cat "$root/a.out" "$root/b.out"; exit 1; }
done

# ---- no display ----
env -u DISPLAY -u SDL_VIDEODRIVER timeout 60 "$prog" > "$root/nodisplay.out" 2>&1
rc=$?
[ "$rc" -eq 20 ] || fail "a start without a display ended with $rc, not 20"
grep -q "quorvane-studio: " "$root/nodisplay.out" || fail "a start without a display said nothing on stderr"

# ---- no fonts: an empty fontconfig configuration ----
cat > "$root/fonts.conf" << 'CONF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><cachedir>CACHE</cachedir></fontconfig>
CONF
sed -i "s#CACHE#$root/fc-cache#" "$root/fonts.conf"
FONTCONFIG_FILE=$root/fonts.conf SDL_VIDEODRIVER=dummy timeout 60 "$prog" > "$root/nofont.out" 2>&1
rc=$?
[ "$rc" -eq 20 ] || fail "a start without fonts ended with $rc, not 20"
grep -q "quorvane-studio: no usable font" "$root/nofont.out" || fail "a start without fonts did not say why"

# ---- and then a normal start opens its window ----
start || exit 1
grep -q "Screen own, window " "$log" || fail "the normal start after them opened no window"
"$client" QUIT FORCE > /dev/null
finish || fail "the normal start did not end cleanly"

[ "$failures" -eq 0 ] || exit 1
echo "host start: passed"
