#!/usr/bin/env bash
# One command-line style for every tool: --help prints the usage and ends
# with 0, --version prints the project's version, an unknown option and a
# missing argument end with 2 and say so, an option-like word never becomes
# a file, and nothing is overwritten without --force.
set -uo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# expect TOOL CODE WHERE TEXT ARGS...: runs TOOL ARGS, wants exit CODE and TEXT in WHERE (out or err).
expect() {
  local tool=$1 code=$2 where=$3 text=$4
  shift 4
  "$build/$tool" "$@" >out 2>err
  local got=$?
  [ "$got" -eq "$code" ] || fail "$tool $*: exit $got, not $code"
  grep -qF -- "$text" "$where" || { fail "$tool $*: no \"$text\" in its std$where"; cat out err; }
}

for tool in kestrel-pack kestrel-art kestrel-compose; do
  expect "$tool" 0 out "Usage: $tool" --help
  expect "$tool" 0 out "Usage: $tool" -h
  [ "$(cat out)" != "" ] && [ ! -s err ] || fail "$tool --help wrote to stderr"
  expect "$tool" 0 out "$tool $version" --version
  [ "$(cat out)" = "$tool $version" ] || fail "$tool --version printed \"$(cat out)\""
done
expect kestrel-pack 2 err "not expected: --bogus" list --bogus x.dat
expect kestrel-pack 2 err "FILE is required" build onlyadir
expect kestrel-pack 2 err "unknown command 'pak'" pak
expect kestrel-art 2 err "not expected: --bogus" --bogus out
expect kestrel-art 2 err "OUTDIR is required"
expect kestrel-compose 2 err "not expected: --bogus" --bogus out.s3m
expect kestrel-compose 2 err "OUT.s3m is required"
# A frame size is digits, x, digits: a number past an int is not wrapped into
# range, and no sign or space slips through.
for size in 4294968736x1080 1440x4294968376 99999999999999999999x16 +640x480 " 640x480" "640x 480" "640x480 " 640x480x2; do
  expect kestrel-capture 1 err "--size \"$size\" is not WIDTHxHEIGHT" --size "$size" show.mkv
done
[ -z "$(ls -A | grep -v '^out$\|^err$')" ] || fail "a tool wrote a file: $(ls -A)"

# Never overwritten without --force.
echo mine >song.s3m
expect kestrel-compose 1 err "--force replaces it" song.s3m
[ "$(cat song.s3m)" = mine ] || fail "kestrel-compose overwrote song.s3m"
expect kestrel-compose 0 out "song.s3m" --force song.s3m
[ "$(head -c 4 song.s3m)" != mine ] || fail "kestrel-compose --force did not write"
expect kestrel-compose 0 out "./-odd.s3m" -- ./-odd.s3m
[ -s ./-odd.s3m ] || fail "a file name after -- was not taken"

# --force replaces files only: a symbolic link is written through and stays a
# link; a named pipe, a device or a folder is refused and left as it is.
echo theirs >target.s3m && ln -s target.s3m link.s3m
expect kestrel-compose 0 out "link.s3m" --force link.s3m
[ -L link.s3m ] || fail "kestrel-compose --force replaced the link itself"
[ "$(head -c 6 target.s3m)" != theirs ] || fail "kestrel-compose --force did not write through the link"
mkfifo pipe.s3m
expect kestrel-compose 1 err "pipe.s3m is a named pipe (FIFO), not a file; nothing written" --force pipe.s3m
[ -p pipe.s3m ] || fail "kestrel-compose --force replaced the named pipe"
expect kestrel-compose 1 err "/dev/null is a character device, not a file; nothing written" --force /dev/null
[ -c /dev/null ] || fail "kestrel-compose --force replaced /dev/null"
mkdir -p pics && mkfifo pics/metrics.txt
expect kestrel-pack 1 err "metrics.txt is a named pipe (FIFO), not a file; nothing written" \
  extract --force "$(cd "$(dirname "$0")/../.." && pwd)/data/kestrel.dat" pics
[ -p pics/metrics.txt ] && [ ! -e pics/01-LogoPicture1.png ] || fail "kestrel-pack extract --force wrote around a named pipe"
expect kestrel-pack 1 err "/dev/null is a character device, not a file; nothing written" build --force pics /dev/null
rm -rf target.s3m link.s3m pipe.s3m pics

# The capture's progress: one line that updates, on a terminal only, and not
# with --quiet.
src=$(cd "$(dirname "$0")/../.." && pwd)
capture=("$build/kestrel-capture" --data "$src/data" --until 2.5 --size 320x240 --force progress.mkv)
python3 "$src/tests/window/terminal_run.py" pid modes "${capture[@]}" >tty.txt || fail "capture on a terminal failed"
grep -qF "of virtual time" tty.txt && grep -qF "x real time" tty.txt || fail "no progress on a terminal: $(cat -v tty.txt)"
[ "$(tr -cd '\n' <tty.txt | wc -c)" -eq 1 ] || fail "the progress is not one line: $(cat -v tty.txt)"
[ "$(tr -cd '\r' <tty.txt | wc -c)" -ge 3 ] || fail "the progress line is never updated in place: $(cat -v tty.txt)"
python3 "$src/tests/window/terminal_run.py" pid modes "${capture[@]}" -q >tty.txt || fail "capture -q on a terminal failed"
[ ! -s tty.txt ] || fail "capture -q wrote on the terminal: $(cat -v tty.txt)"
"${capture[@]}" 2>err >out || fail "capture without a terminal failed"
[ ! -s err ] && [ ! -s out ] || fail "capture without a terminal wrote: $(cat out err)"
rm -f progress.mkv pid modes tty.txt

[ "$failed" -eq 0 ] && echo PASS
exit "$failed"
