# Shared by the tests that run the real program under Xvfb (source it).
# Expects $prog (the program), $client (quorvane-rexx) and $suppressions (an
# LSan suppressions file or empty); $1 names the test's temporary drawer.
# Sets up $root (QV_ROOT), $log, fail() with $failures, start() and finish(),
# and rx() and expect_rc() for commands through the client.

root=$(mktemp -d "${TMPDIR:-/tmp}/qv_$1.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null; then kill "$pid" 2> /dev/null; wait "$pid" 2> /dev/null; fi
  rm -rf "$root"
}
trap cleanup EXIT

export QV_ROOT=$root
# "sync_auto" is on: parallel tests would be each other's sync partners.
export QV_SYNC_DIR=$root/sync
export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER
# Under the sanitizers: SDL's own allocations that live until the process ends.
if [ -n "$suppressions" ] && [ -f "$suppressions" ]; then
  export LSAN_OPTIONS="suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

log=$root/t/RiridizaVoreva.log
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Starts the program (the arguments go to its command line) on a 1920 x 1080
# screen and waits until its port answers GETPOS (its answer in $pos).
start() {
  xvfb-run -a -s "-screen 0 1920x1080x24" "$prog" "$@" > "$root/program.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    if pos=$("$client" GETPOS 2> /dev/null); then return 0; fi
    if ! kill -0 "$pid" 2> /dev/null; then break; fi
    sleep 0.1
  done
  echo "the program did not answer on its port"
  cat "$root/program.out"
  [ -f "$log" ] && cat "$log"
  return 1
}

# Waits for the program to end; returns its exit code (1 and a failure when
# it does not end).
finish() {
  for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2> /dev/null; then break; fi
    sleep 0.1
  done
  if kill -0 "$pid" 2> /dev/null; then
    fail "the program did not end"
    return 1
  fi
  wait "$pid"
  local rc=$?
  pid=""
  return $rc
}

# One command; its return code in $rc and its result in $out.
rx() {
  out=$("$client" "$@" 2> /dev/null)
  rc=$?
}
# A command that must give `want` (a long command is named by its start).
expect_rc() {
  local want=$1
  shift
  rx "$@"
  [ "$rc" -eq "$want" ] || fail "$(printf '%.60s' "$*") gave RC $rc, not $want"
}
