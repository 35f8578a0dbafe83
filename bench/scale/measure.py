#!/usr/bin/env python3
"""The requests of the scale benchmark against three running services, side
by side: the demo database (DEMO_PORT), the year's present with full pages
but without its past (PAGES_PORT) and the whole year (YEAR_PORT). The year
against the present shows what the past costs, which is what the goal
bounds; the year against the demo adds what the fuller pages cost.

Each round asks every request once of each service in turn, so a change in
what else runs on the machine meets both; the median of REPEATS rounds
counts. A request that takes longer than LIMIT seconds is cancelled (its
statements ended through MON$STATEMENTS) and not asked of that service again.
Then each request once more on the year's service (process YEAR_PID):
between two snapshots of Firebird's monitoring tables (MON$TABLE_STATS of
the service's attachments, read by isql through the service's own engine
configuration), the rows the request read, per table, all its statements
together (a request's statements are gone from MON$STATEMENTS once it has
answered); and, from a trace session of Firebird's trace API (fbtracemgr
through the same configuration), the rows read by each statement the
service finished, triggers included, of which the largest counts. Then
DAY_COMMAND (a day of status changes on the year's database), and the pages
once more side by side.

    measure.py DEMO_PORT DEMO_DATABASE DEMO_FIREBIRD_ROOT PAGES_PORT PAGES_DATABASE PAGES_FIREBIRD_ROOT
               YEAR_PORT YEAR_DATABASE YEAR_FIREBIRD_ROOT YEAR_PID PASSWORD REPEATS LIMIT CLOSED_QUERY DAY_COMMAND
"""
import http.client
import os
import re
import statistics
import subprocess
import sys
import time
import urllib.parse

ROW_GOAL = 10000
RATIO_GOAL = 1.5


class Session:
    """One login on one service, over a kept-alive connection."""

    def __init__(self, port, limit):
        self.port, self.limit = port, limit
        self.connection = None
        self.cookie = ''

    def reset(self):
        if self.connection is not None:
            self.connection.close()
        self.connection = None

    def request(self, query, fields=None):
        body = urllib.parse.urlencode(fields, encoding='cp1252') if fields else None
        headers = {'Cookie': self.cookie} if self.cookie else {}
        if body:
            headers['Content-Type'] = 'application/x-www-form-urlencoded'
        for attempt in (1, 2):  # a kept-alive connection the server closed meanwhile is opened again
            try:
                if self.connection is None:
                    self.connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=self.limit)
                address = urllib.parse.quote('/service.html' + query, safe='/?&=%', encoding='cp1252')
                self.connection.request('POST' if body else 'GET', address, body=body, headers=headers)
                response = self.connection.getresponse()
                text = response.read().decode('cp1252', 'replace')
                if response.getheader('Connection', '').lower() == 'close':
                    self.connection.close()
                    self.connection = None
                match = re.search(r'session=[0-9a-f]+', response.getheader('Set-Cookie', ''))
                if match:
                    self.cookie = match.group(0)
                return response.status, text
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                self.connection = None
                if attempt == 2:
                    raise

    def login(self, user, password, function):
        status, text = self.request('', {'action': 'anmelden', 'benutzer': user, 'passwort': password,
                                         'funktion': function})
        if status != 200 or not self.cookie or 'value="anmelden"' in text:
            sys.exit(f'{user} could not log in as {function} on port {self.port}')


class Service:
    """The sessions the benchmark needs on one service, its incident and its database."""

    def __init__(self, port, password, database, root, limit):
        self.database = Database(database, root)
        self.dispatcher = Session(port, limit)
        self.dispatcher.login('disponent', password, 'Disponent')
        status, text = self.dispatcher.request('?action=lageselect&lageid=1')
        expect(status == 200 and 'lagename' in text, 'choosing the standing situation', text)
        self.post = Session(port, limit)
        self.post.login('uhs', password, '*UHS*UHS Stadtfest')
        status, text = self.dispatcher.request('', {'action': 'createeinsatz', 'target': 'einsatz', 'einsatznummer': '',
                                                    'fieldSTICHWORT': 'H1', 'fieldSTRASSE': 'Hauptstraße 7',
                                                    'fieldMELDUNG': 'Skalentest: Ölspur'})
        match = re.search(r'data-einsatznummer="(\d+)"', text)
        expect(status == 200 and match, 'opening the incident', text)
        self.incident = match.group(1)
        self.counter = 0

    def cancel(self):
        """Ends what the service still runs for a request given up on: its statements (the page goes on with
        its next ones, each cancelled in turn) until the service reads nothing more for a second, at most a
        minute, so that no rest of it counts for the next request; and the sessions' connections."""
        self.dispatcher.reset()
        self.post.reset()
        reads = None
        for _ in range(60):
            self.database.isql('DELETE FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION '
                               'AND MON$STATE = 1;')
            time.sleep(1)
            now = self.database.reads()
            if now == reads:
                return
            reads = now


