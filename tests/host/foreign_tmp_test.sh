#!/usr/bin/env bash
# The program when another user owns its shared drawer under /tmp: as root,
# in a mount namespace of its own with a private /tmp (and a network
# namespace of its own, so that its X display cannot meet another test's), a
# drawer /tmp/quorvane-studio-<uid> owned by somebody else is made before the
# start. The program must then keep ENV:, T: and its ARexx port in the
# user's private place, where the client and a second start find them too.
# QV_ROOT would move everything and hide the fault, so it is not set; HOME
# and the XDG drawers point into the test's own drawer instead, so that the
# real user's files are never touched.
#
# usage: foreign_tmp_test.sh PROGRAM CLIENT [LSAN_SUPPRESSIONS]
# Exit 0 passed, 1 failed, 77 skipped (not root, no unshare or xvfb-run).
set -u

prog=$1
client=$2
suppressions=${3:-}

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: foreign /tmp test skipped"
  exit 77
fi
for tool in unshare xvfb-run; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    echo "$tool is not installed: foreign /tmp test skipped"
    exit 77
  fi
done

if [ -z "${QV_FOREIGN_TMP_INSIDE:-}" ]; then
  if ! unshare -m -n --propagation private true 2> /dev/null; then
    echo "no mount namespaces here: foreign /tmp test skipped"
    exit 77
  fi
  exec unshare -m -n --propagation private env QV_FOREIGN_TMP_INSIDE=1 bash "$0" "$@"
fi

# The private /tmp hides whatever lies below /tmp (a build tree may): what
# the test runs comes along in a drawer outside it.
stage=$(mktemp -d /dev/shm/qv-foreign.XXXXXX) || { echo "no staging drawer: skipped"; exit 77; }
cp "$prog" "$stage/quorvane-studio" && cp "$client" "$stage/quorvane-rexx" &&
  cp "$(dirname "$0")/../support/xvfb_program.sh" "$stage/" || { rm -rf "$stage"; exit 1; }
prog=$stage/quorvane-studio
client=$stage/quorvane-rexx
if [ -n "$suppressions" ] && [ -f "$suppressions" ]; then
  cp "$suppressions" "$stage/lsan.supp"
  suppressions=$stage/lsan.supp
fi

# From here on /tmp is this test's alone and vanishes with the namespace.
mount -t tmpfs -o mode=1777 qv-foreign-tmp /tmp || {
  rm -rf "$stage"
  echo "cannot mount a private /tmp: foreign /tmp test skipped"
  exit 77
}
unset TMPDIR

# shellcheck source=../support/xvfb_program.sh
. "$stage/xvfb_program.sh" foreign_tmp
trap 'cleanup; rm -rf "$stage"' EXIT

unset QV_ROOT XDG_RUNTIME_DIR
export HOME=$root/home
export XDG_CONFIG_HOME=$root/home/.config
export XDG_CACHE_HOME=$root/home/.cache
mkdir -p "$HOME"
private=$XDG_CACHE_HOME/quorvane-studio
log=$private/t/RiridizaVoreva.log

# Another user's drawer where ours would be.
foreign=/tmp/quorvane-studio-$(id -u)
nobody=65534 # the usual "nobody"; any user but us will do
mkdir -m 0755 "$foreign"
chown "$nobody:$nobody" "$foreign"

start || exit 1
case "$pos" in
  '' | *[!0-9]*) fail "GETPOS gave \"$pos\", not a number" ;;
esac
[ -f "$log" ] || fail "the log is not in the private place ($log)"
grep -q "is not a private directory of ours; using $private" "$log" || fail "the log does not say where the volumes went"
[ -S "$private/ports/RIRIDIZAVOREVA" ] || fail "the port's socket is not in $private/ports"
[ -z "$(ls -A "$foreign")" ] || fail "something was written into the other user's drawer"
[ "$(stat -c %u "$foreign")" = "$nobody" ] || fail "the other user's drawer changed hands"

# A second start finds the first, asks it to the front and ends at once.
env -u DISPLAY SDL_VIDEODRIVER=dummy timeout 20 "$prog"
second=$?
[ "$second" -eq 0 ] || fail "a second start ended with $second, not 0"
"$client" GETPOS > /dev/null || fail "the first instance no longer answers after a second start"

"$client" QUIT
rc=$?
[ "$rc" -eq 0 ] || fail "QUIT gave RC $rc, not 0"
finish
rc=$?
[ "$rc" -eq 0 ] || fail "the program ended with $rc after QUIT"

# The next run finds the same place again: its log starts afresh there.
rm -f "$log"
start || exit 1
[ -f "$log" ] || fail "the next run's log is not in the private place"
"$client" QUIT FORCE > /dev/null
finish

if [ "$failures" -ne 0 ]; then
  echo "--- program output"
  cat "$root/program.out"
  echo "--- log"
  [ -f "$log" ] && cat "$log"
  exit 1
fi
echo "foreign /tmp test passed"
exit 0
