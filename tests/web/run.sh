#!/usr/bin/env bash
# The browser build's tests: the whole show as WebAssembly on the virtual host
# under node, held to the native trace; then the page, served on 127.0.0.1,
# in headless Chromium.
#   tests/web/run.sh BUILD_WEB_FOLDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?usage: run.sh BUILD_WEB_FOLDER}
site=$build/site
for f in "$site/index.html" "$site/kestrel.js" "$site/kestrel.wasm" "$build/replay_web.js" "$build/show_frames.js"; do
  [ -f "$f" ] || { echo "no $f: make web first"; exit 2; }
done
[ -f "$here/node_modules/puppeteer-core/package.json" ] || { echo "no puppeteer-core: scripts/install-deps.sh web"; exit 2; }
# Emscripten's output and node's own fetch do not agree.
node_run() { node --no-experimental-fetch "$@"; }

work=$(mktemp -d)
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

status=0
echo "== the whole show as WebAssembly against tests/replay/expected.trace"
node_run "$build/replay_web.js" "$root/data" "$root/tests/replay/expected.trace" || status=1

echo "== the page in headless Chromium"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/index.html')" 2>/dev/null && break
  sleep 0.1
done
(cd "$here" && timeout 600 node page_test.mjs "http://127.0.0.1:$port/" "$build/show_frames.js" "$root/data" "$work") || status=1
exit $status