def expect(ok, what, answer):
    if not ok:
        sys.exit(f'{what} failed: {answer[:300]!r}')


def page(query, marker):
    def ask(service):
        status, text = service.dispatcher.request(query.format(incident=service.incident))
        expect(status == 200 and marker in text, query, text)
    return ask


def post_page(query, marker):
    def ask(service):
        status, text = service.post.request(query)
        expect(status == 200 and marker in text, query, text)
    return ask


def save_entry(service):
    service.counter += 1
    status, text = service.dispatcher.request('', {'action': 'saveeinsatzverlauf', 'einsatznummer': service.incident,
                                                   'typ': 'Dokumentation', 'eintrag': f'Messung {service.counter}: Lage ruhig'})
    expect(status == 200 and text == 'ok', 'log entry', text)


def save_status(service):
    service.counter += 1
    status, text = service.dispatcher.request('', {'action': 'setstatus', 'rufname': 'Florian Musterstadt 1/30-1',
                                                   'status': '1' if service.counter % 2 else '2'})
    expect(status == 200 and text == 'OK', 'status', text)


def save_message(service):
    service.counter += 1
    status, text = service.dispatcher.request('', {'action': 'savenachricht', 'betrefftyp': 'Meldung',
                                                   'betreff': f'Messung {service.counter}',
                                                   'fieldINHALT': 'Pegel Nordbach 2,40 m', 'zugewiesen': 'Einsatzleitung'})
    expect(status == 200 and text.isdigit(), 'message', text)


def save_patient(service):
    service.counter += 1
    status, text = service.post.request('', {'action': 'savepatientuhs', 'fieldNAME': f'Messung {service.counter}',
                                             'fieldVORNAME': 'Jörg', 'fieldUHS_PRIO': 'III',
                                             'fieldUHS_EINGANG': time.strftime('%d.%m.%Y %H:%M')})
    expect(status == 200 and 'data-patient=' in text, 'patient', text)


def requests(closed_query):
    """(name, kind, function): kind 'save' or 'page'; the pages are asked again after the day of updates."""
    return [
        ('Verlaufseintrag speichern', 'save', save_entry),
        ('Status speichern', 'save', save_status),
        ('Nachricht speichern', 'save', save_message),
        ('Patient aufnehmen', 'save', save_patient),
        ('Offene Einsätze', 'page', page('?showsite=einsaetze_liste', 'data-einsatznummer=')),
        ('Einsatzansicht', 'page', page('?showsite=einsatz&einsatznummer={incident}', 'Skalentest')),
        ('  Einsatzmittel', 'page', page('?showsite=einsatz_em&einsatznummer={incident}', '')),
        ('  Abschnitte', 'page', page('?showsite=einsatz_abschnitte&einsatznummer={incident}', '')),
        ('  Verlauf', 'page', page('?showsite=einsatz_verlauf&einsatznummer={incident}', 'Messung')),
        ('  Rückmeldungen', 'page', page('?showsite=einsatz_meldungen&einsatznummer={incident}', '')),
        ('Geschlossene Einsätze', 'page', page('?showsite=einsaetzegeschlossen' + closed_query, '')),
        ('Nachrichtenliste', 'page', page('?showlagesite=command', 'lagefuehrung')),
        ('Patientenliste der UHS', 'page', post_page('?showsite=patienten_liste', 'data-patient=')),
    ]


def timed(function, service):
    """Milliseconds the request took, or None when it took longer than the time limit (it is cancelled then)."""
    start = time.perf_counter()
    try:
        function(service)
    except TimeoutError:
        service.cancel()
        return None
    return (time.perf_counter() - start) * 1000


