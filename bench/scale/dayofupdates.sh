#!/usr/bin/env bash
# A day of status reports on DATABASE while the service works on it: 100 000
# status changes (COUNT) as the status save writes them: the resource's row
# and its radio log line. Resources at an incident report 3 and 4 in turn,
# the others 1 and 2; the assignments take the time of steps 3 and 4 once,
# as the service writes them (one statement for all, where the service
# searches them one resource at a time). The changes commit in batches of
# BATCH (100), each resource once per batch, so a change still leaves one
# old version of the resource's row behind (one commit per change, each a
# forced write, takes about 5 ms here: 8 minutes for the day). Prints the
# header figures of the database (transactions, sweep interval) before and
# after.
#
#   dayofupdates.sh DATABASE FIREBIRD_ROOT          COUNT=100000 BATCH=100 by default
set -euo pipefail

database=$1
export FIREBIRD=$2 FIREBIRD_LOCK=${FIREBIRD_LOCK:-/dev/shm/firebird}
count=${COUNT:-100000}
batch=${BATCH:-100}

isql() { isql-fb -q -b -ch UTF8 -user SYSDBA "$database"; }
# The header page (fbstat is gstat on Debian) and the sweep interval, which
# the header shows only when it differs from the engine's default.
header() {
  echo "$1 (fbstat -h):"
  fbstat -h "$database" | grep -E 'Oldest transaction|Oldest active|Oldest snapshot|Next transaction' |
    sed 's/^[[:space:]]*/  /'
  isql <<<"SET HEADING OFF; SELECT '  Sweep interval', MON\$SWEEP_INTERVAL FROM MON\$DATABASE;" | awk 'NF'
}

header "before"
started=$(date +%s)
isql <<SQL
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE DONE INTEGER = 0; DECLARE BATCH INTEGER = 0; DECLARE ROUND_ INTEGER; DECLARE R VARCHAR(50); DECLARE E INTEGER;
  DECLARE S VARCHAR(2); DECLARE BATCHES INTEGER;
BEGIN
  BATCHES = (SELECT COUNT(*) FROM EINSATZMITTEL) / $batch + 1;
  WHILE (DONE < $count AND BATCH < 100000) DO BEGIN
    ROUND_ = BATCH / BATCHES;
    IN AUTONOMOUS TRANSACTION DO BEGIN
      IF (MOD(BATCH, BATCHES) = 0 AND ROUND_ = 0) THEN
        UPDATE EM_EINSAETZE SET STATUS1 = CURRENT_TIMESTAMP, STATUS1_MANUELL = 1 WHERE AKTIV = 1 AND STATUS1 IS NULL;
      IF (MOD(BATCH, BATCHES) = 0 AND ROUND_ = 1) THEN
        UPDATE EM_EINSAETZE SET STATUS2 = CURRENT_TIMESTAMP, STATUS2_MANUELL = 1 WHERE AKTIV = 1 AND STATUS2 IS NULL;
      FOR SELECT FIRST $batch SKIP (MOD(:BATCH, :BATCHES) * $batch) RUFNAME, EINSATZNUMMER FROM EINSATZMITTEL ORDER BY RUFNAME
        INTO :R, :E DO BEGIN
        IF (DONE < $count) THEN BEGIN
          S = IIF(E IS NULL, IIF(MOD(ROUND_, 2) = 0, '1', '2'), IIF(MOD(ROUND_, 2) = 0, '3', '4'));
          INSERT INTO HISTORY (RUFNAME, MELDUNG, MELDUNG_KURZ, KANAL) VALUES (:R, :S || ' - Status', :S, 'man.');
          UPDATE EINSATZMITTEL SET STATUS = :S, ZEITSTEMPEL = CURRENT_TIMESTAMP WHERE RUFNAME = :R;
        END
        DONE = DONE + 1;
      END
    END
    BATCH = BATCH + 1;
  END
END ^
SET TERM ; ^
COMMIT;
SQL
echo "$count status changes in $(($(date +%s) - started)) s"
header "after"
