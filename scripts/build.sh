#!/usr/bin/env bash
# Builds the front end into dist/ and the host (which embeds dist/) into host/build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

(cd frontend && npx vite build --logLevel warn)
cmake -S host -B host/build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build host/build -j "$jobs"
