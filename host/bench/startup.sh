#!/bin/sh
# Start-up benchmark: time from exec to the password prompt drawn, with a fresh data folder every run, and the
# private memory of the process and its WebKit helpers once the page has settled; for the end-to-end host (the real
# front end) and, run by run, for a bare WebKitGTK window built here. Prints medians of RUNS runs (default 5).
#
#   host/bench/startup.sh [path/to/zemo_e2e_host]     (built by: cmake --build <build> --target zemo_e2e_host)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
HOST=${1:-$HERE/../build/zemo_e2e_host}
if [ ! -x "$HOST" ]; then
  echo "bench: no end-to-end host at $HOST (build the zemo_e2e_host target)" >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$@"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cc -O2 -o "$WORK/baseline" "$HERE/baseline.c" $(pkg-config --cflags --libs webkitgtk-6.0 gtk4)
node "$HERE/../tests/e2e/bench_startup.mjs" "$HOST" "$WORK/baseline" "${RUNS:-5}"
