#!/usr/bin/env bash
# `make package [SHOW=DIR [NAME=NAME]]`: a .deb (CPack) in BUILD, a tree of its
# own for /usr, without tests.
#
#   scripts/package.sh BUILD                   the intro and the organiser's tools: kestrel
#   scripts/package.sh BUILD DIR [NAME]        the intro with the show in DIR: kestrel-NAME
#   scripts/package.sh --name DIR [NAME]       only print the package name DIR [NAME] would get
#
# A show's package holds the intro alone as kestrel-NAME, with DIR's
# kestrel.dat, kestrel.s3m and kestrel.inv in /usr/share/kestrel-NAME: every
# file under its own name, so it installs beside the kestrel package and
# beside other shows. NAME defaults to DIR's folder name; either is made a
# valid Debian package name. `kestrel-pack check DIR` must pass; when it does
# not, its messages are shown and no package is made.
set -euo pipefail

say() { echo "make package: $*" >&2; }

# Lower case, every run of other characters than a-z 0-9 + . - made one "-",
# trimmed to start and end on a letter or digit; a "kestrel-" in front is
# dropped, as the package name puts one there.
package_name() {
  local dir=$1 given=${2:-} base
  if [ -n "$given" ]; then base=$given; else base=$(basename "$(cd "$dir" && pwd)"); fi
  local name
  name=$(printf '%s' "$base" | LC_ALL=C tr 'A-Z' 'a-z' | LC_ALL=C tr -cs 'a-z0-9+.-' '-' |
         LC_ALL=C sed -e 's/^[^a-z0-9]*//' -e 's/[^a-z0-9]*$//' -e 's/^kestrel-//')
  if [ -z "$name" ]; then
    say "no package name can be made of '$base': give one with NAME=... (letters, digits, + - .)"
    return 1
  fi
  if [ ${#name} -gt 30 ]; then
    say "'$name' is longer than 30 characters, too long for the package's name: give a shorter NAME=..."
    return 1
  fi
  echo "kestrel-$name"
}

if [ "${1:-}" = "--name" ]; then
  [ -d "${2:-}" ] || { say "SHOW=${2:-}: no such folder"; exit 2; }
  package_name "$2" "${3:-}"
  exit
fi

build=$1 show=${2:-} given=${3:-}
here=$(cd "$(dirname "$0")/.." && pwd)
configure=(cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
           -DKESTREL_TOOLS=ON -DKESTREL_TESTS=OFF -DKESTREL_BENCH=OFF)

if [ -z "$show" ]; then
  [ -z "$given" ] || { say "NAME=$given names the package of a show: give SHOW=DIR with it"; exit 2; }
  "${configure[@]}" -DKESTREL_SHOW_NAME= -DKESTREL_SHOW_DIR=
  cmake --build "$build"
  (cd "$build" && cpack -G DEB)
  ls "$build"/kestrel_*.deb
  exit
fi

[ -d "$show" ] || { say "SHOW=$show: no such folder"; exit 2; }
package=$(package_name "$show" "$given")
name=${package#kestrel-}
say "the show in $show as the package $package"
rm -f "$build/${package}"_*.deb

# The checker, from this tree as it stands (configured for the shipped show
# when it is new).
[ -f "$build/build.ninja" ] || "${configure[@]}" -DKESTREL_SHOW_NAME= -DKESTREL_SHOW_DIR=
cmake --build "$build" --target kestrel-pack
echo "kestrel-pack check $show"
if ! "$build/kestrel-pack" check "$show"; then
  say "the show in $show does not pass kestrel-pack check (above): no package made"
  exit 1
fi

# The package is made from a copy in the tree, which stays as it was checked.
staged="$build/show-$name"
rm -rf "$staged"
mkdir -p "$staged"
cp -- "$show/kestrel.dat" "$show/kestrel.s3m" "$show/kestrel.inv" "$staged/"

"${configure[@]}" -DKESTREL_SHOW_NAME="$name" -DKESTREL_SHOW_DIR="$(cd "$staged" && pwd)"
cmake --build "$build"
(cd "$build" && cpack -G DEB)
ls "$build/${package}"_*.deb