def medians(chosen, services, repeats, slow):
    """Median milliseconds per request and service, asked in turns; None for a request over the time limit,
    which is not asked again of that service (SLOW holds the pairs (name, index) already known as such)."""
    times = {name: tuple([] for _ in services) for name, _, _ in chosen}
    for _ in range(repeats):
        for name, _, function in chosen:
            for index, service in enumerate(services):
                if (name, index) in slow:
                    continue
                taken = timed(function, service)
                if taken is None:
                    slow.add((name, index))
                else:
                    times[name][index].append(taken)
    return {name: tuple(None if (name, i) in slow else statistics.median(t) for i, t in enumerate(pair))
            for name, pair in times.items()}


class Database:
    """A service's database, reached by isql through the service's engine configuration, which shares it."""

    def __init__(self, path, root):
        self.path = path
        self.environment = dict(os.environ, FIREBIRD=root)

    def isql(self, sql):
        return subprocess.run(['isql-fb', '-q', '-user', 'SYSDBA', self.path], input=sql, text=True,
                              capture_output=True, env=self.environment, timeout=120, check=True).stdout

    def reads(self):
        """Rows read so far by the attachments other than its own, per table."""
        out = self.isql("SET HEADING OFF; SELECT 'ROWS', TRIM(T.MON$TABLE_NAME), "
                        "SUM(R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS) FROM MON$ATTACHMENTS A "
                        "JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = A.MON$STAT_ID "
                        "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
                        "WHERE A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION GROUP BY 2;\n")
        reads = {}
        for line in out.splitlines():
            fields = line.split()
            if len(fields) >= 3 and fields[0] == 'ROWS':
                reads[' '.join(fields[1:-1])] = int(fields[-1])
        return reads


class Trace:
    """A trace session (Firebird's trace API, through fbtracemgr) on the database of the service PID: the
    rows each statement the service finished read, told apart by request with a marker statement that isql
    runs after each."""

    ENTRY = re.compile(r'^\d{4}-\d\d-\d\dT\S+ \((\d+):\S+\) (.*)$', re.MULTILINE)

    def __init__(self, database, pid, folder):
        self.database, self.pid, self.marks = database, str(pid), 0
        config = os.path.join(folder, 'trace.conf')
        folder_name = os.path.basename(os.path.dirname(database.path))
        with open(config, 'w') as out:
            out.write(f'database = %[\\\\/]{folder_name}[\\\\/]{os.path.basename(database.path)}\n'
                      '{\n  enabled = true\n  log_statement_finish = true\n  print_perf = true\n'
                      '  max_sql_length = 120\n  time_threshold = 0\n}\n')
        self.log = os.path.join(folder, 'trace.log')
        self.process = subprocess.Popen(['fbtracemgr', '-se', 'service_mgr', '-user', 'SYSDBA', '-start', '-name',
                                         'zira-scale', '-config', config], stdout=open(self.log, 'w'),
                                        stderr=subprocess.STDOUT, env=database.environment)
        self.position = 0
        for _ in range(300):  # the session is there once fbtracemgr says so (at most 30 s)
            with open(self.log, encoding='utf-8', errors='replace') as log:
                if 'Trace session ID' in log.read():
                    break
            time.sleep(0.1)
        self.mark()

    def mark(self):
        """The log since the last mark, once this mark has come through (at most 30 s)."""
        self.marks += 1
        marker = f'ZIRA-SCALE-MARK-{self.marks}'
        self.database.isql(f"SELECT '{marker}' FROM RDB$DATABASE;")
        for _ in range(300):
            with open(self.log, encoding='utf-8', errors='replace') as log:
                text = log.read()
            end = text.find(marker + "'", self.position)
            if end >= 0:
                segment, self.position = text[self.position:end], end
                return segment
            time.sleep(0.1)
        sys.exit(f'the trace log shows no {marker}')

    def largest_statement(self, segment):
        """(rows read, the statement's beginning) of the service's statement that read the most rows."""
        largest = (0, '-')
        starts = list(self.ENTRY.finditer(segment))
        for entry, following in zip(starts, starts[1:] + [None]):
            # A statement cancelled at the time limit finishes as FAILED, with what it read until then.
            if entry.group(1) != self.pid or not entry.group(2).endswith('EXECUTE_STATEMENT_FINISH'):
                continue
            body = segment[entry.end():following.start() if following else len(segment)]
            lines = body.splitlines()
            statement = next((lines[i + 1] for i, line in enumerate(lines) if line.startswith('-----')), '')
            header = next((line for line in lines if line.startswith('Table ')), None)
            if header is None:
                continue
            columns = (header.index('Natural') + len('Natural'), header.index('Index') + len('Index'))
            rows = sum(int(number.group()) for line in lines[lines.index(header) + 2:]
                       for number in re.finditer(r'\d+', line) if number.end() in columns)
            largest = max(largest, (rows, statement[:70]))
        return largest

    def stop(self):
        self.process.terminate()
        self.process.wait(30)


