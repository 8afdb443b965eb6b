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

# The web process dies under the page: the host logs why and loads the page again, whose checks then pass
# a second time before it closes the window.
ZEMO_TEST_MODE=crash timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' "$HOST" >"$WORK/out" 2>"$WORK/err"
status=$?
if [ "$status" -eq 0 ] && [ "$(grep -c '^ZEMO-TEST-RESULT {"failures":\[\],"ok":true}' "$WORK/out")" -ge 2 ] &&
  grep -q "web process ended (the host ended it); loading the page again" "$WORK/err"; then
  echo "ok [crash]: the page came back after its web process ended"
else
  echo "FAIL [crash]: status $status"; cat "$WORK/out" "$WORK/err"; failures=$((failures + 1))
fi

# Restart: the first instance answers, exits 0 and starts a new one with the same arguments, which
# runs the checks again and closes. Both write to the same output; wait for the second report.
cat >"$WORK/restart.sh" <<RESTART
#!/bin/sh
"$HOST" -d "$WORK/restart-data" >"$WORK/out" 2>"$WORK/err"
echo "\$?" >"$WORK/first-status"
for _ in \$(seq 1 300); do
  [ "\$(grep -c '^ZEMO-TEST-RESULT {"failures":\[\],"ok":true}' "$WORK/out")" -ge 2 ] && break
  sleep 0.1
done
sleep 0.5
RESTART
chmod +x "$WORK/restart.sh"
ZEMO_TEST_MODE=restart timeout 90 xvfb-run -a -s '-screen 0 1280x1024x24' "$WORK/restart.sh"
if [ "$(cat "$WORK/first-status")" = 0 ] && [ "$(grep -c '^ZEMO-TEST-RESULT {"failures":\[\],"ok":true}' "$WORK/out")" -ge 2 ] &&
  [ "$(grep -c "^ZEMO-TEST-RESULT {\"dataDir\":\"$WORK/restart-data\"}" "$WORK/out")" -ge 2 ]; then
  echo "ok [restart]: status 0, the new instance ran with the same arguments"
else
  echo "FAIL [restart]: status $(cat "$WORK/first-status")"; cat "$WORK/out" "$WORK/err"; failures=$((failures + 1))
fi

ZEMO_TEST_FAIL_CONTEXT=1 timeout 60 xvfb-run -a "$HOST" >"$WORK/out" 2>"$WORK/err"
status=$?
if [ "$status" -ne 101 ] || ! grep -q 'building the application context failed' "$WORK/err"; then
  echo "FAIL [context]: status $status"; cat "$WORK/err"; failures=$((failures + 1))
else
  echo "ok [context]: status 101"
fi

[ "$failures" -eq 0 ]
