#!/usr/bin/env bash
# The service under a long mixed load: 200 clients on 127.0.0.1 for 10
# minutes log in, view pages, open incidents, write log entries, send
# vehicles, report statuses and exchange messages (soak.py). Then the service
# stops, and the database must hold every write it acknowledged (soakcheck.py)
# and pass gfix's full validation; its memory at minute 10 must lie within
# 10 % of minute 2. Not part of the ordinary tests: it takes its time.
#
#   bench/soak.sh [BUILD_DIR]          CLIENTS=200 SOAK_SECONDS=600 by default
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
clients=${CLIENTS:-200}
seconds=${SOAK_SECONDS:-600}
password=${ZIRARIVADA_ADMIN_PASSWORD:-Bench-Kennwort-1}

source "$here/common.sh"
require curl python3 isql-fb gfix
start_service "$build" --demo

database=$work/program/VAZI.fdb
export FIREBIRD=$work/program/firebird FIREBIRD_LOCK=${FIREBIRD_LOCK:-/dev/shm/firebird}
# Status reports in the radio log so far (the demo data has some).
isql() { isql-fb -q -ch UTF8 -user SYSDBA "$database" -i "$1"; }
cat >"$work/history.sql" <<'SQL'
SET HEADING OFF;
SELECT 'S|' || RUFNAME || '|' || COUNT(*) FROM HISTORY WHERE KANAL = 'man.' GROUP BY RUFNAME;
SQL
isql "$work/history.sql" >"$work/before.txt"

status=0
python3 "$here/soak.py" "$zira_port" "$zira_pid" "$clients" "$seconds" "$password" "$work/acked.txt" || status=1

# The service ends as an operator ends it; then the file is checked.
kill "$zira_pid"
for _ in $(seq 600); do kill -0 "$zira_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$zira_pid" 2>/dev/null; then echo "the service did not stop" >&2; exit 1; fi
cat >"$work/rows.sql" <<'SQL'
SET HEADING OFF;
SELECT 'einsatz|' || EINSATZNUMMER || '|' || MELDUNG FROM EINSAETZE WHERE MELDUNG STARTING WITH 'Soak ';
SELECT 'verlauf|' || EINSATZNUMMER || '|' || EINTRAG FROM EINSATZVERLAUF WHERE EINTRAG STARTING WITH 'Soak ';
SELECT 'dispo|' || EINSATZNUMMER || '|' || RUFNAME FROM EM_EINSAETZE;
SELECT 'geschlossen|' || EINSATZNUMMER || '|' FROM EINSAETZE WHERE STATUS = 'Geschlossen' AND MELDUNG STARTING WITH 'Soak ';
SELECT 'nachricht|' || ID || '|' || INHALT FROM LF_NACHRICHTEN WHERE INHALT STARTING WITH 'Soak ';
SQL
isql "$work/rows.sql" >"$work/rows.txt"
isql "$work/history.sql" >"$work/after.txt"
python3 "$here/soakcheck.py" "$work/acked.txt" "$work/rows.txt" "$work/before.txt" "$work/after.txt" || status=1

if gfix -v -full -user SYSDBA "$database" >"$work/gfix.txt" 2>&1 && [[ ! -s $work/gfix.txt ]]; then
  echo "gfix -v -full: no error"
else
  echo "gfix -v -full found errors:"; cat "$work/gfix.txt"; status=1
fi
grep -c "Fehler" "$work/program/zirarivada.log" | sed 's/^/error lines in the log: /' || true
exit "$status"
