#!/usr/bin/env bash
# Runs crt_match (the capture's CRT look against the window's shader) in a
# private X server.
set -uo pipefail
work=$(mktemp -d)
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "$0")/xvfb_lib.sh"
start_xvfb 1600x1200 "$work/xvfb.log" || { echo "FAIL: no X server could be started"; exit 1; }
# What it tests leaks nothing; the system's D-Bus library that SDL's video
# starts leaves blocks LeakSanitizer cannot place (some reached only through
# the sanitizer runtime's own allocations), as in the other window tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$1"
