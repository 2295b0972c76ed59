#!/usr/bin/env bash
# The real program in a real X server: the window opens with the text screen,
# a screenshot shows its text, a real key press passes the prompt, Enter
# accepts the sound set-up, the music plays (SDL's disk audio driver writes
# what the device would have played), a key skips the logos, the invitation
# scrolls, Esc fades it out, and the program exits with code 1 having printed
# the dialogue and the report with a frame rate, in UTF-8.
set -uo pipefail
kestrel=$1
tool=$2

work=$(mktemp -d)
xvfb_pid=""
kestrel_pid=""
cleanup() {
  [ -n "$kestrel_pid" ] && kill "$kestrel_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- stdout:"; cat "$work/out" 2>/dev/null; echo "--- stderr:"; cat "$work/err" 2>/dev/null; exit 1; }
wait_for() {  # wait_for TEXT: until stdout holds it
  for _ in $(seq 150); do grep -qF "$1" "$work/out" && return 0; sleep 0.1; done
  fail "\"$1\" never reached stdout"
}

source "$(dirname "$0")/xvfb_lib.sh"
start_xvfb 1280x1024 "$work/xvfb.log" || { echo "FAIL: no X server could be started"; exit 1; }

# Under the sanitizers, the X and GL libraries that SDL loads and unloads
# leave leaks behind that no suppression can name; our own code's leaks are
# the unit tests' business.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

cd "$work"
"$tool" files . || fail "could not write the show's files"
KESTREL_VBE=2.0 KESTREL_SCALE=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  "$kestrel" >"$work/out" 2>"$work/err" &
kestrel_pid=$!

wid=$(timeout 30 xdotool search --sync --name "^Kestrel'98 invitation intro$" | head -1)
[ -n "$wid" ] || fail "no window titled \"Kestrel'98 invitation intro\""
wait_for "Press any key."
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.5

# Ctrl+F5 saves what the window shows; that key never reaches the program.
xdotool key ctrl+F5
shot=""
for _ in $(seq 100); do shot=$(ls kestrel-*.png 2>/dev/null | head -1); [ -n "$shot" ] && break; sleep 0.1; done
[ -n "$shot" ] || fail "Ctrl+F5 saved no screenshot"
sleep 0.3
read -r w h grey < <("$tool" png "$shot" 100) || fail "screenshot unreadable"
echo "screenshot ${w}x${h}, $grey light grey pixels"
[ "$w" -ge 320 ] && [ "$h" -ge 240 ] || fail "screenshot is ${w}x${h}"
# Eight lines of light grey text on black: thousands of text pixels.
[ "$grey" -ge 2000 ] || fail "only $grey text pixels in the screenshot"
kill -0 "$kestrel_pid" 2>/dev/null || fail "the program ended on Ctrl+F5"

xdotool key space       # the prompt
sleep 1
xdotool key Return      # the sound set-up's defaults
wait_for "Buy yourself a real horse man!"
sleep 2                 # the first logo, with music

# Pause holds the whole machine: the picture stands, the music is silent,
# the title says so; Pause again and both go on.
shoot() {  # shoot NAME: Ctrl+F5, and the new file saved as NAME
  local before after
  before=$(ls kestrel-*.png 2>/dev/null | wc -l)
  xdotool key ctrl+F5
  for _ in $(seq 100); do
    after=$(ls kestrel-*.png 2>/dev/null | wc -l)
    [ "$after" -gt "$before" ] && break
    sleep 0.1
  done
  [ "$after" -gt "$before" ] || fail "Ctrl+F5 saved nothing"
  sleep 0.2
  mv "$(ls -t kestrel-*.png | head -1)" "$1"
}
xdotool key Pause
sleep 0.7               # what the device had queued plays out
xdotool getwindowname "$wid" | grep -q "paused" || fail "the title does not say paused"
silent_from=$(stat -c %s "$work/audio.raw")
shoot paused1.png
sleep 1.5
shoot paused2.png
silent_to=$(stat -c %s "$work/audio.raw")
cmp -s paused1.png paused2.png || fail "the picture moved while paused"
read -r w h _ < <("$tool" png paused1.png 100)
[ "$w" = 320 ] && [ "$h" = 200 ] || fail "the logo's screenshot is ${w}x${h}, not 320x200"
[ "$silent_to" -gt "$silent_from" ] || fail "the audio device stopped while paused"
read -r quiet _ < <("$tool" peak "$work/audio.raw" "$silent_from" "$silent_to")
echo "paused: ${w}x${h} picture held, audio peak $quiet over $((silent_to - silent_from)) bytes"
[ "$quiet" -eq 0 ] || fail "music sounded while paused (peak $quiet)"
xdotool key Pause
sleep 1
xdotool getwindowname "$wid" | grep -q "paused" && fail "the title still says paused"
shoot going.png
cmp -s paused2.png going.png && fail "the picture stands still after Pause again"
xdotool key a           # on to the invitation
sleep 2
xdotool key Next        # a page down
sleep 1.5
xdotool key Escape
code=""
for _ in $(seq 150); do
  if ! kill -0 "$kestrel_pid" 2>/dev/null; then wait "$kestrel_pid"; code=$?; kestrel_pid=""; break; fi
  sleep 0.1
