#!/usr/bin/env bash
# The reference ONNX engine that the speech-enhancement runtime's tests compare against.
# --ignore-scripts: the package's install script would try to download GPU libraries.
set -euo pipefail
cd "$(dirname "$0")/../../tests/dfnet/reference"
stamp=node_modules/.setup-stamp
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund --ignore-scripts
  touch "$stamp"
fi
