#!/usr/bin/env bash
# Runs the window benchmarks under a virtual display.
build=${1:-build}
export GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX
dbus-run-session -- xvfb-run -a "$build/bench/host-bin/bench_channel_host" 2>/dev/null
