#!/usr/bin/env bash
# Export benchmark of the interface side in the running app (needs Xvfb, WebKitWebDriver, FFmpeg):
# the caption pipeline against the plain paint loop, and a whole export against FFmpeg alone.
#   bash bench/export_web.sh [build folder]      (EXPORT_BENCH_SECONDS sets the clip length, 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$root/web"
npx rolldown src/export/probe/page_probe.ts --file "$out/page.js" --format iife --platform browser >/dev/null
npx rolldown src/export/export_worker.ts --file "$out/worker.js" --format esm --platform browser >/dev/null
npx rolldown src/export/probe/pipeline_bench_worker.ts --file "$out/pipeline.js" --format esm --platform browser >/dev/null
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/bench/export_web.mjs" "$build/lirvane" "$out" 2>/dev/null
