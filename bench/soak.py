#!/usr/bin/env python3
"""CLIENTS clients on 127.0.0.1:PORT for SECONDS: each logs in (as dispatcher
or incident commander, in turns), then goes round its work until the time is
up: the incident list, a new incident (the last one closed, so the number
of open incidents stays steady), an entry in its log, its own vehicle sent
there (created at first, released before the incident closes), a status
report, a message into the standing situation and the reading mark of one. Every answer is checked; every write the service
acknowledged is written to ACKED (one line: kind|key|value) for the check
against the database afterwards. Samples the service's memory (pid SERVICE)
every 10 s. Prints the counts, the failures and the memory at minutes 2 and
10 (or at the end of a shorter run).

    soak.py PORT SERVICE CLIENTS SECONDS PASSWORD ACKED
"""
import collections
import http.client
import re
import sys
import threading
import time
import urllib.parse

ROLES = [('disponent', 'Disponent'), ('einsatzleiter', 'Einsatzleitung')]
MAX_ROUNDS = 100000  # per client: the loop ends by time long before


class Client:
    def __init__(self, port, number, password, stop, results):
        self.port, self.number, self.password, self.stop, self.results = port, number, password, stop, results
        self.connection = None
        self.session = ''

    def request(self, method, query, fields=None):
        body = urllib.parse.urlencode(fields, encoding='cp1252') if fields else None
        headers = {'Cookie': 'session=' + self.session} if self.session else {}
        if body:
            headers['Content-Type'] = 'application/x-www-form-urlencoded'
        for attempt in (1, 2):  # a kept-alive connection the server closed meanwhile is opened again
            try:
                if self.connection is None:
                    self.connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=60)
                self.connection.request(method, '/service.html' + query, body=body, headers=headers)
                response = self.connection.getresponse()
                text = response.read().decode('cp1252', 'replace')
                if response.getheader('Connection', '').lower() == 'close':
                    self.connection.close()
                    self.connection = None
                return response.status, text, response.getheader('Set-Cookie', '')
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                self.connection = None
                if attempt == 2:
                    raise

    def check(self, what, ok, answer):
        with self.results['lock']:
            self.results['counts'][what] = self.results['counts'].get(what, 0) + 1
            if not ok:
                self.results['failures'].append(f'{what}: {answer[:160]!r}')
        return ok

    def report(self, vehicle, status_):
        status, text, _ = self.request('POST', '', {'action': 'setstatus', 'rufname': vehicle, 'status': str(status_)})
        if self.check('Status', status == 200 and text == 'OK', text):
            self.acked(f'status|{vehicle}|{status_}')

    def acked(self, line):
        with self.results['lock']:
            self.results['acked'].append(line)

    def run(self):
        user, function = ROLES[self.number % 2]
        status, text, cookie = self.request('POST', '', {'action': 'anmelden', 'benutzer': user,
                                                         'passwort': self.password, 'funktion': function})
        match = re.search(r'session=([0-9a-f]+)', cookie)
        if not self.check('Anmeldung', status == 200 and match, text):
            return
        self.session = match.group(1)
        status, text, _ = self.request('GET', '?action=lageselect&lageid=1')
        self.check('Lage wählen', status == 200 and 'lagename' in text, text)
        incident = None
        vehicle = f'Soak-Fahrzeug {self.number}'
        for round_ in range(MAX_ROUNDS):
            if time.monotonic() >= self.stop:
                return
            tag = f'Soak {self.number}-{round_}'
            status, text, _ = self.request('GET', '?showsite=einsaetze_liste')
            self.check('Einsatzliste', status == 200 and ('data-einsatznummer=' in text or 'Keine offenen' in text),
                       text)
            if round_ % 5 == 0 and incident is not None:  # the last incident is done with
                self.report(vehicle, 1)
                status, text, _ = self.request('POST', '', {'action': 'closeeinsatz', 'einsatznummer': incident})
                if self.check('Einsatz schließen', status == 200 and text == 'OK', text):
                    self.acked(f'geschlossen|{incident}|')
            if round_ % 5 == 0:
                status, text, _ = self.request('POST', '', {'action': 'createeinsatz', 'target': 'einsatz',
                                                            'einsatznummer': '', 'fieldSTICHWORT': 'H1',
                                                            'fieldMELDUNG': tag + ' Ölspur'})
                match = re.search(r'data-einsatznummer="(\d+)"', text)
                if self.check('Einsatz anlegen', status == 200 and match, text):
                    incident = match.group(1)
                    self.acked(f'einsatz|{incident}|{tag} Ölspur')
            if incident is None:
                continue
            status, text, _ = self.request('POST', '', {'action': 'saveeinsatzverlauf', 'einsatznummer': incident,
                                                        'typ': 'Dokumentation', 'eintrag': tag + ' Lage „ruhig“'})
            if self.check('Verlaufseintrag', status == 200 and text == 'ok', text):
                self.acked(f'verlauf|{incident}|{tag} Lage „ruhig“')
            if round_ % 5 == 0:  # the client's own vehicle goes to its new incident
                status, text, _ = self.request('POST', '', {'action': 'emdispo', 'einsatznummer': incident,
                                                            'rufname': vehicle, 'createnew': '1'})
                if self.check('Alarmierung', status == 200 and text == 'ok', text):
                    self.acked(f'dispo|{incident}|{vehicle}')
            self.report(vehicle, 3 + round_ % 2)
            if round_ % 4 == 0:
                other = 'Disponent' if function == 'Einsatzleitung' else 'Einsatzleitung'
                status, text, _ = self.request('POST', '', {'action': 'savenachricht', 'betrefftyp': 'Meldung',
                                                            'betreff': tag, 'fieldINHALT': tag + ' Pegel 2,40 m',
                                                            'zugewiesen': other})
                if self.check('Nachricht', status == 200 and text.isdigit(), text):
                    self.acked(f'nachricht|{text}|{tag} Pegel 2,40 m')
                status, text, _ = self.request('GET', '?showlagesite=command')
                self.check('Nachrichtenliste', status == 200 and 'lagefuehrung' in text, text)
                ids = re.findall(r'id="eintrag(\d+)"', text)
                if ids:
                    status, text, _ = self.request('POST', '', {'action': 'setnachrichtstatus', 'status': 'Gelesen',
                                                                'ID': ids[0]})
                    # The list also shows messages the function wrote itself, which it cannot mark.
                    self.check('Nachricht gelesen', status == 200 and text in (
                        'ok', 'Falsche Parameter!', 'Fehler: Die Nachricht ist nicht an Ihre Funktion gerichtet.'), text)


