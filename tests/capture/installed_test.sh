#!/usr/bin/env bash
# The installed capture tool: `cmake --install` into a scratch prefix, then
# kestrel-capture started from an empty folder finds the show's files in the
# prefix's share/kestrel, as kestrel does; KESTREL_DATA names another folder
# and --data overrides both.
set -uo pipefail
build=$1
source_data="$(cd "$(dirname "$0")/../../data" && pwd)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/err" 2>/dev/null; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install failed"; }
for f in bin/kestrel-capture share/man/man1/kestrel-capture.1.gz share/kestrel/kestrel.dat; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
tool="$prefix/bin/kestrel-capture"
mkdir "$work/empty" "$work/nowhere"
cd "$work/empty"
unset KESTREL_DATA

# The first logo at 1.2 s, so 1.8 s of sound: a header and 1.8 * 48000 frames of 4 bytes.
"$tool" -q --until 3 --wav show.wav 2>"$work/err" || fail "the installed tool did not find the installed show"
[ "$(ls -A)" = show.wav ] || fail "it left $(ls -A) in the folder it was started from"
size=$(stat -c %s show.wav)
[ "$size" -ge $((18 * 4800 * 4)) ] && [ "$size" -lt $((18 * 4800 * 4 + 1000)) ] || fail "show.wav is $size bytes"
# The very show: the same sound as the build's tool makes from the source's data folder.
(cd "$source_data" && "$build/kestrel-capture" -q --until 3 --wav "$work/reference.wav") 2>"$work/err" ||
  fail "the build's tool failed"
cmp -s show.wav "$work/reference.wav" || fail "the installed show sounds different from the source's"
rm show.wav

# KESTREL_DATA comes first, as for kestrel: an empty folder is an error that names it.
KESTREL_DATA="$work/nowhere" "$tool" -q --until 3 --wav show.wav 2>"$work/err" && fail "an empty KESTREL_DATA was taken"
grep -q "no kestrel.dat in $work/nowhere (.*KESTREL_DATA" "$work/err" || fail "the message does not name KESTREL_DATA"
[ -z "$(ls -A)" ] || fail "a failed run left $(ls -A)"
# --data overrides it.
KESTREL_DATA="$work/nowhere" "$tool" -q --until 3 --data "$prefix/share/kestrel" --wav show.wav 2>"$work/err" ||
  fail "--data did not override KESTREL_DATA"
echo "PASS"
