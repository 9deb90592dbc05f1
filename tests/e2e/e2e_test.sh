#!/usr/bin/env bash
# End-to-end test: the real program under Xvfb on a 1920 x 1080 screen with
# SDL's dummy audio driver, driven through its ARexx port with the
# command-line client on a copy of the example project: open, play, locate,
# import a sound made with sox, save, export the mix, and the refusals of
# OPEN and QUIT with unsaved changes. The files it writes are checked with
# soxi; a picture of the example in the arrange is kept as an artifact (not
# compared).
#
# usage: e2e_test.sh PROGRAM CLIENT EXAMPLE_DRAWER ARTIFACT_DRAWER [LSAN_SUPPRESSIONS]
# Exit 0 passed, 1 failed, 77 skipped (no xvfb-run, sox or soxi).
set -u

prog=$1
client=$2
example=$3
artifacts=$4
suppressions=${5:-}

for tool in xvfb-run sox soxi; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    echo "$tool is not installed: end-to-end test skipped"
    exit 77
  fi
done

# shellcheck source=../support/xvfb_program.sh
. "$(dirname "$0")/../support/xvfb_program.sh" e2e


# ---- the example project, a sound to import ----

if [ ! -f "$example/Demo.bvp" ]; then
  echo "FAIL: no example project at $example"
  exit 1
fi
drawer=$root/projects/Demo
mkdir -p "$root/projects" "$root/in" "$artifacts"
cp -R "$example" "$drawer"
project=$drawer/Demo.bvp
# 1.5 s of a stereo tone at 44.1 kHz in 24 bits: the import converts it.
sox -n -r 44100 -b 24 -c 2 "$root/in/tone.wav" synth 1.5 sine 440 gain -6 || fail "sox could not make the sound"
sox -n -r 22050 -b 16 -c 1 "$root/in/second.wav" synth 0.5 sine 660 gain -6 || fail "sox could not make the second sound"
shot=$artifacts/demo-arrange.png
rm -f "$shot"
export QV_SCREENSHOT=$shot

# ---- start ----

start || exit 1
# The start-up picture goes after 2.5 s; the screenshot shows the arrange.
sleep 3

# ---- OPEN, PLAY, GETPOS, STOP, LOCATE ----

expect_rc 0 OPEN "\"$project\""
[ -f "$shot" ] || fail "no screenshot at $shot"
[ "$(head -c 4 "$shot" 2> /dev/null | od -An -c | tr -d ' ')" = "211PNG" ] || fail "the screenshot is not a PNG"

expect_rc 0 PLAY
rx GETPOS
first=$out
sleep 0.6
rx GETPOS
second=$out
case "$first$second" in
  '' | *[!0-9]*) fail "GETPOS while playing gave \"$first\" and \"$second\"" ;;
  *) [ "$second" -gt "$first" ] || fail "GETPOS did not advance while playing ($first, then $second)" ;;
esac
expect_rc 0 STOP

expect_rc 0 LOCATE 1000
rx GETPOS
[ "$out" = "1000" ] || fail "GETPOS after LOCATE 1000 gave \"$out\""
expect_rc 10 LOCATE -5
rx GETPOS
[ "$out" = "1000" ] || fail "LOCATE -5 moved the position to \"$out\""

# ---- IMPORT, SAVE ----

expect_rc 0 IMPORT "\"$root/in/tone.wav\""
expect_rc 0 SAVE
copy=$drawer/tone.wav
if [ -f "$copy" ]; then
  [ "$(soxi -r "$copy")" = "48000" ] || fail "the copy's rate is $(soxi -r "$copy"), not 48000"
  [ "$(soxi -b "$copy")" = "16" ] || fail "the copy has $(soxi -b "$copy") bits, not 16"
  [ "$(soxi -c "$copy")" = "2" ] || fail "the copy has $(soxi -c "$copy") channels, not 2"
  [ "$(soxi -s "$copy")" = "72000" ] || fail "the copy has $(soxi -s "$copy") frames, not 72000"
else
  fail "no copy of the sound in the drawer"
