#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and the sanitizers in a tree
# of their own (build-fuzz/, the program's libraries instrumented as a whole),
# replays each target's seed corpus, then fuzzes each for a bounded time.
# Exits non-zero on the first target that crashes; the input that did it is
# kept under build/fuzz-artifacts/.
#
#   fuzz/run.sh                          15 seconds a target (what `make test` runs)
#   KESTREL_FUZZ_SECONDS=600 fuzz/run.sh
#   fuzz/run.sh keyscript invitation     only these targets
#
# Targets: pcx (the show's picture decoder), metrics (font metrics and text
# drawing), invitation (the invitation text as the show reads and draws it),
# keyscript (the key script parser), import (a PNG or PCX as `kestrel-pack
# build` takes it in and fits it), check (`kestrel-pack check` on a folder),
# capture_options (kestrel-capture's command line).
#
# Needs clang++ and libFuzzer (Debian: clang, libclang-rt-dev).
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${KESTREL_FUZZ_SECONDS:-15}"
tree="${KESTREL_FUZZ_BUILD:-$root/build-fuzz}"
if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=(pcx metrics invitation keyscript import check capture_options)
fi

for tool in clang clang++ cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz/run.sh: $tool not found (install clang, libclang-rt-dev and cmake)" >&2
    exit 2
  fi
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if ! CC=clang CXX=clang++ cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKESTREL_FUZZ=ON -DKESTREL_TOOLS=ON -DKESTREL_TESTS=OFF -DKESTREL_BENCH=OFF "${launcher[@]}" >"$tree.log" 2>&1 ||
   ! cmake --build "$tree" --target "${targets[@]/%/_fuzz}" >>"$tree.log" 2>&1; then
  tail -n 40 "$tree.log" >&2
  echo "fuzz/run.sh: build failed (whole log: $tree.log)" >&2
  exit 2
fi

# No single allocation of ours needs half a gigabyte (the largest picture
# any tool takes is 16 M pixels): one that asks for more is a header
# believed too far, reported as a finding.
malloc_limit=512

work="$(mktemp -d "${TMPDIR:-/tmp}/kestrel-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Keeps what made a target fail where the developer can find it.
failed() {
  local t="$1" what="$2" kept="$root/build/fuzz-artifacts"
  if compgen -G "$work/artifacts-$t/*" >/dev/null; then
    mkdir -p "$kept"
    cp "$work/artifacts-$t"/* "$kept/"
    echo "fuzz/run.sh: $t failed while $what; the input is kept in $kept" >&2
  else
    echo "fuzz/run.sh: $t failed while $what" >&2
  fi
  exit 1
}

for t in "${targets[@]}"; do
  fuzzer="$tree/fuzz/${t}_fuzz"
  mkdir -p "$work/artifacts-$t" "$work/corpus-$t"
  echo "== $t: replaying $(ls "$here/corpus/$t" | wc -l) seeds"
  "$fuzzer" -malloc_limit_mb="$malloc_limit" -artifact_prefix="$work/artifacts-$t/$t-" "$here/corpus/$t"/* \
      >"$work/$t-replay.log" 2>&1 ||
    { tail -n 40 "$work/$t-replay.log" >&2; failed "$t" "replaying the seeds"; }
  echo "== $t: fuzzing for $seconds s"
  # New inputs go to a scratch corpus: the seeds in the repository stay as they are.
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -malloc_limit_mb="$malloc_limit" -print_final_stats=1 \
      -artifact_prefix="$work/artifacts-$t/$t-" "$work/corpus-$t" "$here/corpus/$t" >"$work/$t-fuzz.log" 2>&1 ||
    { tail -n 60 "$work/$t-fuzz.log" >&2; failed "$t" "fuzzing"; }
  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$work/$t-fuzz.log" || true
done
echo "fuzz/run.sh: no crashes"
