#!/usr/bin/env bash
# What a new user, a damaged file or a misbehaving client can do to the real
# program, driven through its port under Xvfb on a copy of the example:
# pipes where the preferences and the recent list should be, OPEN of what is
# no project (a text, random bytes, a sound, a pipe), a project whose sound is
# a pipe, IMPORT of a pipe, EXPORT then SAVE, an over-long EXPORT path, and
# a second run under a file-size limit and a lowered sound memory. Each must
# leave the project on disk exactly as it was, and the program answering.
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


mkdir -p "$root/Demo"
cp "$example"/* "$root/Demo/"
project=$root/Demo/Demo.bvp
# Pipes in the places of the preferences and the recent list: the start must
# not wait for a writer.
mkdir -p "$root/env" "$root/envarc"
mkfifo "$root/env/RiridizaVoreva.prefs" "$root/envarc/RiridizaVoreva.recent"
export QV_TEST_REXX_DEADLINE=60000
start "$project" || exit 1
unset QV_TEST_REXX_DEADLINE
grep -q "Preferences ENV:RiridizaVoreva.prefs: not a readable file, skipped" "$log" ||
  fail "the log does not say the preferences were skipped"
expect_rc 0 SAVE
cp "$project" "$root/saved.bvp"

# ---- OPEN of what is no project: RC 10, the project stays ----
printf 'Dear diary,\nbpm 90\n' > "$root/text.bvp"
head -c 5000 /dev/urandom > "$root/random.bvp"
mkfifo "$root/pipe.bvp" "$root/pipe.wav"
for f in "$root/text.bvp" "$root/random.bvp" "$root/Demo/drum_loop.wav" "$root/pipe.bvp"; do
  expect_rc 10 OPEN "$f" FORCE
done
expect_rc 10 IMPORT "$root/pipe.wav"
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

# ---- clients that misbehave ----
# A line cut by a disconnect runs nothing; a client that drips its line and
# twenty that send nothing do not hold a GETPOS back. The program gives each
# client 60 s for its line here (a test switch), so the dripping one is
# certain to be still sending when GETPOS is answered.
python3 - "$root/ports/RIRIDIZAVOREVA" "$client" << 'PY' || fail "the port served misbehaving clients wrongly"
import select, socket, subprocess, sys, time
path, client = sys.argv[1], sys.argv[2]
def rx(*args):
    return subprocess.run([client, *args], capture_output=True, text=True, timeout=120)
rx("LOCATE", "0")
for cut in (b"LOCATE 5000", b"QUIT FO"):
    s = socket.socket(socket.AF_UNIX); s.connect(path); s.sendall(cut); s.close()
got = rx("GETPOS")
if got.returncode != 0 or got.stdout.strip() != "0":
    sys.exit("a cut line ran: GETPOS gave %r, RC %d" % (got.stdout, got.returncode))
silent = []
for _ in range(20):
    s = socket.socket(socket.AF_UNIX); s.connect(path); silent.append(s)
drip = socket.socket(socket.AF_UNIX); drip.connect(path); drip.sendall(b"GET")
answer = rx("GETPOS")
if answer.returncode != 0:
    sys.exit("GETPOS behind slow clients gave RC %d" % answer.returncode)
# The dripping client still holds its line: the port has not closed it.
readable, _, _ = select.select([drip], [], [], 0)
if readable and drip.recv(1) == b"":
    sys.exit("the dripping client was cut off before GETPOS was answered")
drip.sendall(b"POS\n")
if not drip.recv(64).strip().startswith(b"0"):
    sys.exit("the dripped line got no answer")
PY

# ---- a project whose sound is a pipe opens without it ----
mkdir -p "$root/Piped"
printf 'RAZEDIRAZIRU 2\nntracks 1\nsource 0 pipe.wav\nclip 0 0 0 0 1000\n' > "$root/Piped/Piped.bvp"
mkfifo "$root/Piped/pipe.wav"
expect_rc 0 OPEN "$root/Piped/Piped.bvp" FORCE
grep -q "pipe.wav : " "$log" || fail "the piped sound's failure was not reported"

expect_rc 0 QUIT FORCE
finish || fail "the program did not end cleanly"

# ---- a second run: a file-size limit and a lowered sound memory ----
rm -f "$root/env/RiridizaVoreva.prefs" "$root/envarc/RiridizaVoreva.recent"
sox -n -r 48000 -c 2 -b 16 "$root/big.wav" synth 3 sine 440 2> /dev/null || fail "sox"
echo "the previous export" > "$root/old-mix.wav"
mkdir -p "$root/Many"
cp "$root/Demo/drum_loop.wav" "$root/Many/loop.wav"
{
  printf 'RAZEDIRAZIRU 2\nntracks 1\n'
  for i in $(seq 0 19); do printf 'source %d loop.wav\n' "$i"; done
  for i in $(seq 0 19); do printf 'clip %d 0 %d 0 1000\n' "$i" $((i * 96000)); done
} > "$root/Many/Many.bvp"
loop_bytes=$(stat -c %s "$root/Many/loop.wav")
# Room for about three decoded copies of the loop (it is 48 kHz 16-bit already).
export QV_TEST_SOUND_MEMORY=$((loop_bytes * 3))
# 200 KB: the log and small files fit, a 3 s stereo copy (576 KB) and the
# mix of two or three loops two seconds apart (388 KB or more) do not. The limit is the
# program's alone: it inherits it at its start.
ulimit -S -f 200
start "$root/Many/Many.bvp" || fail "the limited run did not start"
ulimit -S -f unlimited
unset QV_TEST_SOUND_MEMORY
grep -q "loop.wav : not enough memory" "$log" || fail "the sounds past the memory limit were not reported"
expect_rc 10 IMPORT "$root/big.wav"
[ -z "$(ls "$root/Many" | grep -v -e '^loop.wav$' -e '^Many.bvp$')" ] || fail "a partial copy stayed: $(ls "$root/Many")"
expect_rc 10 EXPORT "$root/old-mix.wav"
[ "$(cat "$root/old-mix.wav")" = "the previous export" ] || fail "a failed EXPORT destroyed the file it replaces"
expect_rc 0 GETPOS
expect_rc 0 QUIT FORCE
finish || fail "the limited run did not end cleanly"
[ "$failures" -eq 0 ] || exit 1
echo "safety: passed"
