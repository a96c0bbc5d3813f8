#!/usr/bin/env bash
# Caption painting benchmark in a WebKitGTK worker (needs Xvfb and WebKitWebDriver).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$root/web" && npx rolldown src/render/probe/paint_bench_worker.ts --file "$out/worker.js" --format esm --platform browser >/dev/null)
dbus-run-session -- xvfb-run -a node "$root/bench/render_paint.mjs" "$out/worker.js"
