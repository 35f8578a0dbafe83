#!/usr/bin/env bash
# Makes the database of one busy year from the demo database and prints its
# path: 50 000 incidents (300 of them open, the demo's among them), about 1 000 000
# log entries, 100 000 patients, 200 000 situation messages with about
# 400 000 recipient rows, 5 000 resources, with their assignments, sections,
# feedback and patient histories. The rows are made inside Firebird by
# EXECUTE BLOCK loops (isql on the file, no service running), committed in
# batches; takes a few minutes once. The file is kept in
# ${ZIRA_SCALE_CACHE:-/tmp} under a name made from the hash of this script
# and the schema scripts, so a later run reuses it.
#
# With "pages" it makes the same year's present without its past: the same
# 5 000 resources and 300 open incidents with all that hangs off them, and of
# the past enough for the lists' first pages also when searched (1 000
# closed incidents, a seventh of them with an oil spill; 100 messages of the
# standing situation), no patients and no closed situations or posts. Its
# pages are as large as the year's, so the two tell apart what the past
# costs from what a fuller page costs.
#
#   bench/scale/makeyear.sh [BUILD_DIR] [year|pages]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
kind=${2:-year}
cache=${ZIRA_SCALE_CACHE:-/tmp}
key=$(cat "$0" "$root"/admin/sql/*.sql | sha256sum | cut -c1-16)
year=$cache/zira-$kind-$key.fdb
# Incidents I = first … 49 999 (number I + 1), messages M and patients J
# from … below their end: the whole year, or its last pages.
case $kind in
  year) first=1 messages=(0 200000) patients=(0 100000) ;;
  pages) first=48701 messages=(49900 50000) patients=(0 0) ;;
  *) echo "makeyear.sh: year or pages, not $kind" >&2; exit 2 ;;
esac
if [[ -s $year ]]; then
  echo "$year"
  exit 0
fi

source "$here/../common.sh"
require curl python3 isql-fb

# The demo database, made by the program itself and left when it stops.
zira_folder=demo start_service "$build" --demo >&2
stop_service "$zira_pid" >&2
database=$work/$kind.fdb
cp "$zira_home/VAZI.fdb" "$database"
export FIREBIRD=$zira_home/firebird FIREBIRD_LOCK=${FIREBIRD_LOCK:-/dev/shm/firebird}
isql() { isql-fb -q -ch UTF8 -user SYSDBA "$database" "$@"; }

# Numbering triggers count their table on every insert; the loops number
# the rows themselves, so every trigger of the filled tables rests meanwhile,
# except the program's own (ZIRA_...), which keeps the incidents' search words.
tables="'EINSAETZE','EINSATZVERLAUF','EINSATZMITTEL','EM_EINSAETZE','EINSATZABSCHNITTE','RUECKMELDUNGEN',\
'PATIENTEN','PATIENTENVERLAUF','UHS','LF_LAGEN','LF_NACHRICHTEN','LF_NACHRICHTEN_EMPF'"
triggers=$(isql <<<"SET HEADING OFF; SELECT TRIM(RDB\$TRIGGER_NAME) FROM RDB\$TRIGGERS WHERE RDB\$SYSTEM_FLAG = 0 AND COALESCE(RDB\$TRIGGER_INACTIVE, 0) = 0 AND RDB\$RELATION_NAME IN ($tables) AND RDB\$TRIGGER_NAME NOT STARTING WITH 'ZIRA_';" | awk 'NF')
settriggers() { for t in $triggers; do echo "ALTER TRIGGER $t $1;"; done | isql; }
settriggers INACTIVE

# A call sign of resource :N (0 … 4999): 20 towns, 250 vehicles each.
callsign="DECODE(MOD(:N, 4), 0, 'Florian', 1, 'Florian', 2, 'Rotkreuz', 'Johannes') || ' ' || DECODE(MOD(:N / 250, 20), 0, 'Musterstadt', 1, 'Nordheim', 2, 'Südhausen', 3, 'Westerfeld', 4, 'Osterbach', 5, 'Bergdorf', 6, 'Talheim', 7, 'Lindenau', 8, 'Eichenried', 9, 'Buchholz', 10, 'Kirchberg', 11, 'Steinbach', 12, 'Waldau', 13, 'Wiesenthal', 14, 'Rosental', 15, 'Brunnhof', 16, 'Hagendorf', 17, 'Mühlbach', 18, 'Sonnenberg', 'Altenburg') || ' ' || (10 + MOD(:N / 50, 5)) || '/' || (10 + MOD(:N, 50)) || '-' || (1 + MOD(:N / 4, 3))"
# Incident :I (1 … 49 999 made here) opened at this time: evenly over the year.
opened="DATEADD(CAST(:I AS BIGINT) * 630 - 31536000 SECOND TO CURRENT_TIMESTAMP)"
open_from=49701 # the newest 299 stay open, beside the demo's one

block() { printf 'SET TERM ^ ;\nEXECUTE BLOCK AS %s ^\nSET TERM ; ^\nCOMMIT;\n' "$1"; }

make_sql() {
  # Resources; the last 600 work at the open incidents.
  block "DECLARE N INTEGER = 0; BEGIN WHILE (N < 5000) DO BEGIN
    INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, ZEITSTEMPEL, FMSKENNUNG, TYP, WACHE, STANDORT, TKI, MANUELL)
    VALUES ($callsign, DECODE(MOD(:N, 20), 0, '1', 1, '6', '2'), DATEADD(-MOD(:N, 600) MINUTE TO CURRENT_TIMESTAMP),
      '6648' || LPAD(:N, 4, '0'), DECODE(MOD(:N, 8), 0, 'HLF 20', 1, 'LF 10', 2, 'RTW', 3, 'KTW', 4, 'DLK 23/12', 5, 'TLF 3000', 6, 'MTW', 'ELW 1'),
      'Wache ' || (1 + MOD(:N / 250, 20)), 'Wache ' || (1 + MOD(:N / 250, 20)), 1, 1);
    N = N + 1; END END"

  # Incidents, their assigned resources and a feedback for every second one;
  # the numbers go on from I = first.
  echo "SET GENERATOR GEN_EINSAETZE_ID TO $first; COMMIT;"
  block "DECLARE I INTEGER = $first; DECLARE K INTEGER; DECLARE N INTEGER; DECLARE OPEN_ SMALLINT; DECLARE T TIMESTAMP; BEGIN
    WHILE (I < 50000) DO BEGIN
      T = $opened; OPEN_ = IIF(I >= $open_from, 1, 0);
      INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, EROEFF, EROEFF_BENUTZER, MELDUNGSEINGANG, ENDE, ENDE_BENUTZER, EINSATZART, STICHWORT,
        STICHWORT_KLARTEXT, MELDUNG, MELDENDER, ORT, ORTSTEIL, STRASSE, HAUSNUMMER, OBJEKTNAME, KOORDX, KOORDY)
      VALUES (GEN_ID(GEN_EINSAETZE_ID, 1), IIF(:OPEN_ = 1, DECODE(MOD(:I, 3), 0, 'offen', 1, 'Alarmiert', 'Beendet'), 'Geschlossen'),
        :T, DECODE(MOD(:I, 3), 0, 'disponent', 1, 'einsatzleiter', 'admin'), :T, IIF(:OPEN_ = 1, NULL, DATEADD(45 + MOD(:I, 200) MINUTE TO :T)),
        IIF(:OPEN_ = 1, NULL, 'disponent'),
        DECODE(MOD(:I, 5), 0, 'F', 1, 'H', 2, 'RD', 3, 'RD', 'H'), DECODE(MOD(:I, 5), 0, 'F1', 1, 'H1', 2, 'RD1', 3, 'RD2', 'H Wasser'),
        DECODE(MOD(:I, 5), 0, 'Kleinbrand', 1, 'Kleine technische Hilfe', 2, 'Notfall ohne Notarzt', 3, 'Notfall mit Notarzt', 'Wasser im Gebäude / Unwetter'),
        DECODE(MOD(:I, 7), 0, 'Rauchentwicklung aus Mülltonne', 1, 'Ölspur auf der Fahrbahn, etwa 200 m', 2, 'Person gestürzt, ansprechbar',
          3, 'Atemnot, ältere Dame', 4, 'Baum auf Straße nach Sturm', 5, 'Wasser im Keller, etwa 10 cm', 'Brandmeldeanlage ausgelöst') || ' (' || :I || ')',
        DECODE(MOD(:I, 4), 0, 'Anrufer Müller', 1, 'Polizei', 2, 'Hausmeister', 'Passantin'),
        'Musterstadt', DECODE(MOD(:I, 4), 0, 'Mitte', 1, 'Nordheim', 2, 'Südviertel', 'Weststadt'),
        DECODE(MOD(:I, 6), 0, 'Hauptstraße', 1, 'Bahnhofstraße', 2, 'Lindenallee', 3, 'Am Anger', 4, 'Klinikweg', 'Florianstraße'),
        1 + MOD(:I, 98), IIF(MOD(:I, 9) = 0, 'Gymnasium am Park', NULL), 9.68 + MOD(:I, 100) / 5000.0, 50.55 + MOD(:I, 97) / 5000.0);
      K = 0;
      WHILE (K < 1 + MOD(:I, 4)) DO BEGIN
        IF (OPEN_ = 1) THEN N = 4400 + 2 * (I - $open_from) + K; ELSE N = MOD(:I * 37 + :K * 1013, 4400);
        IF (OPEN_ = 0 OR K < 2) THEN
          INSERT INTO EM_EINSAETZE (ID, RUFNAME, EINSATZNUMMER, AKTIV, ADD_TIMESTAMP, STATUS1, STATUS1_MANUELL, STATUS2,
            STATUS2_MANUELL, STATUS5, STATUS5_MANUELL, STATUS6, STATUS6_MANUELL)
          VALUES (GEN_ID(GEN_EM_EINSAETZE_ID, 1), $callsign, GEN_ID(GEN_EINSAETZE_ID, 0), :OPEN_, :T, DATEADD(2 MINUTE TO :T), 1,
            DATEADD(9 MINUTE TO :T), 1, IIF(:OPEN_ = 1, NULL, DATEADD(40 MINUTE TO :T)), 1, IIF(:OPEN_ = 1, NULL, DATEADD(55 MINUTE TO :T)), 1);
        IF (OPEN_ = 1 AND K < 2) THEN
          UPDATE EINSATZMITTEL SET STATUS = IIF(:K = 0, '4', '3'), EINSATZ = GEN_ID(GEN_EINSAETZE_ID, 0),
            EINSATZNUMMER = GEN_ID(GEN_EINSAETZE_ID, 0), AUFTRAG = 'Erkundung und Absicherung' WHERE RUFNAME = $callsign;
        K = K + 1;
      END
      IF (MOD(:I, 2) = 0) THEN
        INSERT INTO RUECKMELDUNGEN (ID, EINSATZNUMMER, ADD_USER, ADD_TIMESTAMP, MELDENDER, MELDEWEG, MELDUNG)
        VALUES (GEN_ID(GEN_RUECKMELDUNGEN_ID, 1), GEN_ID(GEN_EINSAETZE_ID, 0), 'disponent', DATEADD(15 MINUTE TO :T), 'Einsatzleiter vor Ort', 'Funk',
          DECODE(MOD(:I, 3), 0, 'Lage unter Kontrolle', 1, 'Keine weiteren Kräfte erforderlich', 'Einsatzstelle an Polizei übergeben'));
      IF (MOD(:I, 10) = 0) THEN BEGIN
        INSERT INTO EINSATZABSCHNITTE (ID, EINSATZNUMMER, BEZEICHNUNG, NUMMER, EAL, KANAL)
        VALUES (GEN_ID(GEN_EINSATZABSCHNITTE_ID, 1), GEN_ID(GEN_EINSAETZE_ID, 0), 'Brandbekämpfung', 1, 'Zugführer Weber', 'Kanal 401');
        INSERT INTO EINSATZABSCHNITTE (ID, EINSATZNUMMER, BEZEICHNUNG, NUMMER, EAL, KANAL)
        VALUES (GEN_ID(GEN_EINSATZABSCHNITTE_ID, 1), GEN_ID(GEN_EINSAETZE_ID, 0), 'Wasserversorgung', 2, 'Gruppenführerin Klein', 'Kanal 402');
      END
      I = I + 1;
    END END"

  # Log entries of incident :I + 1 (the demo's incident, number 1, keeps
  # its own), numbered per incident: 6 to 30 for most, 1 006 to 1 030 for
  # every 500th (a large one); about 1 000 000 in all.
  local from
  for from in $(seq "$first" 5000 49999); do
    block "DECLARE I INTEGER = $from; DECLARE K INTEGER; DECLARE N INTEGER; DECLARE T TIMESTAMP; BEGIN
      WHILE (I < $((from + 5000)) AND I < 50000) DO BEGIN
        N = 6 + MOD(:I * 7919, 25) + IIF(MOD(:I, 500) = 0, 1000, 0); K = 1; T = $opened;
        WHILE (K <= N) DO BEGIN
          INSERT INTO EINSATZVERLAUF (ID, EINSATZNUMMER, VERLAUFID, ADD_USER, ADD_TIMESTAMP, TYP, VON, AN, EINTRAG)
          VALUES (GEN_ID(GEN_EINSATZVERLAUF_ID, 1), :I + 1, :K, DECODE(MOD(:K, 3), 0, 'disponent', 1, 'einsatzleiter', 'fernmelder'),
            DATEADD(:K * 2 MINUTE TO :T), DECODE(MOD(:K, 5), 0, 'Dokumentation', 1, 'Funkspruch', 2, 'Lagemeldung', 3, 'Auftrag', 'Anforderung'),
            'Einsatzleitung', 'Leitstelle',
            DECODE(MOD(:K + :I, 8), 0, 'Eingetroffen, erkunden die Lage', 1, 'Ein Trupp unter Atemschutz zur Menschenrettung vor',
              2, 'Wasserversorgung aufgebaut, zwei B-Leitungen', 3, 'Patient an den Rettungsdienst übergeben',
              4, 'Straße in beiden Richtungen gesperrt', 5, 'Nachforderung: ein weiterer RTW', 6, 'Lage unverändert, Maßnahmen laufen',
              'Einsatzstelle an den Eigentümer übergeben') || ' (' || :K || ')');
          K = K + 1;
        END
        I = I + 1;
      END END"
  done

  # Situations of the year (closed), besides the demo's two.
  [[ $kind == year ]] && block "DECLARE S INTEGER = 0; BEGIN WHILE (S < 38) DO BEGIN
    INSERT INTO LF_LAGEN (ID, NAME, ORT, BESCHREIBUNG, AKTIV, ALLFUNKTIONS, DAUERLAGE, ADD_USER, ADD_TIME)
    VALUES (GEN_ID(GEN_LF_LAGEN_ID, 1), DECODE(MOD(:S, 4), 0, 'Unwetter', 1, 'Großbrand', 2, 'Stadtfest', 'Hochwasser') || ' ' || (:S + 1),
      'Musterstadt', 'Lage des Jahres Nummer ' || (:S + 1), 0, 1, 0, 'einsatzleiter', DATEADD(:S * 9 - 360 DAY TO CURRENT_TIMESTAMP));
    S = S + 1; END END"

  # Messages: 50 000 in the standing situation (1), 10 000 in the flood (2),
  # 140 000 spread over the year's situations; 1 to 3 recipients each, done.
  for from in $(seq "${messages[0]}" 20000 $((messages[1] - 1))); do
    block "DECLARE M INTEGER = $from; DECLARE L INTEGER; DECLARE NR INTEGER; DECLARE ID_ INTEGER; DECLARE T TIMESTAMP; BEGIN
      WHILE (M < $((from + 20000)) AND M < ${messages[1]}) DO BEGIN
        IF (M < 50000) THEN BEGIN L = 1; NR = M + 4; END
        ELSE IF (M < 60000) THEN BEGIN L = 2; NR = M - 49999; END
        ELSE BEGIN L = 3 + MOD(M, 38); NR = (M - 60000) / 38 + 1; END
        T = DATEADD(CAST(M AS BIGINT) * 157 - 31536000 SECOND TO CURRENT_TIMESTAMP);
        ID_ = GEN_ID(GEN_LF_NACHRICHTEN_ID, 1);
        INSERT INTO LF_NACHRICHTEN (ID, LAGE, NUMMER, ADD_USER, ADD_FUNKTION, ADD_TIME, VON, AN, ART, BETREFF, INHALT, ALLGEMEIN, VORRANG)
        VALUES (:ID_, :L, :NR, DECODE(MOD(:M, 3), 0, 'fernmelder', 1, 'disponent', 'einsatzleiter'),
          DECODE(MOD(:M, 3), 0, 'Fernmelder', 1, 'Disponent', 'Einsatzleitung'), :T, 'Abschnitt ' || (1 + MOD(:M, 5)), 'Einsatzleitung',
          DECODE(MOD(:M, 3), 0, 'Funk', 1, 'Telefon', 'E-Mail'),
          DECODE(MOD(:M, 4), 0, 'Lagemeldung', 1, 'Anforderung', 2, 'Auftrag', 'Rückmeldung') || ' ' || :NR,
          DECODE(MOD(:M, 5), 0, 'Pegel Nordbach 1,60 m, fallend', 1, 'Bereitstellungsraum besetzt, 4 Fahrzeuge', 2, 'Verpflegung für 30 Kräfte angefordert',
            3, 'Straßensperrung Lindenallee aufgehoben', 'Ablösung der Einsatzkräfte um 18 Uhr'), 0, IIF(MOD(:M, 50) = 0, 'B', NULL));
        INSERT INTO LF_NACHRICHTEN_EMPF (ID, LAGE, NACHRICHT, TYP, EMPFAENGER, STATUS, GELESEN_TIME, GELESEN_USER, ERLEDIGT_TIME, ERLEDIGT_USER)
        SELECT GEN_ID(GEN_LF_NACHRICHTEN_EMPF_ID, 1), :L, :ID_, IIF(R.K = 0, 'E', 'I'),
          DECODE(MOD(:M + R.K, 4), 0, 'Einsatzleitung', 1, 'Disponent', 2, 'Abschnittsleitung Nord', 'Fernmelder'),
          'Erledigt', DATEADD(5 MINUTE TO :T), 'einsatzleiter', DATEADD(20 MINUTE TO :T), 'einsatzleiter'
        FROM (SELECT 0 AS K FROM RDB\$DATABASE UNION ALL SELECT 1 FROM RDB\$DATABASE UNION ALL SELECT 2 FROM RDB\$DATABASE) R
        WHERE R.K <= MOD(:M, 3);
        M = M + 1;
      END END"
  done

  # First-aid posts of the year, then patients: 60 000 at the posts (all
  # discharged, 2 000 of them at the demo's post), 40 000 at incidents; each
  # patient of a post with two history lines.
  [[ $kind == year ]] && block "DECLARE P INTEGER = 0; BEGIN WHILE (P < 29) DO BEGIN
    INSERT INTO UHS (ID, BEZEICHNUNG, LOGIN, BEGINN, ENDE, ORT, OBJEKTNAME)
    VALUES (GEN_ID(GEN_UHS_ID, 1), 'UHS ' || DECODE(MOD(:P, 3), 0, 'Kirmes', 1, 'Marathon', 'Konzert') || ' ' || (:P + 1), 'uhs' || (:P + 1),
      DATEADD(:P * 12 - 360 DAY TO CURRENT_TIMESTAMP), DATEADD(:P * 12 - 358 DAY TO CURRENT_TIMESTAMP), 'Musterstadt', 'Festplatz');
    P = P + 1; END END"
  for from in $(seq "${patients[0]}" 25000 $((patients[1] - 1))); do
    block "DECLARE J INTEGER = $from; DECLARE ID_ INTEGER; DECLARE T TIMESTAMP; DECLARE POST VARCHAR(100); BEGIN
      WHILE (J < $((from + 25000)) AND J < ${patients[1]}) DO BEGIN
        T = DATEADD(CAST(J AS BIGINT) * 315 - 31536000 SECOND TO CURRENT_TIMESTAMP);
        ID_ = GEN_ID(GEN_PATIENTEN_ID, 1);
        POST = IIF(MOD(J, 30) = 0, 'UHS Stadtfest', 'UHS ' || DECODE(MOD(MOD(J, 30) - 1, 3), 0, 'Kirmes', 1, 'Marathon', 'Konzert') || ' ' || MOD(J, 30));
        IF (J < 60000) THEN BEGIN
          INSERT INTO PATIENTEN (ID, UHS_PATNUMMER, NAME, VORNAME, GEBDATUM, GESCHLECHT, VERLETZUNG, UHS_PAT, UHS_NAME, UHS_LAGE, UHS_PRIO,
            UHS_EINGANG, UHS_AUSGANG, UHS_VERBLEIB, ADD_TIMESTAMP)
          VALUES (:ID_, GEN_ID(GEN_UHS_PATNUMMER, 1), DECODE(MOD(:J, 8), 0, 'Müller', 1, 'Schmidt', 2, 'Schneider', 3, 'Fischer', 4, 'Weber', 5, 'Meyer', 6, 'Wagner', 'Becker'),
            DECODE(MOD(:J, 7), 0, 'Anna', 1, 'Jonas', 2, 'Lena', 3, 'Lukas', 4, 'Marie', 5, 'Paul', 'Sophie'),
            LPAD(1 + MOD(:J, 28), 2, '0') || '.' || LPAD(1 + MOD(:J, 12), 2, '0') || '.' || (1940 + MOD(:J, 70)), IIF(MOD(:J, 2) = 0, 'weiblich', 'männlich'),
            DECODE(MOD(:J, 5), 0, 'Schnittwunde', 1, 'Kreislaufbeschwerden', 2, 'Insektenstich', 3, 'Umknicktrauma', 'Alkoholintoxikation'),
            1, :POST, 1, DECODE(MOD(:J, 4), 0, 'II', 1, 'IV', 'III'), :T, DATEADD(40 MINUTE TO :T),
            DECODE(MOD(:J, 3), 0, 'nach Hause', 1, 'Übergabe an RM', 'Krankenhaus'), :T);
          INSERT INTO PATIENTENVERLAUF (ID, PATID, ADD_TIME, ADD_USER, EINTRAG)
          VALUES (GEN_ID(GEN_PATIENTENVERLAUF_ID, 1), :ID_, :T, 'uhs', 'Patient mit der Kategorie „III“ erfasst.');
          INSERT INTO PATIENTENVERLAUF (ID, PATID, ADD_TIME, ADD_USER, EINTRAG)
          VALUES (GEN_ID(GEN_PATIENTENVERLAUF_ID, 1), :ID_, DATEADD(40 MINUTE TO :T), 'uhs', 'Patient entlassen.');
        END ELSE
          INSERT INTO PATIENTEN (ID, UHS_PATNUMMER, EINSATZNUMMER, NAME, VORNAME, GESCHLECHT, VERLETZUNG, SICHTUNGSKATEGORIE, UHS_PAT, ADD_TIMESTAMP)
          VALUES (:ID_, GEN_ID(GEN_UHS_PATNUMMER, 1), 2 + MOD(:J * 7, 49700), DECODE(MOD(:J, 6), 0, 'Krause', 1, 'Hoffmann', 2, 'Koch', 3, 'Richter', 4, 'Wolf', 'Klein'),
            DECODE(MOD(:J, 5), 0, 'Emma', 1, 'Felix', 2, 'Mia', 3, 'Leon', 'Hannah'), IIF(MOD(:J, 2) = 0, 'weiblich', 'männlich'),
            DECODE(MOD(:J, 4), 0, 'Prellung', 1, 'Rauchgasintoxikation', 2, 'Fraktur Unterarm', 'Platzwunde'), DECODE(MOD(:J, 4), 0, 'T1', 1, 'T2', 'T3'), 0, :T);
        J = J + 1;
      END END"
  done
}

started=$(date +%s)
make_sql >"$work/$kind.sql"
isql -b -i "$work/$kind.sql"
settriggers ACTIVE
echo "$kind database made in $(($(date +%s) - started)) s" >&2
mkdir -p "$cache"
cp "$database" "$year.part"
mv "$year.part" "$year"
echo "$year"
