#!/usr/bin/env bash
# Start-up benchmark under a virtual display (needs Xvfb and WebKitWebDriver).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX
dbus-run-session -- xvfb-run -a node "$root/bench/startup.mjs" "$build/lirvane" "$root/web/dist/index.html" 2>/dev/null
