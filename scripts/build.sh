#!/usr/bin/env bash
# Installs what the project needs and builds it; leaves the ready program
# folder in build/program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
if [[ -f "$root/package.json" ]]; then
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)"
