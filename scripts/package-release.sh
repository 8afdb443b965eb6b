#!/usr/bin/env bash
# Makes a signed release of the Linux bundle: the folder `cmake --install` makes in lib/zemo, as a gzip-compressed tar
# (its top folder ZEMO-<version>), the package's minisign signature, and the release manifest offering it.
#
#   bash scripts/package-release.sh --key <minisign secret key> --url-base <https://host/path> [--out <folder>]
#        [--build <host build folder> | --bundle <bundle folder>] [--notes <text>]
#
# --build (default host/build) installs that build into a fresh bundle; --bundle packages a bundle folder as
# it is. --url-base is where the package will be served (the manifest's `url`). The key is never stored
# here: minisign asks for its password unless the key has none. Writes into --out (default dist-release/):
# ZEMO-<version>-linux-<arch>.tar.gz, its .minisig, and latest.json.
set -euo pipefail
cd "$(dirname "$0")/.."

key=""
url_base=""
out="dist-release"
build="host/build"
bundle=""
notes=""
while [ $# -gt 0 ]; do
  case "$1" in
    --key) key="$2"; shift 2 ;;
    --url-base) url_base="${2%/}"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --bundle) bundle="$2"; shift 2 ;;
    --notes) notes="$2"; shift 2 ;;
    *) echo "package-release: unknown argument $1" >&2; exit 2 ;;
  esac
done
fail() { echo "package-release: $*" >&2; exit 1; }
[ -n "$key" ] && [ -f "$key" ] || fail "--key must name a minisign secret key file"
case "$url_base" in
  https://?*) ;;
  *) fail "--url-base must be an https:// address (the updater downloads nothing else)" ;;
esac
command -v minisign >/dev/null || fail "minisign is not installed"

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
if [ -n "$bundle" ]; then
  [ -d "$bundle" ] || fail "no bundle folder $bundle"
  mkdir -p "$staging/bundle"
  cp -a "$bundle/." "$staging/bundle/"
else
  # The install makes the bundle in lib/zemo of the prefix; the desktop entry and icons beside it stay out.
  cmake --install "$build" --prefix "$staging/prefix" --strip >/dev/null
  mv "$staging/prefix/lib/zemo" "$staging/bundle"
fi

# The description names the version and the executable; the updater checks both before it installs.
read -r version executable < <(python3 - "$staging/bundle/bundle.json" <<'PY'
import json, sys
description = json.load(open(sys.argv[1]))
print(description["version"], description["executable"])
PY
) || fail "the bundle has no readable bundle.json"
[ -x "$staging/bundle/$executable" ] || fail "the bundle has no executable $executable"

arch=$(uname -m)
top="ZEMO-$version"
mv "$staging/bundle" "$staging/$top"
mkdir -p "$out"
package="$out/ZEMO-$version-linux-$arch.tar.gz"
tar --owner=0 --group=0 --numeric-owner -C "$staging" -czf "$package" "$top"
minisign -S -s "$key" -m "$package" -x "$package.minisig" -t "ZEMO $version linux-$arch" >/dev/null

python3 - "$package" "$version" "$arch" "$url_base" "$notes" "$out/latest.json" <<'PY'
import base64, datetime, json, os, sys
package, version, arch, url_base, notes, manifest = sys.argv[1:7]
signature = base64.b64encode(open(package + ".minisig", "rb").read()).decode()
entry = {"url": f"{url_base}/{os.path.basename(package)}", "signature": signature}
release = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    # The bundle type's key only: a build of another bundle type must not take this package.
    "platforms": {f"linux-{arch}-folder": entry},
}
with open(manifest, "w") as out:
    json.dump(release, out, indent=2)
    out.write("\n")
PY
echo "package-release: $package, $package.minisig and $out/latest.json (version $version)"
