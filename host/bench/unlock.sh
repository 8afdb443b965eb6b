#!/bin/sh
# Unlock, change, list and memory benchmark in the end-to-end host: vaults of 100, 1,000, 5,000 and 10,000
# brand-named tokens made by the application's own code (in Chromium), then RUNS (default 5) fresh starts per size,
# interleaved (every size once per round).
# Each host run starts its own Xvfb. ZEMO_BENCH_SIZES=100,1000 limits the sizes.
#
#   host/bench/unlock.sh [path/to/zemo_e2e_host]     (built by: cmake --build <build> --target zemo_e2e_host)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
HOST=${1:-$HERE/../build/zemo_e2e_host}
if [ ! -x "$HOST" ]; then
  echo "bench: no end-to-end host at $HOST (build the zemo_e2e_host target)" >&2
  exit 1
fi
exec node "$HERE/../tests/e2e/bench_unlock.mjs" "$HOST" "${RUNS:-5}"
