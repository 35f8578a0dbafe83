#!/usr/bin/env bash
# Static file throughput of zirarivada next to nginx serving the same html/
# folder, both on 127.0.0.1, measured one after the other with the same wrk load.
#
#   bench/staticfiles.sh [BUILD_DIR] [PATH]
#
# BUILD_DIR is the CMake build folder holding program/ (default: build),
# PATH the file below html/ to fetch (default: /css/style.css). Prints the
# requests per second of each and the ratio zirarivada/nginx (goal: >= 0.9).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
target=${2:-/css/style.css}
duration=${DURATION:-10s}

source "$here/common.sh"
require nginx wrk curl python3

requests_per_second() {
  wrk -t2 -c64 -d"$duration" "$1" | awk '/^Requests\/sec:/ { print $2 }'
}

start_service "$build"

nginx_port=$(free_port)
sed -e "s|@WORK@|$work|g" -e "s|@ROOT@|$work/program/html|g" -e "s|@PORT@|$nginx_port|g" \
  "$here/nginx-static.conf.in" >"$work/nginx.conf"
nginx -c "$work/nginx.conf" -p "$work" 2>"$work/nginx.out" &
pids+=($!)

nginx_url="http://127.0.0.1:$nginx_port$target"
await "$nginx_url" || { cat "$work/nginx.out" >&2; exit 1; }
cmp <(curl -s "$zira_url$target") <(curl -s "$nginx_url") || { echo "the two servers answer differently" >&2; exit 1; }

zira=$(requests_per_second "$zira_url$target")
nginx=$(requests_per_second "$nginx_url")
echo "file:        $target ($(stat -c %s "$work/program/html$target") bytes)"
echo "zirarivada:  $zira req/s"
echo "nginx:       $nginx req/s"
awk -v z="$zira" -v n="$nginx" 'BEGIN { printf "ratio:       %.2f (goal >= 0.90)\n", z / n }'
