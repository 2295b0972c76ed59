#!/usr/bin/env bash
# Every way a user ends the real program, in every phase: the window closed,
# Ctrl+C (SIGINT) and SIGTERM, at the prompt, in the sound set-up, in the
# logos, in the title, in the invitation and while paused, the program on a
# terminal of its own as when started from a terminal window. Each end gives
# exit code 1, the exit report wherever the music plays, the terminal's
# settings as they were, and nothing left running.
set -uo pipefail
kestrel=$1
tool=$2

work=$(mktemp -d)
xvfb_pid=""
kestrel_pid=""
runner_pid=""
cleanup() {
  [ -n "$kestrel_pid" ] && kill -KILL "$kestrel_pid" 2>/dev/null
  [ -n "$runner_pid" ] && kill -KILL "$runner_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; echo "--- the terminal:"; tail -n 8 "$work/out"; echo "--- the runner:"; tail -n 5 "$work/err"; failed=1; }
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/xvfb_lib.sh"
start_xvfb 1280x1024 "$work/xvfb.log" || { echo "FAIL: no X server could be started"; exit 1; }
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

cd "$work"
"$tool" files . || { echo "FAIL: could not write the show's files"; exit 1; }
# The title comes after five logos, an order of the module each: some forty
# seconds of the usual module. A quick one brings it in three.
mkdir title && "$tool" files title title || { echo "FAIL: could not write the title's files"; exit 1; }

wait_for() {  # wait_for TEXT: until the terminal shows it
  for _ in $(seq 150); do grep -qF "$1" out && return 0; sleep 0.1; done
  return 1
}

# run PHASE WAY: starts the program, brings it to PHASE, ends it by WAY.
run() {
  local phase=$1 way=$2 keys="" music=1 data=$work stats=0
  case $phase in
    prompt) keys=""; music=0 ;;
    setup) keys="0.3:Space"; music=0 ;;
    logos|paused) keys="0.3:Space,0.6:Enter" ;;
    title) keys="0.3:Space,0.6:Enter"; data=$work/title; stats=1 ;;
    invitation) keys="0.3:Space,0.6:Enter,2:a" ;;
  esac
  rm -f pid modes
  KESTREL_VBE=2.0 KESTREL_SCALE=1 SDL_AUDIODRIVER=dummy KESTREL_KEYS="$keys" KESTREL_DATA="$data" \
    KESTREL_STATS=$stats python3 "$here/terminal_run.py" pid modes "$kestrel" >out 2>err &
  runner_pid=$!
  for _ in $(seq 100); do [ -s pid ] && break; sleep 0.1; done
  kestrel_pid=$(cat pid 2>/dev/null)
  [ -n "$kestrel_pid" ] || { fail "$phase/$way: not started"; return; }
  local wid
  wid=$(timeout 30 xdotool search --sync --name "^Kestrel'98 invitation intro" | head -1)
  [ -n "$wid" ] || { fail "$phase/$way: no window"; return; }
  wait_for "Press any key." || { fail "$phase/$way: no prompt"; return; }
  case $phase in
    prompt) sleep 0.3 ;;
    setup) sleep 1.2; grep -qF "Loading music" out && { fail "$phase/$way: past the set-up already"; return; } ;;
    logos) wait_for "Buy yourself" || { fail "$phase/$way: no logos"; return; }; sleep 0.7 ;;
    title)
      # The title only pulses the palette: after the logos' frames, a
      # second of the statistics in which the program made none is the title.
      wait_for "Buy yourself" || { fail "$phase/$way: no logos"; return; }
      local seen=0
      for _ in $(seq 300); do
        awk '/Buy yourself/ { on = 1 }
             on && /frames made a second/ { if (/, 0\.0 frames made/) { if (logos) title = 1 } else logos = 1 }
             END { exit !title }' out && { seen=1; break; }
        sleep 0.1
      done
      [ "$seen" = 1 ] || { fail "$phase/$way: no title"; return; }
      ;;
    invitation) wait_for "Buy yourself" || { fail "$phase/$way: no logos"; return; }; sleep 2.5 ;;
    paused)
      wait_for "Buy yourself" || { fail "$phase/$way: no logos"; return; }
      sleep 0.5
      xdotool windowfocus --sync "$wid" 2>/dev/null || true
      xdotool key Pause
      for _ in $(seq 30); do xdotool getwindowname "$wid" | grep -q paused && break; sleep 0.1; done
      xdotool getwindowname "$wid" | grep -q paused || { fail "$phase/$way: not paused"; return; }
      ;;
  esac
  kill -0 "$kestrel_pid" 2>/dev/null || { fail "$phase/$way: ended by itself"; return; }
  case $way in
    close) "$tool" close "$wid" ;;
    int) kill -INT "$kestrel_pid" ;;
    term) kill -TERM "$kestrel_pid" ;;
  esac
  local code=""
  for _ in $(seq 100); do
    if ! kill -0 "$runner_pid" 2>/dev/null; then wait "$runner_pid"; code=$?; break; fi
    sleep 0.1
  done
  if [ -z "$code" ]; then
    fail "$phase/$way: still running 10 s after the end was asked for"
    kill -KILL "$kestrel_pid" 2>/dev/null
    wait "$runner_pid" 2>/dev/null
    kestrel_pid="" runner_pid=""
    return
  fi
  runner_pid=""
  [ "$code" -eq 1 ] || fail "$phase/$way: exit code $code, not 1"
  if [ "$music" = 1 ]; then
    grep -q "^Frames per second: " out || fail "$phase/$way: no exit report while the music played"
  fi
  # The terminal as the program found it.
  { read -r before && read -r after; } <modes || { fail "$phase/$way: no terminal settings"; after=x before=y; }
  [ "$after" = "$before" ] || fail "$phase/$way: the terminal's settings changed from $before to $after"
  # Nothing of ours left behind: the program gone, and nothing else of the
  # session it led.
  kill -0 "$kestrel_pid" 2>/dev/null && fail "$phase/$way: the program is still there"
  pgrep -s "$kestrel_pid" >/dev/null && fail "$phase/$way: left running: $(pgrep -a -s "$kestrel_pid")"
  kestrel_pid=""
  echo "$phase/$way: exit $code$([ "$music" = 1 ] && echo ", report"), terminal as it was"
}

for phase in prompt setup logos title invitation paused; do
  for way in close int term; do
    run "$phase" "$way"
  done
done

[ "$failed" -eq 0 ] && echo PASS
exit "$failed"
