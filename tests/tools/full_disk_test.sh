#!/usr/bin/env bash
# The tools on a full disk (the file size limit stands in for one), in a
# folder they may not write, and with damaged pictures: a message naming the
# file, exit code 1, nothing half written, nothing of the user's replaced.
set -uo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pack="$build/kestrel-pack"

# expect CODE TEXT COMMAND...: wants exit CODE and TEXT in its stderr.
expect() {
  local code=$1 text=$2
  shift 2
  "$@" >out 2>err
  local got=$?
  [ "$got" -eq "$code" ] || fail "$*: exit $got, not $code"
  grep -qF -- "$text" err || { fail "$*: no \"$text\" in its stderr"; cat out err; }
}

# Nothing beside the user's files: no hidden temporary file left.
only() {
  local dir=$1 want=$2 have
  have=$(ls -A "$dir" | tr '\n' ' ')
  [ "$have" = "$want" ] || fail "$dir holds \"$have\", not \"$want\""
}

"$pack" extract "$source_dir/data/kestrel.dat" pictures >/dev/null || fail "extract of the shipped archive"
mkdir show
cp "$source_dir/data/kestrel.dat" show/kestrel.dat

# A full disk while building over an archive, and where there was none.
# (ulimit counts 1024-byte blocks; the archive is about 400 KB.)
expect 1 "cannot write show/kestrel.dat: File too large" bash -c "ulimit -f 100; exec \"$pack\" build --force pictures show/kestrel.dat"
cmp -s show/kestrel.dat "$source_dir/data/kestrel.dat" || fail "the old archive changed"
expect 1 "cannot write show/new.dat: File too large" bash -c "ulimit -f 100; exec \"$pack\" build pictures show/new.dat"
only show "kestrel.dat "
# Extracting into a full disk: the pictures written before the limit stay
# whole, the one it cut is gone (the title picture is about 25 KB).
expect 1 "kestrel-pack: cannot write cut/06-TitlePicture.png: File too large" bash -c "ulimit -f 10; exec \"$pack\" extract show/kestrel.dat cut"
for png in cut/*.png; do
  [ -e "$png" ] || continue
  cmp -s "$png" "pictures/$(basename "$png")" || fail "$png is not whole"
done
ls -A cut | grep -q '^\.' && fail "extract left a hidden file: $(ls -A cut)"
# The composer too.
echo mine >song.s3m
expect 1 "cannot write song.s3m: File too large" bash -c "ulimit -f 20; exec \"$build/kestrel-compose\" --force song.s3m"
[ "$(cat song.s3m)" = mine ] || fail "kestrel-compose replaced song.s3m"

# The capture: a video past the limit, where there was none and over the
# user's file; the limit must not kill it. An MP4's packets reach the file as
# they come, so at 50 blocks a write fails in the run; Matroska keeps its
# 3 seconds (some 220 KB at 320x240) for the trailer, which fails at 200.
mkdir showfiles video
cp "$source_dir"/data/kestrel.{dat,s3m,inv} showfiles/
capture=("$build/kestrel-capture" --data showfiles --until 3 --size 320x240 -q)
one_line() { [ "$(wc -l <err)" -eq 1 ] || { fail "$1: not one line on stderr"; cat err; }; }
for entry in "50 out.mp4" "200 out.mkv"; do
  blocks=${entry% *} name=${entry#* }
  expect 1 "kestrel-capture: cannot write video/$name: File too large" bash -c "ulimit -f $blocks; exec \"\$@\"" - "${capture[@]}" "video/$name"
  one_line "capture at $blocks blocks"
  only video ""
done
# PNG frames (a few KB each) past a limit of 2 blocks: the folder is not left.
expect 1 "kestrel-capture: cannot write video/frames/frame-000001.png: File too large" bash -c "ulimit -f 2; exec \"\$@\"" - "${capture[@]}" --png video/frames
one_line "capture of PNG frames at 2 blocks"
only video ""
echo mine >video/out.mkv
expect 1 "kestrel-capture: cannot write video/out.mkv: File too large" bash -c 'ulimit -f 200; exec "$@"' - "${capture[@]}" --force video/out.mkv
[ "$(cat video/out.mkv)" = mine ] || fail "kestrel-capture --force on a full disk replaced out.mkv"
only video "out.mkv "

# A folder that may not be written. root writes anywhere, so as root the
# tool runs as nobody.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work"
  chmod -R a+rX pictures
fi
chmod 555 show
expect 1 "cannot create a file in show: Permission denied" "${as_user[@]}" "$pack" build --force pictures show/kestrel.dat
cmp -s show/kestrel.dat "$source_dir/data/kestrel.dat" || fail "the archive in the read-only folder changed"
only show "kestrel.dat "
chmod 755 show
chmod -R a+rX showfiles
chmod 555 video
expect 1 "video/out.mkv: Permission denied" "${as_user[@]}" "${capture[@]}" --force video/out.mkv
one_line "capture in a read-only folder"
[ "$(cat video/out.mkv)" = mine ] || fail "kestrel-capture in a read-only folder changed out.mkv"
only video "out.mkv "
chmod 755 video

# Damaged pictures: refused by name, the archive as it was.
damage() {  # damage NAME BYTES-AT XOR | damage NAME cut SIZE | damage NAME empty
  rm -rf bad && cp -r pictures bad
  case $2 in
    cut) head -c "$3" "pictures/$1" >"bad/$1" ;;
    empty) : >"bad/$1" ;;
    *) python3 -c "import sys; b=bytearray(open(sys.argv[1],'rb').read()); b[int(sys.argv[2])]^=int(sys.argv[3]); open(sys.argv[4],'wb').write(b)" \
         "pictures/$1" "$2" "$3" "bad/$1" ;;
  esac
}
for entry in "08-FontSheet.png cut 3000:damaged PNG" "08-FontSheet.png empty:not a PNG file" \
            "08-FontSheet.png 2000 85:damaged PNG" "01-LogoPicture1.png 20 255:damaged PNG" \
            "10-BottomLogo.png cut 40:damaged PNG"; do
  what=${entry%%:*} text=${entry#*:}
  # shellcheck disable=SC2086
  damage $what
  expect 1 "${what%% *}: $text" "$pack" build --force bad show/kestrel.dat
  grep -qF "nothing written: show/kestrel.dat is the old archive, left as it was" err || fail "build with $what: no word that nothing was written"
  cmp -s show/kestrel.dat "$source_dir/data/kestrel.dat" || fail "build with $what changed the archive"
done
only show "kestrel.dat "

[ "$failed" -eq 0 ] && echo PASS
exit "$failed"
