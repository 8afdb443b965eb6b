#!/bin/sh
# Runs the test host under Xvfb: the fixture page checks the bridge from inside; this script checks the
# reported result and the exit statuses (window close, Quit, failing context builder).
set -u
HOST="$1"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Containers often lack what WebKit's sandbox and GPU paths need; set only what the caller left unset.
for variable in WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS WEBKIT_DISABLE_COMPOSITING_MODE WEBKIT_DISABLE_DMABUF_RENDERER; do
  if eval "[ -z \"\${$variable+x}\" ]"; then
    export "$variable=1"
    echo "host test: set $variable=1"
  fi
done
# The application-data folder lies below a hidden folder, as ~/.local/share does.
export XDG_DATA_HOME="$WORK/.local/share" XDG_CONFIG_HOME="$WORK/.config" XDG_CACHE_HOME="$WORK/.cache"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11

failures=0
run() { # mode expected-status
  ZEMO_TEST_MODE="$1" timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' "$HOST" >"$WORK/out" 2>"$WORK/err"
  status=$?
  if [ "$status" -ne "$2" ]; then
    echo "FAIL [$1]: exit status $status, expected $2"; cat "$WORK/err"; failures=$((failures + 1)); return
  fi
  if ! grep -q '^ZEMO-TEST-RESULT {"failures":\[\],"ok":true}' "$WORK/out"; then
    echo "FAIL [$1]: page checks"; cat "$WORK/out"; failures=$((failures + 1)); return
  fi
  if ! grep -q 'invoke key does not match' "$WORK/err"; then
    echo "FAIL [$1]: no key-mismatch diagnostic"; cat "$WORK/err"; failures=$((failures + 1)); return
  fi
  echo "ok [$1]: status $status, page checks passed"
}

run close 0
run quit 0

ZEMO_TEST_FAIL_CONTEXT=1 timeout 60 xvfb-run -a "$HOST" >"$WORK/out" 2>"$WORK/err"
status=$?
if [ "$status" -ne 101 ] || ! grep -q 'building the application context failed' "$WORK/err"; then
  echo "FAIL [context]: status $status"; cat "$WORK/err"; failures=$((failures + 1))
else
  echo "ok [context]: status 101"
fi

[ "$failures" -eq 0 ]
