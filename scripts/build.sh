#!/usr/bin/env bash
# Builds the front end into dist/ and the host (which embeds dist/) into host/build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
host_build=${ZEMO_HOST_BUILD:-host/build}

# ZEMO_WITH_KIT=1 (the test command) adds the interface-kit page that the browser tests use.
(cd frontend && npx vite build --logLevel warn)
cmake -S host -B "$host_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$host_build" -j "$jobs"
