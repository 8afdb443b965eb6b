#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test ZEMO; skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libwebkitgtk-6.0-dev libgtk-4-dev libsodium-dev libarchive-dev libbrotli-dev
  nlohmann-json3-dev libcli11-dev libcurl4-openssl-dev libgtest-dev
  xvfb xauth xdotool x11-utils openbox chromium brotli minisign imagemagick clang-tidy
  python3 openssl
  zbar-tools librsvg2-bin
  desktop-file-utils pkexec
)
NODE_MIN_MAJOR=20
NODE_MIN_MINOR=19

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_version=$(node --version | sed 's/^v//')
major=${node_version%%.*}
minor=$(echo "$node_version" | cut -d. -f2)
if [ "$major" -lt "$NODE_MIN_MAJOR" ] || { [ "$major" -eq "$NODE_MIN_MAJOR" ] && [ "$minor" -lt "$NODE_MIN_MINOR" ]; }; then
  echo "install-deps: Node.js $node_version is too old; the front-end build needs $NODE_MIN_MAJOR.$NODE_MIN_MINOR or later" >&2
  exit 1
fi

# The lock file pins every front-end package; scripts stay disabled (.npmrc).
if [ ! -d frontend/node_modules ] || [ frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]; then
  (cd frontend && npm ci --no-audit --no-fund)
fi
