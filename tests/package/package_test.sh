#!/usr/bin/env bash
# The packages as users get them, made by `make package` in build-package/:
# - the kestrel package: lintian finds no error and no warning (where lintian
#   is installed), its programs are hardened, dpkg-shlibdeps found their
#   libraries, its changelog carries its version;
# - `make package SHOW=DIR`: the intro with DIR's show as kestrel-NAME, every
#   file under its own name (nothing shared with the kestrel package), lintian
#   clean too, and its program plays its own show wherever it is started;
# - the package name made of a folder's name or NAME=...;
# - a show that `kestrel-pack check` refuses: check's messages, no package.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-package
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
unset NAME SHOW

work=$(mktemp -d)
# The kestrel package stays in build-package/; the test shows' packages go.
trap 'rm -rf "$work" "$build"/kestrel-party-2027_*.deb "$build"/kestrel-bad_*.deb' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# make package ARGS...: the .deb it made, from the last line it printed.
make_package() {
  make -s -C "$root" package "$@" >"$work/make.log" 2>&1 || { tail -30 "$work/make.log"; return 1; }
  deb=$(tail -1 "$work/make.log")
  deb=$root/${deb#"$root"/}
  [ -f "$deb" ] || { tail -30 "$work/make.log"; fail "make package $* named no .deb"; }
}

lintian_ok=1
command -v lintian >/dev/null || {
  lintian_ok=0
  echo "SKIP lintian: it is not installed (scripts/install-deps.sh test installs it); the other checks run"
}
# No error and no warning; info and pedantic tags are not shown by default.
lint() {
  [ $lintian_ok -eq 1 ] || return 0
  lintian --tag-display-limit 0 --fail-on error,warning "$1" >"$work/lintian.log" 2>&1
  local code=$?
  if grep -qE '^[EW]: ' "$work/lintian.log" || [ $code -ne 0 ]; then
    cat "$work/lintian.log"
    fail "lintian on $(basename "$1"): exit code $code"
  fi
}
# Files only, without the leading ./ and the folders.
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort; }

start=$SECONDS

# ---- The kestrel package
make_package || fail "make package"
plain=$deb
lint "$plain"
mkdir "$work/plain"
dpkg-deb -x "$plain" "$work/plain"
version=$(dpkg-deb -f "$plain" Version)
[ "$(dpkg-parsechangelog -l "$work/plain/usr/share/doc/kestrel/changelog.gz" -S Version)" = "$version" ] ||
  fail "the changelog's version is not the package's ($version)"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$work/plain/usr/share/doc/kestrel/copyright" || fail "the copyright file is not machine-readable"
depends=$(dpkg-deb -f "$plain" Depends)
for lib in libsdl2 libopenmpt libavcodec; do
  [[ $depends == *"$lib"* ]] || fail "Depends has no $lib: $depends"
done
for program in kestrel kestrel-pack kestrel-compose kestrel-capture; do
  bin=$work/plain/usr/bin/$program
  [ -x "$bin" ] || fail "no /usr/bin/$program"
  elf=$(readelf -dlhW "$bin")
  symbols=$(nm -D "$bin")
  [[ $elf == *BIND_NOW* ]] || fail "$program is not bound at start (-z now)"
  [[ $elf == *GNU_RELRO* ]] || fail "$program has no RELRO"
  [[ $elf == *"DYN (Position-Independent"* ]] || fail "$program is not position-independent"
  [[ $symbols == *__stack_chk_fail* ]] || fail "$program has no stack protector"
  [[ $symbols == *printf_chk@* ]] || fail "$program calls no fortified libc function"
done
echo "kestrel package: $(basename "$plain"), $((SECONDS - start)) s"

