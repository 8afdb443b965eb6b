#!/bin/sh
# Unlock benchmark: the real front end in the end-to-end host, a vault of COUNT tokens (default 100) made through
# the page, then RUNS (default 3) fresh starts timing the unlock from submitting the password to the list drawn,
# with the PBKDF2 derivations it spent. Each host run starts its own Xvfb.
#
#   host/bench/unlock.sh [path/to/zemo_e2e_host]     (built by: cmake --build <build> --target zemo_e2e_host)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
HOST=${1:-$HERE/../build/zemo_e2e_host}
if [ ! -x "$HOST" ]; then
  echo "bench: no end-to-end host at $HOST (build the zemo_e2e_host target)" >&2
  exit 1
fi
exec node "$HERE/../tests/e2e/bench_unlock.mjs" "$HOST" "${COUNT:-100}" "${RUNS:-3}"
