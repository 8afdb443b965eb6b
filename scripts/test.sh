#!/usr/bin/env bash
# Installs, builds and runs every test: front-end units, browser tests, host units and end-to-end under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
host_build=${ZEMO_HOST_BUILD:-host/build}

bash scripts/install-deps.sh
# The test build adds the kit page and lets the sync tests point the page at their own server's random port.
ZEMO_WITH_KIT=1 VITE_SYNC_TEST_HOOKS=1 bash scripts/build.sh
export ZEMO_SYNC_DIST="$PWD/dist"

echo "== front end: lint and types"
(cd frontend && npx eslint --max-warnings 0 . && npx prettier --check . >/dev/null && npx svelte-check --tsconfig ./tsconfig.json --threshold error --output machine | tail -1)

echo "== front end: unit tests"
(cd frontend && npx vitest run)

echo "== front end: browser tests (Chromium)"
(cd frontend && npm run --silent test:browser)

echo "== host: unit and end-to-end tests"
ctest --test-dir "$host_build" --output-on-failure -j "$jobs"
