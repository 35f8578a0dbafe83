#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine (as root) and runs the
# service from build/program: http://127.0.0.1:8080/
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/build.sh"
exec "$root/build/program/zirarivada" --demo "$@"
