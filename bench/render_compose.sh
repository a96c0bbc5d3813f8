#!/usr/bin/env bash
# Caption composition benchmark (web engine, run under node).
set -euo pipefail
cd "$(dirname "$0")/../web"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
npx rolldown src/render/bench_compose.ts --file "$out/bench.mjs" --format esm --platform node >/dev/null
node "$out/bench.mjs"
