#!/usr/bin/env bash
# Installs the Debian packages kestrel needs (tested on Debian 12). Quick when
# all are there: apt-get update runs only when something is missing.
#
#   scripts/install-deps.sh            the run group: enough to build and watch the intro
#   scripts/install-deps.sh tools      ... and the organiser's tools
#   scripts/install-deps.sh test       ... and the tests, benchmarks and fuzzers
#   scripts/install-deps.sh package    ... and what `make package` needs for a .deb
#   scripts/install-deps.sh web        the browser build and its tests: emscripten,
#                                      Chromium, node and npm, puppeteer-core (npm)
#   scripts/install-deps.sh all        everything (what `make test` and CI use)
#
# Groups add up: several may be given. No package is tied to one Debian
# release; versioned ones come in through their unversioned names.
set -euo pipefail

# To build and run the intro.
run=(
  g++ cmake ninja-build pkg-config make
  libsdl2-dev libopenmpt-dev libpng-dev
  libgl1 libglx-mesa0 libgl1-mesa-dri libxxhash-dev
)
# The organiser's tools: kestrel-pack, kestrel-art, kestrel-compose, kestrel-capture
# (FFmpeg's libraries; the ffmpeg command line for the capture's benchmark).
tools=(
  libcli11-dev libimagequant-dev libfreetype-dev fonts-dejavu-core
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev ffmpeg
)
# Tests, benchmarks, the real-window test and the fuzzers (clang's libFuzzer);
# the test scripts' helpers: python3, procps for pgrep, man-db for the man
# pages; lintian judges the packages that the package group makes.
test=(
  libgtest-dev libgmock-dev libbenchmark-dev libxmp-dev
  xvfb xdotool xauth imagemagick libx11-dev python3 procps man-db
  clang libclang-rt-dev
  lintian dpkg-dev file
)

# The browser build: Debian's emscripten, and what scripts/web-deps.sh needs to
# fetch and build the libraries' Debian source packages; Chromium and node for
# its tests (node and npm only where no node is installed: a node from
# elsewhere brings its own npm, which Debian's would conflict with).
web=(
  emscripten dpkg-dev cmake ninja-build make pkg-config python3 libxxhash-dev
  chromium
)

# Making the .deb: dpkg-shlibdeps finds the run-time dependencies, among the
# files that `file` tells are programs (CPack asks it).
package=(
  dpkg-dev file
)

packages=("${run[@]}")
want_web=0
for group in "$@"; do
  case "$group" in
    run) ;;
    web) packages+=("${web[@]}"); want_web=1 ;;
    tools) packages+=("${tools[@]}") ;;
    test) packages+=("${tools[@]}" "${test[@]}") ;;
    package) packages+=("${package[@]}") ;;
    all) packages+=("${tools[@]}" "${test[@]}" "${package[@]}" "${web[@]}"); want_web=1 ;;
    *) echo "install-deps.sh: unknown group '$group' (run, tools, test, package, web, all)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ $want_web -eq 1 ] && ! command -v node >/dev/null; then missing+=(nodejs npm); fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ] && [ -n "$sudo" ] && ! command -v sudo >/dev/null; then
  {
    echo "install-deps.sh: these Debian packages are missing: ${missing[*]}"
    echo "They need root to install, and there is no sudo here. As root, run:"
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    echo "(or install sudo, give yourself the right to use it, and run this again)."
  } >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's tests drive Debian's Chromium with puppeteer-core from npm, at
# the version package-lock.json pins (it downloads no browser of its own).
if [ $want_web -eq 1 ]; then
  web_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
  if [ ! -f "$web_tests/node_modules/puppeteer-core/package.json" ]; then
    echo "Installing puppeteer-core (npm) into tests/web/node_modules"
    (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
