#!/usr/bin/env bash
# How the window keeps up, measured on the real program in a real X server
# (Xvfb, software OpenGL): pictures shown a second, frames the machine made a
# second, and the CPU the whole process takes, over ten seconds of the
# invitation at the default pace, at window scales 1 and 2; then the same
# through SDL's renderer, and the unpaced machine's frame rate.
#   bench/window_pace.sh [build/kestrel]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kestrel=${1:-$here/build/kestrel}
[ -x "$kestrel" ] || { echo "no program at $kestrel (make build first)"; exit 2; }
work=$(mktemp -d)
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
source "$here/tests/window/xvfb_lib.sh"
start_xvfb 1920x1200 /dev/null || { echo "FAIL: no X server could be started"; exit 1; }
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }

# run NAME ENV...: the invitation from 4 s on; measured from 6 s to 16 s.
run() {
  local name=$1; shift
  ( cd "$here/data" && exec env "$@" KESTREL_STATS=1 SDL_AUDIODRIVER=dummy \
      KESTREL_KEYS="0.5:Space,1.0:Enter,4:a,8:PgDn,12:PgDn,17:Esc" "$kestrel" >"$work/$name.out" 2>"$work/$name.err" ) &
  local pid=$!
  sleep 6
  local child; child=$(pgrep -P "$pid" kestrel || echo "$pid")
  local c0; c0=$(cpu_ticks "$child"); local t0; t0=$(date +%s.%N)
  local lines0; lines0=$(wc -l <"$work/$name.err")
  sleep 10
  local c1; c1=$(cpu_ticks "$child"); local t1; t1=$(date +%s.%N)
  local lines1; lines1=$(wc -l <"$work/$name.err")
  wait "$pid"
  local cpu; cpu=$(awk -v a="$c0" -v b="$c1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" 'BEGIN { printf "%.0f", 100 * (b - a) / hz / (t1 - t0) }')
  # Median of the per-second lines of the measured stretch.
  local lines; lines=$(sed -n "$((lines0 + 1)),${lines1}p" "$work/$name.err" | grep -E '^kestrel: [0-9.]+ pictures')
  median() { awk -v c="$1" '{ print $c }' <<<"$lines" | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }
  local stats; stats=$(printf "%5s pictures/s  %5s frames/s  %5s ms a picture" "$(median 2)" "$(median 5)" "$(median 10)")
  local fps; fps=$(sed -n 's/^Frames per second: \([0-9.]*\)!$/\1/p' "$work/$name.out")
  printf "%-28s %s  CPU %3s%% of a core  exit report %s\n" "$name" "$stats" "$cpu" "$fps"
}

run "OpenGL, scale 1" KESTREL_SCALE=1
run "OpenGL, scale 2" KESTREL_SCALE=2
run "OpenGL, scale 2, CRT" KESTREL_SCALE=2 KESTREL_CRT=1
run "SDL renderer, scale 1" KESTREL_SCALE=1 KESTREL_GL=0
run "SDL renderer, scale 2" KESTREL_SCALE=2 KESTREL_GL=0
run "unpaced machine, scale 1" KESTREL_SCALE=1 KESTREL_FRAME_LIMIT=0
