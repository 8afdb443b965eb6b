#!/bin/sh
# Runs host/.clang-tidy over every source file under host/src with the build's compile commands; any
# finding fails the test (the configuration makes warnings errors).
set -u
BUILD="$1"
SRC="$(cd "$(dirname "$0")/../src" && pwd)"
JOBS="${ZEMO_TIDY_JOBS:-$(nproc 2>/dev/null || echo 2)}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if run-clang-tidy -p "$BUILD" -j "$JOBS" -quiet "^$SRC/" >"$log" 2>&1; then
  echo "clang-tidy: no findings in $SRC"
  exit 0
fi
grep -E "(warning|error):" "$log" | sort -u
echo "clang-tidy: findings above"
exit 1
