#!/usr/bin/env bash
# The incident list (30 open incidents, a dispatcher's session) under load:
# requests per second, 99th percentile, failed requests, and the service's
# memory and threads at 1, 16, 64 and 200 connections; then the time of a
# normal client's page beside 2 000 slow connections against without them.
#
#   bench/load.sh [BUILD_DIR]
#
# Goals: 200 connections serve >= 0.9x the requests per second of 16, with
# no failed request and under 150 MB; the page beside the slow connections
# takes <= 2x its time without them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
duration=${DURATION:-10s}

source "$here/common.sh"
require wrk curl python3
start_service "$build" --demo

cookie=$(curl -s -D - -o /dev/null --data-urlencode action=anmelden --data-urlencode benutzer=disponent \
  --data-urlencode "passwort=${ZIRARIVADA_ADMIN_PASSWORD:-Bench-Kennwort-1}" --data-urlencode funktion=Disponent \
  "$zira_url/service.html" | sed -n 's/^Set-Cookie: \(session=[0-9a-f]*\).*/\1/p')
[[ -n $cookie ]] || { echo "the dispatcher could not log in" >&2; exit 1; }
for i in $(seq 30); do
  curl -s -o /dev/null -b "$cookie" --data-urlencode action=createeinsatz --data-urlencode einsatznummer= \
    --data-urlencode target=einsatz --data-urlencode fieldSTICHWORT=H1 \
    --data-urlencode "fieldSTRASSE=Hauptstraße $i" --data-urlencode "fieldMELDUNG=Last $i" "$zira_url/service.html"
done
list="$zira_url/service.html?showsite=einsaetze_liste"
rows=$(curl -s -b "$cookie" "$list" | grep -o 'data-einsatznummer=' | wc -l)
[[ $rows -ge 30 ]] || { echo "the list shows $rows incidents, not 30" >&2; exit 1; }

status() { awk -v key="$1" '$1 == key":" { print $2 }' "/proc/$zira_pid/status"; }

echo "connections  req/s     p99      failed  RSS MB  threads"
declare -A rate
for connections in 1 16 64 200; do
  out=$(wrk -t$((connections < 2 ? 1 : 2)) -c"$connections" -d"$duration" --latency -H "Cookie: $cookie" "$list")
  rate[$connections]=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
  p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
  failed=$(awk '/Non-2xx/ { n += $NF } /Socket errors/ { gsub(",", ""); n += $4 + $6 + $8 + $10 } END { print n + 0 }' <<<"$out")
  printf '%-12s %-9s %-8s %-7s %-7s %s\n' "$connections" "${rate[$connections]}" "$p99" "$failed" \
    "$(( $(status VmRSS) / 1024 ))" "$(status Threads)"
done
awk -v a="${rate[200]}" -v b="${rate[16]}" 'BEGIN { printf "200 / 16 connections: %.2f (goal >= 0.90)\n", a / b }'

# A normal client's page: the median of 30 requests one after the other.
page_time() {
  for _ in $(seq 30); do curl -s -o /dev/null -w '%{time_total}\n' -b "$cookie" "$list"; done |
    sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}
alone=$(page_time)
python3 "$here/slowclients.py" "$zira_port" 2000 25 >"$work/slow.out" &
slow=$!
sleep 5
beside=$(page_time)
wait "$slow"
cat "$work/slow.out"
awk -v a="$alone" -v b="$beside" \
  'BEGIN { printf "page alone %.1f ms, beside 2000 slow connections %.1f ms: %.2fx (goal <= 2)\n", a * 1000, b * 1000, b / a }'