done
[ -n "$code" ] || fail "the program did not end after Esc"
[ "$code" -eq 1 ] || fail "exit code $code, not 1"

printf "Kestrel'98 Invitation intro v1.2ß - 32bit\nNative port by the kestrel project: our own code, music and pictures\nVBE2.0 found, using LFB!\n\n\nArrow keys and PGUP & PGDOWN scroll\nESC quits\n\nPress any key.\nInitializing MIDAS Digital Audio System\nLoading music\nCreating precalc tables\nReading font\nBuy yourself a real horse man!\nKestrel'98 invitation intro v1.2ß - 32bit\n" >"$work/expected"
head -c "$(wc -c <"$work/expected")" "$work/out" | cmp -s - "$work/expected" || fail "stdout differs from the dialogue"
fps=$(sed -n 's/^Frames per second: \([0-9.]*\)!$/\1/p' "$work/out")
echo "frames per second: $fps"
[ -n "$fps" ] || fail "no frame rate in the report"
awk -v f="$fps" 'BEGIN { exit !(f > 0) }' || fail "the invitation presented no frames"

# Nobody at the keys: a key script runs the show into the invitation and out,
# here through SDL's renderer, the fallback where OpenGL is missing.
KESTREL_GL=0 KESTREL_SCALE=1 SDL_AUDIODRIVER=dummy KESTREL_KEYS="0.5:Space,1.0:Enter,3:a,4:PgDn,5:Esc" \
  timeout 60 "$kestrel" >"$work/keys.out" 2>"$work/keys.err"
code=$?
[ "$code" -eq 1 ] || fail "the scripted run ended with code $code"
grep -q "^Frames per second: [1-9]" "$work/keys.out" || fail "the scripted run did not reach the invitation"
# Standard output closed: the console's text must not land in the X
# connection that would otherwise take its number.
KESTREL_SCALE=1 SDL_AUDIODRIVER=dummy KESTREL_KEYS="0.5:Space,1.0:Enter,3:a,4:Esc" \
  timeout 60 "$kestrel" >&- 2>"$work/closed.err"
code=$?
[ "$code" -eq 1 ] || fail "with standard output closed the program ended with code $code: $(cat "$work/closed.err")"
# Sound as SDL finds it on this machine: without a sound card ALSA would
# print its own errors before our one line that says there is no sound.
env -u SDL_AUDIODRIVER KESTREL_SCALE=1 KESTREL_KEYS="0.5:Space,1.0:Enter,2:Esc,3:Esc,4:Esc" \
  timeout 60 "$kestrel" >"$work/sound.out" 2>"$work/sound.err"
! grep -q "^ALSA lib" "$work/sound.err" || fail "ALSA's own error lines reached the terminal: $(cat "$work/sound.err")"
# A script with a fault is refused before anything starts.
KESTREL_KEYS="1.0:Space,2:Entr" "$kestrel" >"$work/bad.out" 2>"$work/bad.err"
code=$?
[ "$code" -eq 1 ] || fail "a bad key script ended with code $code"
grep -qF 'kestrel: KESTREL_KEYS: column 13: unknown key "Entr"' "$work/bad.err" || fail "bad key script: $(cat "$work/bad.err")"
[ -s "$work/bad.out" ] && fail "the show started despite a bad key script"

[ -s "$work/audio.raw" ] || fail "the audio device wrote nothing"
read -r peak samples < <("$tool" peak "$work/audio.raw")
echo "audio: $samples samples, peak $peak"
[ "$peak" -ge 1000 ] || fail "the audio is silent (peak $peak)"
echo "PASS"
