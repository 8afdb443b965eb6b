#!/bin/sh
# Page-bridge benchmark: 10 MB data files written and read back through the real page bridge of the end-to-end host
# (WebKitGTK, under Xvfb), as the storage driver moves them; RUNS (default 7) of each per session, interleaved, in
# SESSIONS (default 2) fresh starts. Prints medians with their spread and the MB/s beside the target.
#
#   host/bench/bridge.sh [path/to/zemo_e2e_host]     (built by: cmake --build <build> --target zemo_e2e_host)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
HOST=${1:-$HERE/../build/zemo_e2e_host}
if [ ! -x "$HOST" ]; then
  echo "bench: no end-to-end host at $HOST (build the zemo_e2e_host target)" >&2
  exit 1
fi
exec node "$HERE/../tests/e2e/bench_bridge.mjs" "$HOST" "${RUNS:-7}" "${SESSIONS:-2}"
