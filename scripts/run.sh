#!/usr/bin/env bash
# Installs, builds and starts ZEMO. Arguments go to the application (for example: -d /path/to/data).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec host/build/zemo "$@"
