#!/bin/sh
# The install step makes a bundle the updater recognises, and the packaging script turns it into a package,
# a signature that minisign verifies and a manifest offering it. `package_release_test.sh <host build>`
set -eu
BUILD="$1"
ROOT="$(cd "$(dirname "$0")/../../.." && pwd)"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

minisign -G -W -p "$WORK/key.pub" -s "$WORK/key.sec" >/dev/null
bash "$ROOT/scripts/package-release.sh" --build "$BUILD" --key "$WORK/key.sec" \
  --url-base https://updates.example/releases --out "$WORK/out" --notes 'Test <release>'
package=$(ls "$WORK"/out/ZEMO-*-linux-*.tar.gz)
minisign -V -q -p "$WORK/key.pub" -m "$package"

top=$(tar -tzf "$package" | head -1 | cut -d/ -f1)
listing=$(tar -tzf "$package" | sort | tr '\n' ' ')
[ "$listing" = "$top/ $top/bundle.json $top/zemo $top/zemo-update-installer " ] || { echo "FAIL: package holds $listing"; exit 1; }
mkdir "$WORK/unpacked"
tar -xzf "$package" -C "$WORK/unpacked"
[ -x "$WORK/unpacked/$top/zemo" ] || { echo "FAIL: no executable zemo"; exit 1; }

python3 - "$WORK/unpacked/$top/bundle.json" "$WORK/out/latest.json" "$package" <<'PY'
import base64, json, os, platform, sys
description = json.load(open(sys.argv[1]))
manifest = json.load(open(sys.argv[2]))
package = sys.argv[3]
assert description == {"identifier": "com.zemohq.quorix.linux", "version": "2.1.1", "executable": "zemo"}, description
assert manifest["version"] == description["version"], manifest
assert manifest["notes"] == "Test <release>", manifest
key = f"linux-{platform.machine()}-folder"
assert list(manifest["platforms"]) == [key], manifest["platforms"]
entry = manifest["platforms"][key]
assert entry["url"] == "https://updates.example/releases/" + os.path.basename(package), entry
assert base64.b64decode(entry["signature"]) == open(package + ".minisig", "rb").read()
PY

# Refusals: no key, a plain-http address.
if bash "$ROOT/scripts/package-release.sh" --build "$BUILD" --key "$WORK/none" --url-base https://x.example 2>/dev/null; then
  echo "FAIL: packaged without a key"; exit 1
fi
if bash "$ROOT/scripts/package-release.sh" --build "$BUILD" --key "$WORK/key.sec" --url-base http://x.example 2>/dev/null; then
  echo "FAIL: packaged for a plain-http address"; exit 1
fi
echo "package release ok"
