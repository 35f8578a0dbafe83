#!/usr/bin/env bash
# Sets everything up like run.sh and runs every test suite; CTest's summary
# closes the output.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j2 --timeout 600
