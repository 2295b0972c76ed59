#!/usr/bin/env bash
# Makes data/kestrel.dat and data/kestrel.inv anew from the generator:
# kestrel-art writes the pictures, metrics and text into a scratch folder,
# kestrel-pack builds the archive from them. Run from anywhere after building.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/kestrel-art" "$work"
"$build/kestrel-pack" build --force "$work" "$root/data/kestrel.dat"
cp "$work/kestrel.inv" "$root/data/kestrel.inv"
