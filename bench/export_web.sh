#!/usr/bin/env bash
# Whole captioned export in the running app (needs Xvfb, WebKitWebDriver, FFmpeg) against plain
# FFmpeg and FFmpeg's ASS burn-in of the same words, for an animated and a still style.
#   bash bench/export_web.sh [build folder]
#   EXPORT_BENCH_SECONDS (60), EXPORT_BENCH_ROUNDS (3), EXPORT_BENCH_SIZE (1920x1080)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$root/web"
npx rolldown src/export/probe/page_probe.ts --file "$out/page.js" --format iife --platform browser >/dev/null
npx rolldown src/export/export_worker.ts --file "$out/worker.js" --format esm --platform browser >/dev/null
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/bench/export_web.mjs" "$build/lirvane" "$out" 2>/dev/null
