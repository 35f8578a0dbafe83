#!/usr/bin/env bash
# Static file throughput of zirarivada next to nginx serving a copy of the
# same html/ folder, both on 127.0.0.1, with the same wrk load. Three kinds
# of request, like against like:
#   plain        no compression asked for
#   gzip         Accept-Encoding: gzip; nginx sends the .gz that lies beside
#                the file in its copy (gzip -9, gzip_static), so that both
#                send bytes compressed beforehand
#   conditional  If-None-Match with the ETag each server sent: 304 answers
# Each kind runs three rounds, each measuring one server right after the
# other, so that a change in what else runs on the machine meets both; the
# median of the rounds' ratios counts.
#
#   bench/staticfiles.sh [BUILD_DIR] [PATH]
#
# BUILD_DIR is the CMake build folder holding program/ (default: build),
# PATH the file below html/ to fetch (default: /css/style.css). Prints the
# requests per second of each and, per kind, the rate zirarivada/nginx (goal
# >= 1.0) and the CPU time per request zirarivada/nginx (goal <= 1.2). A
# service that does not compress or sends no ETag is reported as such.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
target=${2:-/css/style.css}
duration=${DURATION:-5s}

source "$here/common.sh"
require nginx wrk curl python3 gzip

# CPU time (user + system, in clock ticks) of the processes given.
cpu_ticks() {
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}

# Runs wrk on URL with the request header HEADER (none if empty); prints its
# requests per second and the CPU ticks per 100 000 requests that the
# processes PIDS... spent on them.
measure() {
  local url=$1 header=$2 before out requests rate
  shift 2
  before=$(cpu_ticks "$@")
  out=$(wrk -t2 -c64 -d"$duration" ${header:+-H "$header"} "$url")
  requests=$(awk '$2 == "requests" && $3 == "in" { print $1 }' <<<"$out")
  rate=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
  echo "$rate $(( ($(cpu_ticks "$@") - before) * 100000 / requests ))"
}

# The value of the answer header NAME to a GET of URL with the request header
# HEADER; empty if the answer has none.
answer_header() {
  curl -s -o /dev/null -D - ${3:+-H "$3"} "$1" |
    awk -v name="$(tr 'A-Z' 'a-z' <<<"$2"):" 'tolower($1) == name { sub(/\r$/, ""); sub(/^[^:]*: */, ""); print; exit }'
}

# The HTTP status of a GET of URL with the request header HEADER.
answer_status() {
  curl -s -o /dev/null -w '%{http_code}' ${2:+-H "$2"} "$1"
}

median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# Three rounds of one kind of request: TITLE, then the request header for
# zirarivada and for nginx.
compare() {
  local title=$1 zira_header=$2 nginx_header=$3 round zira zira_cpu nginx nginx_cpu
  local rates=() cpus=()
  echo "$title"
  for round in 1 2 3; do
    read -r zira zira_cpu < <(measure "$zira_url$target" "$zira_header" "$zira_pid")
    read -r nginx nginx_cpu < <(measure "$nginx_url" "$nginx_header" "${nginx_pids[@]}")
    rates+=("$(ratio "$zira" "$nginx")")
    cpus+=("$(ratio "$zira_cpu" "$nginx_cpu")")
    echo "  round $round:   zirarivada $zira req/s ($zira_cpu CPU ticks per 100 000), nginx $nginx req/s ($nginx_cpu)"
  done
  echo "  rate:      $(median "${rates[@]}") zirarivada/nginx req/s (median of the rounds; goal >= 1.00)"
  echo "  CPU:       $(median "${cpus[@]}") zirarivada/nginx CPU per request (goal <= 1.20)"
}

start_service "$build"

# nginx's own copy of the folder, with the file compressed beside it.
cp -r "$work/program/html" "$work/nginx-html"
gzip -9 -k -f "$work/nginx-html$target"
chmod -R a+rX "$work/nginx-html"
nginx_port=$(free_port)
sed -e "s|@WORK@|$work|g" -e "s|@ROOT@|$work/nginx-html|g" -e "s|@PORT@|$nginx_port|g" \
  "$here/nginx-static.conf.in" >"$work/nginx.conf"
nginx -c "$work/nginx.conf" -p "$work" 2>"$work/nginx.out" &
nginx_master=$!
pids+=("$nginx_master")

nginx_url="http://127.0.0.1:$nginx_port$target"
await "$nginx_url" || { cat "$work/nginx.out" >&2; exit 1; }
cmp <(curl -s "$zira_url$target") <(curl -s "$nginx_url") || { echo "the two servers answer differently" >&2; exit 1; }
nginx_pids=("$nginx_master" $(pgrep -P "$nginx_master"))

echo "file:        $target ($(stat -c %s "$work/program/html$target") bytes, $(stat -c %s "$work/nginx-html$target.gz") gzip -9)"
compare "plain:" "" ""

gzip_header='Accept-Encoding: gzip'
[[ $(answer_header "$nginx_url" Content-Encoding "$gzip_header") == gzip ]] ||
  { echo "nginx does not send the .gz (gzip_static)" >&2; exit 1; }
if [[ $(answer_header "$zira_url$target" Content-Encoding "$gzip_header") == gzip ]]; then
  cmp <(curl -s -H "$gzip_header" "$zira_url$target" | gzip -dc) "$work/program/html$target" ||
    { echo "zirarivada's gzip answer is not the file" >&2; exit 1; }
  compare "gzip:" "$gzip_header" "$gzip_header"
else
  compare "gzip (zirarivada: no compression, sends the file as it is):" "$gzip_header" "$gzip_header"
fi

zira_etag=$(answer_header "$zira_url$target" ETag)
nginx_etag=$(answer_header "$nginx_url" ETag)
[[ $(answer_status "$nginx_url" "If-None-Match: $nginx_etag") == 304 ]] ||
  { echo "nginx does not answer its ETag with 304" >&2; exit 1; }
if [[ -z $zira_etag ]]; then
  echo "conditional: zirarivada sends no ETag; round left out"
elif [[ $(answer_status "$zira_url$target" "If-None-Match: $zira_etag") != 304 ]]; then
  echo "conditional: zirarivada does not answer its own ETag with 304; round left out"
else
  compare "conditional (304):" "If-None-Match: $zira_etag" "If-None-Match: $nginx_etag"
fi
