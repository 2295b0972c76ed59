#!/usr/bin/env bash
# The capture's cost against the ffmpeg command line encoding the very same
# raw frames and samples with the same settings, in one run, so the ratio
# carries its own reference. Runs are interleaved (capture, ffmpeg, capture,
# ...) so that other load on the machine falls on both alike; medians are quoted.
#
#   bench/capture_bench.sh [BUILD_DIR]      RUNS=3 SECONDS_=12 WHOLE=1
#
# WHOLE=1 also times whole-show captures (default and --lossless --size
# 640x480) and gives their speed as a multiple of real time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
tool="$build/kestrel-capture"
runs="${RUNS:-3}"
until="${SECONDS_:-12}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$root/data"

# The default script, then a key in the logos: straight to the invitation's
# 640x480 warp, the heaviest part to encode.
invitation_keys="0.5:Space,1:Down,1.1:Left,1.2:Enter,2:Space"

seconds_of() { /usr/bin/time -f %e -o "$tmp/time" "$@" >/dev/null 2>&1; cat "$tmp/time"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
duration_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

# NAME EXT "capture options" "ffmpeg video options" "ffmpeg audio options" RAW_PIX_FMT SIZE
compare() {
  local name="$1" ext="$2" opts="$3" vopts="$4" aopts="$5" pixfmt="$6" size="$7"
  rm -rf "$tmp/raw"
  # shellcheck disable=SC2086
  "$tool" -q $opts --raw "$tmp/raw" "$tmp/dump.$ext" >/dev/null
  local capture=() reference=()
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086
    capture+=("$(seconds_of "$tool" -q --force $opts "$tmp/out.$ext")")
    # shellcheck disable=SC2086
    reference+=("$(seconds_of ffmpeg -nostdin -loglevel error -y -threads 2 \
      -f rawvideo -pix_fmt "$pixfmt" -s "$size" -framerate 70 -i "$tmp/raw/video.bgr0" \
      -f s16le -ar 48000 -ac 2 -i "$tmp/raw/audio.s16" \
      $vopts $aopts -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$tmp/ref.$ext")")
  done
  local video c r
  video="$(duration_of "$tmp/out.$ext")"
  c="$(median "${capture[@]}")"
  r="$(median "${reference[@]}")"
  awk -v n="$name" -v v="$video" -v c="$c" -v r="$r" 'BEGIN {
    printf "%-34s %6.1f s of video  capture %6.2f s (%5.1fx real time)  ffmpeg %6.2f s  ratio %.2f\n",
      n, v, c, v / c, r, c / r }'
  rm -rf "$tmp/raw" "$tmp"/*.mp4 "$tmp"/*.mkv
}

x264="-c:v libx264 -preset ultrafast -crf 20 -profile:v high -g 140 -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709"
aac="-c:a aac -b:a 192k -movflags +faststart"
ffv1="-c:v ffv1 -level 3 -slices 4 -slicecrc 1 -coder rice -g 1"
flac="-c:a flac"

echo "kestrel-capture against ffmpeg on the same raw frames (median of $runs, $(nproc) cores)"
compare "default, logos" mp4 "--until $until" "$x264" "$aac" yuv420p 1440x1080
compare "default, invitation" mp4 "--until $until --keys $invitation_keys" "$x264" "$aac" yuv420p 1440x1080
compare "--lossless 640x480, logos" mkv "--until $until --lossless --size 640x480" "$ffv1" "$flac" bgr0 640x480
compare "--lossless 640x480, invitation" mkv "--until $until --lossless --size 640x480 --keys $invitation_keys" \
  "$ffv1" "$flac" bgr0 640x480

if [ "${WHOLE:-0}" = 1 ]; then
  for opts in "" "--lossless --size 640x480"; do
    ext=mp4; [ -n "$opts" ] && ext=mkv
    # shellcheck disable=SC2086
    t="$(seconds_of "$tool" -q $opts "$tmp/whole.$ext")"
    v="$(duration_of "$tmp/whole.$ext")"
    awk -v n="whole show ${opts:-default}" -v v="$v" -v t="$t" \
      'BEGIN { printf "%-34s %6.1f s of video  capture %6.2f s (%5.1fx real time)\n", n, v, t, v / t }'
    rm -f "$tmp/whole.$ext"
  done
fi
