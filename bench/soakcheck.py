#!/usr/bin/env python3
"""Checks the writes a soak run had acknowledged against the rows read from
the database afterwards: every incident, log entry and message with its
content, exactly once; every vehicle sent to its incident; at least as many
new status reports per vehicle as were acknowledged.

    soakcheck.py ACKED ROWS HISTORY_BEFORE HISTORY_AFTER
"""
import collections
import sys


def lines(path):
    with open(path, encoding='utf-8') as f:
        return [line.strip() for line in f if '|' in line]


def counts(path):
    result = collections.Counter()
    for line in lines(path):
        _, vehicle, n = line.split('|')
        result[vehicle] += int(n)
    return result


def main(acked_path, rows_path, before_path, after_path):
    acked = lines(acked_path)
    stored = collections.Counter(lines(rows_path))
    missing = []
    status_acked = collections.Counter()
    kinds = collections.Counter()
    for line in acked:
        kind = line.split('|', 1)[0]
        kinds[kind] += 1
        if kind == 'status':
            status_acked[line.split('|')[1]] += 1
        elif kind == 'dispo':
            if stored[line] < 1:
                missing.append(line)
        elif stored[line] != 1:
            missing.append(f'{line} (found {stored[line]} times)')
    new_reports = counts(after_path)
    new_reports.subtract(counts(before_path))
    for vehicle, n in status_acked.items():
        if new_reports[vehicle] < n:
            missing.append(f'status reports of {vehicle}: {new_reports[vehicle]} new, {n} acknowledged')
    print('acknowledged and found: ' + ', '.join(f'{k} {n}' for k, n in sorted(kinds.items())))
    print(f'missing or changed: {len(missing)}')
    for line in missing[:10]:
        print('  ' + line)
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:5]))
