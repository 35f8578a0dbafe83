#!/usr/bin/env python3
"""Every SQL statement of the service with Firebird's plan for it.

Usage: plans.py SOURCE_DIR AFTER_DB [BEFORE_DB]

The statements come from two places: bench/statements.sql (those of the C++
code and the numbering triggers, with sample values) and the SQL blocks of
the page templates under html/ ({sql}, {innersql}, {sqlnavigation}), whose
placeholders get sample values here. Each statement is prepared with
SET PLANONLY ON through isql-fb on the embedded database AFTER_DB (and
BEFORE_DB, the same database without the ZIRA_IX_ indexes, when given).
A NATURAL scan of a table that grows with the years is marked with "!".
"""
import pathlib
import re
import subprocess
import sys

# Tables that grow with every incident, log entry, patient, message or status.
GROWING = {
    "EINSAETZE", "EINSATZVERLAUF", "EINSATZABSCHNITTE", "EINSATZBERICHT", "RUECKMELDUNGEN", "MASSNAHMEN",
    "CHECKLISTEN", "PATEINGABE", "ERINNERUNGEN", "EM_EINSAETZE", "EINSATZMITTEL", "HISTORY", "AENDERUNGEN",
    "PATIENTEN", "PATIENTENVERLAUF", "LF_NACHRICHTEN", "LF_NACHRICHTEN_EMPF", "LF_NACHRICHTEN_ANLAGEN",
    "LF_EINSAETZE", "WACHBUCH", "EINSATZABSCHNITT_VERLAUF", "USER_LOGINS",
}

# Sample values of the template placeholders: the session's fields and the
# request's parameters ({$name}); a parameter not named here is empty.
SESSION = {
    "FUNKTION": "Einsatzleitung", "BENUTZER": "einsatzleiter", "LAGEID": "1", "USERLEVEL": "Einsatzleitung",
}
PARAMS = {
    "einsatznummer": "1", "keyvalue": "1", "records": "25", "seite": "1", "skip": "0", "nummer": "1",
    "id": "1", "ID": "1", "suche": "Muster", "benutzer": "einsatzleiter", "funktion": "Einsatzleitung",
    "lageid": "1", "geschlossen": "1", "bezug": "1", "rufname": "RTW 1",
}
KEYWORDS = {"WHERE", "JOIN", "LEFT", "RIGHT", "INNER", "OUTER", "ON", "ORDER", "GROUP", "HAVING", "UNION",
            "WITH", "PLAN", "ROWS", "SET", "VALUES", "AS"}


def statement_list(source):
    """(origin, statement) of bench/statements.sql: a comment line names the origin of those below it."""
    origin = "statements.sql"
    for line in (source / "bench" / "statements.sql").read_text(encoding="utf-8").splitlines():
        if line.startswith("-- "):
            origin = line[3:].strip()
        elif line.strip():
            yield origin, line.strip()


def statement_end(inside):
    """The end of the statement in a block: its first "|" outside a quoted literal."""
    quoted = False
    for pos, char in enumerate(inside):
        if char == "'":
            quoted = not quoted
        elif char == "|" and not quoted:
            return pos
    return len(inside)


def with_samples(statement):
    statement = re.sub(r"\{\$([A-Za-z_]+)\}", lambda m: PARAMS.get(m.group(1), ""), statement)
    statement = re.sub(r"\{([A-Z_]+)\}", lambda m: SESSION.get(m.group(1), "x"), statement)
    return re.sub(r"%[A-Z_0-9]+(:[a-z]+)?%", "1", statement)  # a column of the enclosing row


def template_statements(source):
    for page in sorted((source / "html").rglob("*.htm")):
        raw = page.read_bytes()
        try:
            text = raw.decode("utf-8-sig")
        except UnicodeDecodeError:  # a template kept in Windows-1252
            text = raw.decode("cp1252")
        origin = str(page.relative_to(source))
        for kind in ("sql", "innersql", "sqlnavigation"):
            for block in re.finditer(r"\{" + kind + r"\}(.*?)\{/" + kind + r"\}", text, re.S):
                inside = block.group(1)
                yield origin, with_samples(inside[:statement_end(inside)].strip())


def plan(database, statement):
    """The plan lines of the statement, or the database's refusal."""
    # The service's character set: an index on an expression with text
    # (CAST(ID AS VARCHAR(20))) serves only a statement of the same one.
    run = subprocess.run(["isql-fb", "-q", "-ch", "WIN1252", "-user", "SYSDBA", database],
                         input=("SET PLANONLY ON;\n" + statement + ";\n").encode("cp1252", "replace"),
                         capture_output=True, timeout=60)
    stdout, stderr = run.stdout.decode("cp1252", "replace"), run.stderr.decode("cp1252", "replace")
    lines = [line.strip() for line in stdout.splitlines() if line.strip().startswith("PLAN")]
    if lines:
        return lines
    errors = [line.strip() for line in stderr.splitlines() if line.strip()]
    return ["(no plan: " + " / ".join(errors[1:3]) + ")"] if errors else ["(no search)"]


def natural_scans(statement, plans):
    """The growing tables the plan reads NATURAL, by table name (aliases resolved)."""
    aliases = {}
    for match in re.finditer(r"\b(?:FROM|JOIN|UPDATE|INTO)\s+([A-Z_$][A-Z0-9_$]*)(?:\s+([A-Z][A-Z0-9_]*))?",
                             statement, re.I):
        table = match.group(1).upper()
        aliases[table] = table
        if match.group(2) and match.group(2).upper() not in KEYWORDS:
            aliases[match.group(2).upper()] = table
    found = set()
    for line in plans:
        for name in re.findall(r"([A-Z_$][A-Z0-9_$]*) NATURAL", line):
            table = aliases.get(name, name)
            if table in GROWING:
                found.add(table)
    return sorted(found)


def main():
    source = pathlib.Path(sys.argv[1])
    after_db = sys.argv[2]
    before_db = sys.argv[3] if len(sys.argv) > 3 else None
    print("Plans of every statement of the service (bench/plans.sh; statements: bench/statements.sql and the")
    print("SQL blocks of html/). \"before:\" is the plan without the ZIRA_IX_ indexes where it differs; \"!\" marks")
    print("a NATURAL (full) scan of a table that grows with the years. On the demo database a join may still")
    print("start with a NATURAL scan of a table of a few rows, where a database of a year's records is read by")
    print("index: bench/plans.sh BUILD_DIR DATABASE gives the plans on such a database.")
    print()
    seen = set()
    still = []
    fixed = 0
    for origin, statement in list(statement_list(source)) + list(template_statements(source)):
        if (origin, statement) in seen:
            continue
        seen.add((origin, statement))
        after = plan(after_db, statement)
        after_scans = natural_scans(statement, after)
        print(f"[{origin}] {statement}")
        if before_db:
            before = plan(before_db, statement)
            before_scans = natural_scans(statement, before)
            if before != after:
                for line in before:
                    print(f"  before: {line}")
            if before_scans:
                print(f"  ! before: NATURAL on {', '.join(before_scans)}")
                fixed += not after_scans
        for line in after:
            print(f"  plan:   {line}")
        if after_scans:
            print(f"  ! NATURAL on {', '.join(after_scans)}")
            still.append((origin, statement, after_scans))
        print()
    print(f"{len(seen)} statements; {len(still)} still read a growing table NATURAL"
          + (f"; {fixed} did before the ZIRA_IX_ indexes and no longer do" if before_db else "") + ":")
    for origin, statement, scans in still:
        print(f"  [{origin}] {', '.join(scans)}: {statement[:160]}")


if __name__ == "__main__":
    main()
