#!/usr/bin/env bash
# The plan of every statement the service runs, on the demo database, with
# and without the program's own indexes (ZIRA_IX_...): bench/plans.py says
# where the statements come from. The output for the demo database is kept
# as bench/plans.txt:
#   bench/plans.sh [BUILD_DIR] > bench/plans.txt
# With DATABASE (e.g. one of a year's records), the plans are those on a copy
# of it, which the program's start brings up to date first:
#   bench/plans.sh BUILD_DIR DATABASE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
given=${2:-}
source "$here/common.sh"
require curl python3 isql-fb

# The program makes its demo database (or updates the copy) on its start,
# which adds its indexes.
if [[ -n $given ]]; then
  cp "$given" "$work/given.fdb"
  zira_ini=$(printf '[Database]\nDatabase=%s\n' "$work/given.fdb")
  start_service "$build"
  after=$work/given.fdb
else
  start_service "$build" --demo
  after=$work/program/VAZI.fdb
fi
kill "$zira_pid"
wait "$zira_pid" 2>/dev/null || true
before=$work/before.fdb
cp "$after" "$before"
isql-fb -q -user SYSDBA "$before" >/dev/null <<'SQL'
SET TERM ^;
EXECUTE BLOCK AS
DECLARE name VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$INDEX_NAME STARTING WITH 'ZIRA_IX_' INTO :name DO
    EXECUTE STATEMENT 'DROP INDEX ' || name;
END^
SET TERM ;^
COMMIT;
SQL
python3 "$here/plans.py" "$here/.." "$after" "$before"