def memory(pid):
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) // 1024
    return 0


def main(port, service, clients, seconds, password, acked_path):
    start = time.monotonic()
    stop = start + seconds
    results = {'lock': threading.Lock(), 'counts': {}, 'failures': [], 'acked': [], 'errors': []}

    def client(number):
        try:
            Client(port, number, password, stop, results).run()
        except Exception as error:  # a lost connection or a timeout counts as a failure
            with results['lock']:
                results['errors'].append(f'Client {number}: {error!r}')

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    for thread in threads:
        thread.start()
    samples = []
    while time.monotonic() < stop:
        time.sleep(min(10, max(0.1, stop - time.monotonic())))
        samples.append((time.monotonic() - start, memory(service)))
    for thread in threads:
        thread.join(120)
    with open(acked_path, 'w', encoding='utf-8') as out:
        out.writelines(line + '\n' for line in results['acked'])

    total = sum(results['counts'].values())
    print(f'requests checked: {total} in {seconds} s ({total / seconds:.0f}/s) by {clients} clients')
    for what, n in sorted(results['counts'].items()):
        print(f'  {what}: {n}')
    print(f'acknowledged writes: {len(results["acked"])}')
    failed = len(results['failures']) + len(results['errors'])
    print(f'failed requests: {failed}')
    kinds = collections.Counter(line.split(':', 1)[0] for line in results['failures'])
    for what, n in sorted(kinds.items()):
        print(f'  {what}: {n}, first: {next(l for l in results["failures"] if l.startswith(what + ":"))}')
    for line in results['errors'][:5]:
        print('  ' + line)

    def at(minute):
        return min(samples, key=lambda s: abs(s[0] - minute * 60))[1] if samples else 0
    early, late = at(2), samples[-1][1] if samples else 0
    print('RSS by minute: ' + ', '.join(f'{m}: {at(m)} MB' for m in range(1, seconds // 60 + 1)))
    print(f'RSS: minute 2 {early} MB, end {late} MB, peak {max(s[1] for s in samples)} MB '
          f'({late / early if early else 0:.2f}x; goal within 10 %)')
    return 1 if failed else 0


if __name__ == '__main__':
    port, service, clients, seconds = (int(a) for a in sys.argv[1:5])
    sys.exit(main(port, service, clients, seconds, sys.argv[5], sys.argv[6]))
