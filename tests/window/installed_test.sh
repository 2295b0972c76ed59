#!/usr/bin/env bash
# The installed program: `cmake --install` into a scratch prefix, then kestrel
# started from an empty folder in a real X server finds its show files in
# the prefix's share/kestrel, runs the show to the invitation and ends with
# exit code 1 and its report. The installed kestrel-pack checks the installed
# files, and the man page and desktop entry are where they belong.
set -uo pipefail
build=$1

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
wait_for() {
  for _ in $(seq 150); do grep -qF "$1" "$work/out" && return 0; sleep 0.1; done
  fail "\"$1\" never reached stdout"
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install failed"; }
for f in bin/kestrel share/kestrel/kestrel.dat share/kestrel/kestrel.s3m share/kestrel/kestrel.inv \
         share/applications/kestrel.desktop share/icons/hicolor/128x128/apps/kestrel.png share/man/man6/kestrel.6.gz \
         share/doc/kestrel/copyright share/doc/kestrel/changelog.gz; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
grep -q '^Exec=kestrel$' "$prefix/share/applications/kestrel.desktop" || fail "the desktop entry does not start kestrel"
MANWIDTH=100 man -l "$prefix/share/man/man6/kestrel.6.gz" 2>/dev/null | grep -q "KESTREL_FRAME_LIMIT" ||
  fail "man kestrel shows no machine settings"
if [ -x "$prefix/bin/kestrel-pack" ]; then
  "$prefix/bin/kestrel-pack" check "$prefix/share/kestrel" >"$work/check" || { cat "$work/check"; fail "check of the installed files"; }
fi

source "$(dirname "$0")/xvfb_lib.sh"
start_xvfb 1280x1024 "$work/xvfb.log" || { echo "FAIL: no X server could be started"; exit 1; }
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

mkdir "$work/empty"
cd "$work/empty"
unset KESTREL_DATA
KESTREL_SCALE=1 SDL_AUDIODRIVER=dummy "$prefix/bin/kestrel" >"$work/out" 2>"$work/err" &
kestrel_pid=$!
wid=$(timeout 30 xdotool search --sync --name "^Kestrel'98 invitation intro$" | head -1)
[ -n "$wid" ] || fail "no window"
wait_for "Press any key."
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.5
xdotool key space
sleep 1
xdotool key Return
wait_for "Buy yourself a real horse man!"   # the archive's font was read
sleep 1
xdotool key a
sleep 2
xdotool key Escape
code=""
for _ in $(seq 150); do
  if ! kill -0 "$kestrel_pid" 2>/dev/null; then wait "$kestrel_pid"; code=$?; kestrel_pid=""; break; fi
  sleep 0.1
done
[ -n "$code" ] || fail "the program did not end after Esc"
[ "$code" -eq 1 ] || fail "exit code $code, not 1"
grep -q "^Frames per second: " "$work/out" || fail "no report: the invitation did not run"
[ ! -s "$work/err" ] || fail "it complained"
[ -z "$(ls -A "$work/empty")" ] || fail "it left files in the folder it was started from"

echo "PASS"
