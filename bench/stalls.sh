#!/usr/bin/env bash
# A normal client's page beside clients that would stall the service, against
# the page alone: 40 new incidents at once waiting for a geocoder that
# accepts and never answers (stalls.py geocoder), then 9 x 512 connections
# that never send a byte (stalls.py silent).
#
#   bench/stalls.sh [BUILD_DIR]
#
# Goal: beside either, the page stays under 1 s.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)

source "$here/common.sh"
require curl python3
geocoder_port=$(free_port)
zira_ini=$(printf '[Koordinaten]\nURL=http://127.0.0.1:%s/search?q=%%STRASSE%%\n' "$geocoder_port")
start_service "$build" --demo

cookie=$(curl -s -D - -o /dev/null --data-urlencode action=anmelden --data-urlencode benutzer=disponent \
  --data-urlencode "passwort=${ZIRARIVADA_ADMIN_PASSWORD:-Bench-Kennwort-1}" --data-urlencode funktion=Disponent \
  "$zira_url/service.html" | sed -n 's/^Set-Cookie: \(session=[0-9a-f]*\).*/\1/p')
[[ -n $cookie ]] || { echo "the dispatcher could not log in" >&2; exit 1; }

report() {
  awk '/^page alone/ { a = $3; b = $(NF - 1); printf "%s: %.0fx (goal: under 1000 ms)\n", $0, b / a; next } { print }'
}
python3 "$here/stalls.py" geocoder "$zira_port" "$cookie" "$geocoder_port" | report
python3 "$here/stalls.py" silent "$zira_port" | report