fi
# The clip: frame 0 of the target audio track (the selected track 0 after
# the open when it is an audio track, else the first audio track).
target=$(awk '
  /^ntracks /  { n = $2 }
  /^track /    { audio[$2] = 1 }
  /^(tve|tmidi) / { audio[$2] = 0 }
  END {
    if (audio[0]) { print 0; exit }
    for (t = 0; t < n; ++t) if (audio[t]) { print t; exit }
    print -1
  }' "$project")
sound=$(awk '$1 == "source" && $3 == "tone.wav" { print $2 }' "$project")
if [ -z "$sound" ]; then
  fail "the saved project names no source tone.wav"
else
  grep -q "^clip $sound $target 0 0 72000\$" "$project" ||
    fail "no clip of the sound at frame 0 on track $target: $(grep "^clip $sound " "$project")"
fi

# ---- EXPORT ----

rx EXPORT
[ "$rc" -eq 0 ] || fail "EXPORT gave RC $rc"
mix=$drawer/Demo-mix.wav
[ "$out" = "$mix" ] || fail "EXPORT's RESULT is \"$out\", not \"$mix\""
# The length: the end of the last clip, and three seconds of tail once when
# an active insert below the track count holds a Delay (3) or a Reverb (4).
want=$(awk '
  /^ntracks / { n = $2 }
  /^clip /    { e = $4 + $6; if (e > end) end = e }
  /^mclip /   { e = $3 + $5; if (e > end) end = e }
  /^fx /      { if (($4 == 3 || $4 == 4) && $5 != 0 && $2 < n) tail = 144000 }
  END { print end + tail }' "$project")
if [ -f "$mix" ]; then
  [ "$(soxi -c "$mix")" = "2" ] || fail "the mix has $(soxi -c "$mix") channels"
  [ "$(soxi -r "$mix")" = "48000" ] || fail "the mix's rate is $(soxi -r "$mix")"
  [ "$(soxi -b "$mix")" = "16" ] || fail "the mix has $(soxi -b "$mix") bits"
  [ "$(soxi -s "$mix")" = "$want" ] || fail "the mix has $(soxi -s "$mix") frames, not $want"
else
  fail "no mix at $mix"
fi

# ---- a second IMPORT: unsaved changes refuse OPEN and QUIT ----

expect_rc 0 IMPORT "\"$root/in/second.wav\""
expect_rc 5 OPEN "\"$project\""
expect_rc 5 QUIT
expect_rc 0 QUIT FORCE

if finish; then
  [ "$(tail -n 1 "$log" | cut -c 14-)" = "Finished normally" ] || fail "the last log line is not \"Finished normally\""
else
  fail "the program did not end with 0 after QUIT FORCE"
fi

# ---- a sound with a UTF-8 name: imported and drawn whole ----
# The arrange's picture with it stays as an artifact (not compared).
utf8_name="Caf$(printf '\303\251') $(printf '\303\270').wav"
cp "$root/in/second.wav" "$root/in/$utf8_name"
utf8_shot=$artifacts/utf8-arrange.png
rm -f "$utf8_shot"
export QV_SCREENSHOT=$utf8_shot
start "$root/projects/Utf8" "$root/in/$utf8_name" || exit 1
grep -q "Imported: $utf8_name (" "$log" || fail "the import does not name $utf8_name whole"
expect_rc 0 SAVE
expect_rc 0 OPEN "\"$root/projects/Utf8/Utf8.bvp\""
[ -f "$utf8_shot" ] || fail "no screenshot at $utf8_shot"
grep -q "^source 0 $utf8_name" "$root/projects/Utf8/Utf8.bvp" || fail "the project does not keep the name as UTF-8"
expect_rc 0 QUIT FORCE
finish || fail "the second run did not end with 0"

if [ "$failures" -ne 0 ]; then
  echo "--- program output"
  cat "$root/program.out"
  echo "--- log"
  cat "$log"
  exit 1
fi
echo "end-to-end test passed (screenshots: $shot, $utf8_shot)"
exit 0
