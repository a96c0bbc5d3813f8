#!/usr/bin/env bash
# remap_words against a plain copy of the word list; vitest prints the ratio between the two.
set -euo pipefail
cd "$(dirname "$0")/../web"
npx vitest bench --run bench/remap_words.bench.ts