def rows_read(function, service, trace):
    """Rows read per table while the request ran (MON$), the statement that read the most (trace), and
    whether the request ran to its end within the time limit."""
    trace.mark()
    before = service.database.reads()
    finished = timed(function, service) is not None
    after = service.database.reads()
    largest = trace.largest_statement(trace.mark())
    return ({table: n - before.get(table, 0) for table, n in after.items() if n > before.get(table, 0)}, largest,
            finished)


def ratio_line(name, demo, pages, year, limit, extra=''):
    """The three times, the year's against the present's (the goal) and against the demo's."""
    def shown(ms):
        return f'{ms:9.1f}' if ms is not None else f'{">" + str(limit * 1000):>9}'

    def ratio(base):
        return f'{year / base:7.2f}' if base and year is not None else f'{"-":>7}'
    mark = 'ok' if pages and year is not None and year / pages <= RATIO_GOAL else 'MISSED'
    return f'{name:<28} {shown(demo)} {shown(pages)} {shown(year)} {ratio(pages)}  {mark:<6} {ratio(demo)} {extra}'


def ratio_header(first):
    return f'{first:<28} {"demo ms":>9} {"pages ms":>9} {"year ms":>9} {"/pages":>7}  {"":<6} {"/demo":>7}'


def main(demo, pages, year, year_pid, password, repeats, limit, closed_query, day_command):
    services = [Service(port, password, database, root, limit) for port, database, root in (demo, pages, year)]
    chosen = requests(closed_query)
    slow = set()
    for name, _, function in chosen:  # a first call of each, unmeasured: templates and statements get cached
        for index, service in enumerate(services):
            if timed(function, service) is None:
                slow.add((name, index))
    before = medians(chosen, services, repeats, slow)
    trace = Trace(services[2].database, year_pid, os.path.dirname(services[2].database.path))
    try:
        reads = {name: rows_read(function, services[2], trace) for name, _, function in chosen}
    finally:
        trace.stop()

    print(f'median of {repeats} rounds, milliseconds; goal: the year at most {RATIO_GOAL}x its present with '
          f'pages as full (/pages), no statement of a request reading more than {ROW_GOAL} rows; '
          f'/demo: the year against the demo, fuller pages included')
    if not closed_query:
        print('(the closed list takes no search yet: CLOSED_QUERY is empty, the plain list is measured)')
    print(f'{ratio_header("request")} {"rows of the":>11} {"":<6} {"rows read":>10} table read most, rows')
    blank = ' ' * len(ratio_header(''))
    print(f'{blank} {"largest":>11} {"":<6} {"in all":>10}')
    print(f'{blank} {"statement":>11}')
    statements = []
    for name, _, _ in chosen:
        table_reads, (largest, statement), finished = reads[name]
        total = sum(table_reads.values())
        top = max(table_reads.items(), key=lambda item: item[1], default=('-', 0))
        mark = 'ok' if finished and largest <= ROW_GOAL else 'MISSED'
        over = '' if finished else '>='  # cancelled at the time limit: what it read until then
        print(ratio_line(name, *before[name], limit, f'{over + str(largest):>11} {mark:<6} {over + str(total):>10} '
                                                       f'{top[0]} {over + str(top[1])}'))
        statements.append(f'{name.strip():<28} {over + str(largest):>10}  {statement}')
    print('\nthe statement that read the most rows, per request (year database):')
    print('\n'.join(statements))

    print('\nA day of updates on the year database:', flush=True)
    subprocess.run(day_command, shell=True, check=True, timeout=3600)
    pages = [request for request in chosen if request[1] == 'page']
    after = medians(pages, services, repeats, slow)
    print('\n' + ratio_header('after the day'))
    for name, _, _ in pages:
        print(ratio_line(name, *after[name], limit))
    return 0


if __name__ == '__main__':
    arguments = sys.argv[1:]
    if len(arguments) != 15:
        sys.exit(__doc__)
    demo_service, pages_service, year_service = ((int(arguments[i]), arguments[i + 1], arguments[i + 2])
                                                 for i in (0, 3, 6))
    sys.exit(main(demo_service, pages_service, year_service, arguments[9], arguments[10], int(arguments[11]),
                  int(arguments[12]), arguments[13], arguments[14]))
