#!/usr/bin/env bash
# The page against its goals, next to the native program: bytes downloaded,
# the first picture, the pace in the invitation and the unpaced machine (see
# web_bench.mjs). Serves a copy of build-web/site (a rebuild meanwhile cannot
# change what is measured) on a free local port and starts an X server for the
# native program; everything runs at the same niceness (NICE, default 10), the
# browser and the native program alike.
#   bench/web_bench.sh [LOADS]    LOADS: page loads for the first picture, default 3
# SITE names another built site to measure (default build-web/site).
set -uo pipefail
if [ -z "${WEB_BENCH_NICED:-}" ]; then
  export WEB_BENCH_NICED=1
  exec nice -n "${NICE:-10}" bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")/.." && pwd)
site=${SITE:-$here/build-web/site}
kestrel=$here/build/kestrel
for file in index.html kestrel.js kestrel.wasm kestrel.data; do
  [ -f "$site/$file" ] || { echo "no $site/$file (make web first)"; exit 2; }
done
[ -x "$kestrel" ] || { echo "no program at $kestrel (make build first)"; exit 2; }
[ -d "$here/tests/web/node_modules/puppeteer-core" ] || { echo "no puppeteer-core in tests/web (npm ci there)"; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cp -r "$site" "$work/site"
# Port 0: the server takes a free port and says which.
python3 -u -m http.server --bind 127.0.0.1 0 --directory "$work/site" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/server.out" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "FAIL: the web server did not start"; cat "$work/server.err"; exit 1; }

source "$here/tests/window/xvfb_lib.sh"
start_xvfb 1920x1200 "$work/xvfb.log" || { echo "FAIL: no X server could be started"; exit 1; }

# The browser's profile and its temporary files go with the rest.
TMPDIR=$work node "$here/bench/web_bench.mjs" --url "http://127.0.0.1:$port/" --site "$work/site" \
  --kestrel "$kestrel" --data "$here/data" --loads "${1:-3}"
