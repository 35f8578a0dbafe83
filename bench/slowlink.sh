#!/usr/bin/env bash
# The service over a command post's mobile link (1 Mbit/s each way, 100 ms
# latency), seen by Chromium with its cache on: the bytes of a new browser's
# first page, and a navigation between two pages with a warm cache against
# that page's HTML alone (slowlink.js).
#
#   bench/slowlink.sh [BUILD_DIR]      (REPEATS: repetitions, default 3)
#
# BUILD_DIR is the CMake build folder holding program/ (default: build).
# Prints the figures with their goals: the navigation at most 1.2 times the
# HTML alone, the first page at most 300 KB.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)

source "$here/common.sh"
require node curl python3 /usr/bin/chromium
[[ -d $here/../node_modules/playwright-core ]] || { echo "playwright-core is missing: npm ci" >&2; exit 1; }

# The demo accounts have the administrator's initial password.
export ZIRARIVADA_ADMIN_PASSWORD=${ZIRARIVADA_ADMIN_PASSWORD:-Bench-Kennwort-1}
start_service "$build" --demo
ZIRA_PASSWORD=$ZIRARIVADA_ADMIN_PASSWORD TMPDIR=$work node "$here/slowlink.js" "$zira_url" "${REPEATS:-3}"
