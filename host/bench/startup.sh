#!/bin/sh
# Start-up benchmark: time from exec to the page's first command, and the memory (PSS) of the process
# and its WebKit helpers once the page has loaded; for the host on dist/ and for a bare WebKitGTK
# baseline built here. Prints medians of RUNS runs (default 5) and the ratios.
#
#   host/bench/startup.sh [path/to/zemo]
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
HOST=${1:-$HERE/../build/zemo}
RUNS=${RUNS:-5}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$@"
fi

for variable in WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS WEBKIT_DISABLE_COMPOSITING_MODE WEBKIT_DISABLE_DMABUF_RENDERER; do
  if eval "[ -z \"\${$variable+x}\" ]"; then
    export "$variable=1"
    echo "bench: set $variable=1" >&2
  fi
done
export NO_AT_BRIDGE=1 ZEMO_LOG=debug

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cc -O2 -o "$WORK/baseline" "$HERE/baseline.c" $(pkg-config --cflags --libs webkitgtk-6.0 gtk4)

# PSS in KiB of a process and all its descendants.
tree_pss() {
  pids="$1"
  frontier="$1"
  while [ -n "$frontier" ]; do
    next=""
    for p in $frontier; do
      for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do next="$next $c"; done
    done
    pids="$pids $next"
    frontier=$(echo $next)
  done
  total=0
  for p in $pids; do
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

# One run: prints "<ms to first command or load> <PSS KiB> <mark>".
measure() {
  binary="$1"
  export XDG_DATA_HOME="$WORK/data.$$" XDG_CACHE_HOME="$WORK/cache.$$"
  log="$WORK/log"
  : >"$log"
  start=$(date +%s.%N)
  "$binary" 2>"$log" &
  pid=$!
  mark=""
  for _ in $(seq 1 1000); do
    if grep -q '\] command ' "$log"; then mark=command; break; fi
    sleep 0.01
  done
  if [ -z "$mark" ] && grep -q '\] page loaded' "$log"; then mark=load; fi
  line=$(grep -m1 "\] command \|\] page loaded" "$log" | sed 's/^\[debug \([0-9.]*\)\].*/\1/')
  # Memory once the page has loaded and settled.
  for _ in $(seq 1 500); do grep -q '\] page loaded' "$log" && break; sleep 0.01; done
  sleep 1.5
  pss=$(tree_pss "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v s="$start" -v e="${line:-0}" -v p="$pss" -v m="${mark:-none}" 'BEGIN { printf "%.1f %d %s\n", (e - s) * 1000, p, m }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$WORK/host" ; : >"$WORK/base"
for i in $(seq 1 "$RUNS"); do
  measure "$HOST" >>"$WORK/host"
  measure "$WORK/baseline" >>"$WORK/base"
done

host_ms=$(cut -d' ' -f1 "$WORK/host" | median); host_kb=$(cut -d' ' -f2 "$WORK/host" | median)
base_ms=$(cut -d' ' -f1 "$WORK/base" | median); base_kb=$(cut -d' ' -f2 "$WORK/base" | median)
host_mark=$(cut -d' ' -f3 "$WORK/host" | sort | uniq -c | sort -rn | awk 'NR == 1 { print $2 }')
echo "runs: $RUNS (medians)"
echo "host     ($host_mark): ${host_ms} ms to first command, ${host_kb} KiB PSS"
echo "baseline (command): ${base_ms} ms to first command, ${base_kb} KiB PSS"
awk -v a="$host_ms" -v b="$base_ms" -v c="$host_kb" -v d="$base_kb" \
  'BEGIN { printf "ratio: time %.2fx, memory %.2fx (target <= 1.30x)\n", a / b, c / d }'
if [ "$host_mark" != command ]; then
  echo "note: the front end in dist/ sent no command; the host time is to its page load instead"
fi
