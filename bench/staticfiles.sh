#!/usr/bin/env bash
# Static file throughput of zirarivada next to nginx serving the same html/
# folder, both on 127.0.0.1, measured one after the other with the same wrk load.
#
#   bench/staticfiles.sh [BUILD_DIR] [PATH]
#
# BUILD_DIR is the CMake build folder holding program/ (default: build),
# PATH the file below html/ to fetch (default: /css/style.css). Prints the
# requests per second of each and the ratio zirarivada/nginx (goal: >= 0.8).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
target=${2:-/css/style.css}
duration=${DURATION:-10s}

for tool in nginx wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[[ -x $build/program/zirarivada ]] || { echo "$build/program/zirarivada is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/zira-staticbench-XXXXXX)
pids=()
# Asks each server to stop, and insists after five seconds.
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Polls until the URL answers 200, for at most 3 minutes (a new database is
# created and brought up to date first).
await() {
  for _ in $(seq 360); do
    [[ $(curl -s -o /dev/null -w '%{http_code}' "$1") == 200 ]] && return 0
    sleep 0.5
  done
  echo "$1 does not answer" >&2
  return 1
}

requests_per_second() {
  wrk -t2 -c64 -d"$duration" "$1" | awk '/^Requests\/sec:/ { print $2 }'
}

cp -r "$build/program" "$work/program"
chmod -R a+rX "$work" # nginx workers may run as an unprivileged user
zira_port=$(free_port)
printf '[HTTP-Server]\nPort=%s\nSSL=0\n' "$zira_port" >"$work/program/zirarivada.ini"
"$work/program/zirarivada" --headless --home "$work/program" >"$work/zirarivada.out" 2>&1 &
pids+=($!)

nginx_port=$(free_port)
sed -e "s|@WORK@|$work|g" -e "s|@ROOT@|$work/program/html|g" -e "s|@PORT@|$nginx_port|g" \
  "$here/nginx-static.conf.in" >"$work/nginx.conf"
nginx -c "$work/nginx.conf" -p "$work" 2>"$work/nginx.out" &
pids+=($!)

zira_url="http://127.0.0.1:$zira_port$target"
nginx_url="http://127.0.0.1:$nginx_port$target"
await "$zira_url" || { cat "$work/zirarivada.out" >&2; exit 1; }
await "$nginx_url" || { cat "$work/nginx.out" >&2; exit 1; }
cmp <(curl -s "$zira_url") <(curl -s "$nginx_url") || { echo "the two servers answer differently" >&2; exit 1; }

zira=$(requests_per_second "$zira_url")
nginx=$(requests_per_second "$nginx_url")
echo "file:        $target ($(stat -c %s "$work/program/html$target") bytes)"
echo "zirarivada:  $zira req/s"
echo "nginx:       $nginx req/s"
awk -v z="$zira" -v n="$nginx" 'BEGIN { printf "ratio:       %.2f (goal >= 0.80)\n", z / n }'
