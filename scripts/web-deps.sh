#!/usr/bin/env bash
# Builds the libraries the browser build links (SDL2, libopenmpt, libpng,
# zlib) with Debian's emscripten from Debian's own source packages, into a
# cache outside the clone that every later build and test run reuses.
#
#   scripts/web-deps.sh            build what the cache lacks; print its prefix
#
# KESTREL_WEB_CACHE names the cache (default ~/.cache/kestrel-web). Nothing is
# fetched but Debian's source packages, by name, through apt-get source; the
# deb-src entries are made from the machine's own apt sources, so no mirror's
# name is written anywhere here. A finished library leaves a stamp; a build
# cut short leaves none and is done again from the start.
set -euo pipefail

cache="${KESTREL_WEB_CACHE:-$HOME/.cache/kestrel-web}"
prefix="$cache/prefix"
# Bump when a recipe below changes: every library is built again.
recipe=1
mkdir -p "$cache" "$prefix"

say() { echo "web-deps: $*" >&2; }
# Emscripten's optimizer wants Debian's acorn, which a node from elsewhere
# does not look for.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

stamp() { echo "$cache/stamp-$1-$recipe"; }
have() { [ -f "$(stamp "$1")" ]; }

libraries=(zlib libpng1.6 libsdl2 libopenmpt)
missing=()
for lib in "${libraries[@]}"; do have "$lib" || missing+=("$lib"); done
if [ ${#missing[@]} -eq 0 ]; then
  echo "$prefix"
  exit 0
fi

command -v emcc >/dev/null || { say "emcc is missing: run scripts/install-deps.sh web"; exit 1; }
command -v dpkg-source >/dev/null || { say "dpkg-source is missing: run scripts/install-deps.sh web"; exit 1; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# deb-src entries beside the machine's own deb ones, in a file of our own.
ensure_deb_src() {
  if apt-cache showsrc zlib 2>/dev/null | grep '^Package: zlib' >/dev/null; then return; fi
  local made=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in *kestrel-deb-src*) continue ;; esac
    grep -q '^Types:.*\bdeb\b' "$f" || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" | $sudo tee "/etc/apt/sources.list.d/kestrel-deb-src-$(basename "$f")" >/dev/null
    made=1
  done
  if [ $made -eq 0 ] && [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' |
      $sudo tee /etc/apt/sources.list.d/kestrel-deb-src.list >/dev/null
  fi
  say "apt-get update with deb-src entries"
  $sudo apt-get update -qq
}

# The source of package $1 unpacked into $cache/src/$1 (the newest version
# the mirror actually serves: the newest listed may be gone).
fetch_source() {
  local pkg="$1" dir="$cache/src/$1"
  if [ -f "$dir/.unpacked" ]; then return; fi
  rm -rf "$dir" "$cache/dl/$pkg"
  mkdir -p "$cache/src" "$cache/dl/$pkg"
  local versions
  versions=$(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -u -r -V)
  [ -n "$versions" ] || { say "no source package $pkg (deb-src entries missing?)"; exit 1; }
  local got=""
  for v in $versions; do
    if (cd "$cache/dl/$pkg" && apt-get source --download-only -qq "$pkg=$v" >/dev/null 2>&1); then got="$v"; break; fi
    say "$pkg $v cannot be downloaded; trying an older version"
    rm -f "$cache/dl/$pkg"/*
  done
  [ -n "$got" ] || { say "no version of $pkg could be downloaded"; exit 1; }
  local dsc
  dsc=$(ls "$cache/dl/$pkg"/*.dsc | head -1)
  dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  echo "$got" > "$dir/.version"
  touch "$dir/.unpacked"
  say "$pkg $got unpacked"
}

jobs=$(nproc 2>/dev/null || echo 2)
log() { echo "$cache/build-$1.log"; }

build_zlib() {
  have zlib && return
  local src="$cache/src/zlib" b="$cache/build/zlib"
  rm -rf "$b"; cp -a "$src" "$b"
  (cd "$b" && emconfigure ./configure --static --prefix="$prefix" && emmake make -j"$jobs" libz.a && emmake make install) \
    >"$(log zlib)" 2>&1
  touch "$(stamp zlib)"
}

build_libpng() {
  have libpng1.6 && return
  local src="$cache/src/libpng1.6" b="$cache/build/libpng"
  rm -rf "$b"
  emcmake cmake -S "$src" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" -DM_LIBRARY= >"$(log libpng1.6)" 2>&1
  cmake --build "$b" --target install >>"$(log libpng1.6)" 2>&1
  touch "$(stamp libpng1.6)"
}

build_sdl2() {
  have libsdl2 && return
  local src="$cache/src/libsdl2" b="$cache/build/sdl2"
  rm -rf "$b"
  emcmake cmake -S "$src" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF >"$(log libsdl2)" 2>&1
  cmake --build "$b" --target install >>"$(log libsdl2)" 2>&1
  touch "$(stamp libsdl2)"
}

build_openmpt() {
  have libopenmpt && return
  local src="$cache/src/libopenmpt" b="$cache/build/openmpt"
  rm -rf "$b"; mkdir -p "$b"
  # -fexceptions: a file that is not a module must fail to load, not end
  # the program.
  (cd "$b" && emconfigure "$src/configure" --host=wasm32 --prefix="$prefix" --disable-shared --enable-static \
     --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc --without-zlib \
     --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile --without-pulseaudio \
     --without-portaudio --without-portaudiocpp --without-sndfile --without-flac \
     CXXFLAGS="-O2 -fexceptions" CFLAGS=-O2 LDFLAGS=-fexceptions &&
   emmake make -j"$jobs" && emmake make install) >"$(log libopenmpt)" 2>&1
  touch "$(stamp libopenmpt)"
}

ensure_deb_src
for lib in "${missing[@]}"; do fetch_source "$lib"; done

say "building ${missing[*]} into $prefix (about 4 minutes on 2 cores; logs: $cache/build-*.log)"
mkdir -p "$cache/build"
start=$(date +%s)
# Three chains side by side: SDL2's configure is long and mostly waiting.
pids=()
( build_zlib && build_libpng ) & pids+=($!)
build_sdl2 & pids+=($!)
build_openmpt & pids+=($!)
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
for lib in "${libraries[@]}"; do
  if ! have "$lib"; then
    say "building $lib failed; the end of its log:"
    tail -20 "$(log "$lib")" >&2 || true
    failed=1
  fi
done
[ $failed -eq 0 ] || exit 1
say "done in $(( $(date +%s) - start )) s"
echo "$prefix"
