#!/usr/bin/env bash
# Static file throughput of zirarivada next to nginx serving the same html/
# folder, both on 127.0.0.1, with the same wrk load: three rounds, each
# measuring one right after the other, so that a change in what else runs on
# the machine meets both; the median of the rounds' ratios counts.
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
duration=${DURATION:-5s}

source "$here/common.sh"
require nginx wrk curl python3

# CPU time (user + system, in clock ticks) of the processes given.
cpu_ticks() {
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}

# Runs wrk on URL; prints its requests per second and the CPU ticks per
# 10 000 requests that the processes PIDS... spent on them.
measure() {
  local url=$1 before out requests rate
  shift
  before=$(cpu_ticks "$@")
  out=$(wrk -t2 -c64 -d"$duration" "$url")
  requests=$(awk '$2 == "requests" && $3 == "in" { print $1 }' <<<"$out")
  rate=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
  echo "$rate $(( ($(cpu_ticks "$@") - before) * 100000 / requests ))"
}

start_service "$build"

nginx_port=$(free_port)
sed -e "s|@WORK@|$work|g" -e "s|@ROOT@|$work/program/html|g" -e "s|@PORT@|$nginx_port|g" \
  "$here/nginx-static.conf.in" >"$work/nginx.conf"
nginx -c "$work/nginx.conf" -p "$work" 2>"$work/nginx.out" &
nginx_master=$!
pids+=("$nginx_master")

nginx_url="http://127.0.0.1:$nginx_port$target"
await "$nginx_url" || { cat "$work/nginx.out" >&2; exit 1; }
cmp <(curl -s "$zira_url$target") <(curl -s "$nginx_url") || { echo "the two servers answer differently" >&2; exit 1; }

echo "file:        $target ($(stat -c %s "$work/program/html$target") bytes)"
nginx_pids=("$nginx_master" $(pgrep -P "$nginx_master"))
ratios=() cpu_ratios=()
for round in 1 2 3; do
  read -r zira zira_cpu < <(measure "$zira_url$target" "$zira_pid")
  read -r nginx nginx_cpu < <(measure "$nginx_url" "${nginx_pids[@]}")
  ratios+=("$(awk -v z="$zira" -v n="$nginx" 'BEGIN { printf "%.2f", z / n }')")
  cpu_ratios+=("$(awk -v z="$zira_cpu" -v n="$nginx_cpu" 'BEGIN { printf "%.2f", n / z }')")
  echo "round $round:     zirarivada $zira req/s ($zira_cpu CPU ticks per 100 000), nginx $nginx req/s ($nginx_cpu)"
done
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
echo "ratio:       $(median "${ratios[@]}") req/s (median of the rounds; goal >= 0.90)"
echo "CPU ratio:   $(median "${cpu_ratios[@]}") (nginx's CPU per request / zirarivada's; the same goal, steadier beside other work)"
