#!/usr/bin/env bash
# Every page and save with a busy year's records against the demo database,
# side by side in one run. Three copies of the program run at once: on the
# demo database, on the year's present with its pages as full but without
# its past, and on the whole year (makeyear.sh, both made once and kept); the
# requests (measure.py) go to all three in turns: saving a log entry, a status, a
# message and a patient; the open incidents, an incident with its panels,
# the closed incidents, the message list and the post's patient list. Then
# the rows each request read on the year's database (Firebird's MON$ tables
# for the request, its trace API for the largest statement), a day of
# 100 000 status changes there (dayofupdates.sh) and the pages once more.
#
#   bench/scale/run.sh [BUILD_DIR]        REPEATS=15 rounds by default
#
# A request that takes longer than REQUEST_LIMIT seconds (20) is cancelled
# and shown as over it; it is not asked of that service again.
# CLOSED_QUERY is appended to the closed list's address: a search once the
# list takes one, e.g. CLOSED_QUERY='&suche=Ölspur'. ZIRA_SCALE_CACHE names
# the folder of the year's database (default /tmp).
#
# Goals: each request at most 1.5x its time on the year's present, also
# after the day of updates: a year's past may not slow the same page down;
# no statement of a request reads more than 10 000 rows. The year against
# the demo is shown beside it: what a 300-row list costs against a 1-row one.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
repeats=${REPEATS:-15}
limit=${REQUEST_LIMIT:-20}
closed_query=${CLOSED_QUERY:-}
password=${ZIRARIVADA_ADMIN_PASSWORD:-Bench-Kennwort-1}

present=$("$here/makeyear.sh" "$build" pages)
year=$("$here/makeyear.sh" "$build" year)
source "$here/../common.sh"
require curl python3 isql-fb fbstat fbtracemgr

zira_folder=demo start_service "$build" --demo
demo=("$zira_port" "$zira_home/VAZI.fdb" "$zira_home/firebird")
zira_folder=pages zira_database=$present start_service "$build" --demo
pages=("$zira_port" "$zira_home/VAZI.fdb" "$zira_home/firebird")
zira_folder=year zira_database=$year start_service "$build" --demo
year=("$zira_port" "$zira_home/VAZI.fdb" "$zira_home/firebird" "$zira_pid")
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-/dev/shm/firebird}

python3 "$here/measure.py" "${demo[@]}" "${pages[@]}" "${year[@]}" "$password" "$repeats" "$limit" "$closed_query" \
  "$(printf '%q %q %q' "$here/dayofupdates.sh" "${year[1]}" "${year[2]}")"