# ---- A show of one's own, named after its folder, with a text of its own
t=$SECONDS
show="$work/Party 2027"
mkdir "$show"
cp "$root"/data/kestrel.{dat,s3m,inv} "$show/"
echo "Party 2027: see you there" >>"$show/kestrel.inv"
make_package SHOW="$show" || fail "make package SHOW=\"$show\""
[ "$(basename "$deb")" = "kestrel-party-2027_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the show's package is $(basename "$deb"), not kestrel-party-2027"
lint "$deb"
mkdir "$work/own"
dpkg-deb -x "$deb" "$work/own"
for f in kestrel.dat kestrel.s3m kestrel.inv; do
  cmp -s "$show/$f" "$work/own/usr/share/kestrel-party-2027/$f" || fail "the package's $f is not the show's"
done
[ -x "$work/own/usr/bin/kestrel-party-2027" ] || fail "no /usr/bin/kestrel-party-2027"
grep -q '^Exec=kestrel-party-2027$' "$work/own/usr/share/applications/kestrel-party-2027.desktop" ||
  fail "the show's desktop entry does not start its program"
page=$(MANWIDTH=100 man -l "$work/own/usr/share/man/man6/kestrel-party-2027.6.gz" 2>/dev/null)
[[ $page == *"installed /usr/share/kestrel-party-2027"* ]] || fail "the show's man page does not name its folder"
[ "$(dpkg-parsechangelog -l "$work/own/usr/share/doc/kestrel-party-2027/changelog.gz" -S Source)" = kestrel-party-2027 ] ||
  fail "the show's changelog is not its own"
shared=$(comm -12 <(contents "$plain") <(contents "$deb"))
[ -z "$shared" ] || fail "the show's package and the kestrel package both hold: $shared"

# Its program plays its own show, even from a folder that holds another one
# (here a broken one, which would end the show early).
mkdir "$work/elsewhere"
: >"$work/elsewhere/kestrel.dat"
(cd "$work/elsewhere" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTREL_GL=0 KESTREL_FRAME_LIMIT=0 \
  KESTREL_KEYS="0.5:Space,1:Enter,2:Space,4:Esc" timeout 60 "$work/own/usr/bin/kestrel-party-2027" \
  >"$work/run.out" 2>"$work/run.err")
code=$?
[ $code -eq 1 ] || { cat "$work/run.out" "$work/run.err"; fail "the show's program ended with $code, not 1"; }
grep -q '^Frames per second: ' "$work/run.out" || { cat "$work/run.out" "$work/run.err"; fail "its show did not run"; }
[ ! -s "$work/run.err" ] || { cat "$work/run.err"; fail "the show's program complained"; }
echo "show package: $(basename "$deb"), $((SECONDS - t)) s"

# ---- Package names: of the folder, or NAME=..., made valid
while IFS='|' read -r dir given expect; do
  mkdir -p "$work/names/$dir"
  got=$(bash "$root/scripts/package.sh" --name "$work/names/$dir" "$given" 2>&1)
  [[ $got == *"$expect"* ]] || fail "the name of folder '$dir' with NAME='$given': '$got', not '$expect'"
done <<'EOF'
Party 2027||kestrel-party-2027
x|Revision 2027!|kestrel-revision-2027
x|kestrel-Evoke|kestrel-evoke
x|--A+B.c--|kestrel-a+b.c
___||no package name can be made of '___'
x|a-name-of-more-than-thirty-letters|too long
EOF

# ---- A show that check refuses: its messages, and no package (an old one
# of that name goes too). NAME in the environment is a person's name
# (Debian's tools): not the package's.
t=$SECONDS
bad="$work/bad"
mkdir "$bad"
cp "$root"/data/kestrel.{dat,s3m,inv} "$bad/"
printf 'a line\twith a tab\n' >>"$bad/kestrel.inv"
touch "$build/kestrel-bad_${version}_$(dpkg --print-architecture).deb"
NAME="Jane Doe" make -s -C "$root" package SHOW="$bad" >"$work/bad.log" 2>&1 && fail "a show with a tab in its text was packaged"
"$build/kestrel-pack" check "$bad" >"$work/check.log" 2>&1 && fail "kestrel-pack check passed a tab"
while IFS= read -r line; do
  grep -qF -- "$line" "$work/bad.log" || { cat "$work/bad.log"; fail "make package did not show check's \"$line\""; }
done <"$work/check.log"
grep -q 'as the package kestrel-bad$' "$work/bad.log" || { cat "$work/bad.log"; fail "not named after its folder"; }
grep -q 'no package made' "$work/bad.log" || { cat "$work/bad.log"; fail "no word that no package was made"; }
ls "$build"/kestrel-bad_*.deb 2>/dev/null && fail "a .deb of the refused show is there"
echo "refused show: $((SECONDS - t)) s"

echo "PASS ($((SECONDS - start)) s)"
