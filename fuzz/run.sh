#!/usr/bin/env bash
# Builds the resources fuzz targets with libFuzzer and the sanitizers (clang
# only, straight from the sources), replays the seed corpus, then fuzzes each
# target for a bounded time. Exits non-zero on the first target that crashes;
# the input that did it is kept under build/fuzz-artifacts/.
#
#   fuzz/run.sh                 20 seconds a target
#   KESTREL_FUZZ_SECONDS=300 fuzz/run.sh
#
# Needs clang++ and libFuzzer (Debian: clang, libclang-rt-dev).
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${KESTREL_FUZZ_SECONDS:-20}"
cxx="${CXX_FUZZ:-clang++}"
targets=(pcx metrics)

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz/run.sh: $cxx not found (install clang and libclang-rt-dev)" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kestrel-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -Wall -Wextra
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/src")
sources=("$root/src/resources/pcx.cpp" "$root/src/resources/font.cpp" "$here/console_stub.cpp")

pids=()
for t in "${targets[@]}"; do
  "$cxx" "${flags[@]}" "$here/${t}_fuzz.cpp" "${sources[@]}" -o "$work/${t}_fuzz" &
  pids+=($!)
done
built=1
for pid in "${pids[@]}"; do
  wait "$pid" || built=0
done
if [ "$built" = 0 ]; then
  echo "fuzz/run.sh: build failed" >&2
  exit 2
fi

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
  mkdir -p "$work/artifacts-$t" "$work/corpus-$t"
  echo "== $t: replaying $(ls "$here/corpus/$t" | wc -l) seeds"
  "$work/${t}_fuzz" -artifact_prefix="$work/artifacts-$t/$t-" "$here/corpus/$t"/* >"$work/$t-replay.log" 2>&1 ||
    { tail -n 40 "$work/$t-replay.log" >&2; failed "$t" "replaying the seeds"; }
  echo "== $t: fuzzing for $seconds s"
  # New inputs go to a scratch corpus: the seeds in the repository stay as they are.
  "$work/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts-$t/$t-" "$work/corpus-$t" "$here/corpus/$t" >"$work/$t-fuzz.log" 2>&1 ||
    { tail -n 60 "$work/$t-fuzz.log" >&2; failed "$t" "fuzzing"; }
  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$work/$t-fuzz.log" || true
done
echo "fuzz/run.sh: no crashes"
