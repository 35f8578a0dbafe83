#!/usr/bin/env python3
"""A normal client's page (GET /) beside clients that try to stall the
service, against the same page alone (the median of 15); prints both times.

  stalls.py geocoder PORT COOKIE GEOCODER_PORT
      40 new incidents at once while the geocoder on GEOCODER_PORT accepts
      and never answers; the page is asked once the geocoder holds a
      connection.
  stalls.py silent PORT
      512 connections from each of 127.0.0.2 ... 127.0.0.10 that never send
      a byte; the page is asked once all of them are open."""
import asyncio
import http.client
import socket
import statistics
import sys
import threading
import time
import urllib.parse


def page_time(port, source='127.0.0.1', timeout=60):
    start = time.monotonic()
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=timeout, source_address=(source, 0))
    try:
        connection.request('GET', '/')
        response = connection.getresponse()
        response.read()
        if response.status != 200:
            raise RuntimeError(f'GET / answered {response.status}')
    finally:
        connection.close()
    return time.monotonic() - start


def alone(port):
    return statistics.median(page_time(port) for _ in range(15))


def create_incident(port, cookie, number, results):
    body = urllib.parse.urlencode({'action': 'createeinsatz', 'einsatznummer': '', 'target': 'einsatz',
                                   'fieldMELDUNG': f'Warteprobe {number}'})
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=300)
    try:
        connection.request('POST', '/service.html', body,
                           {'Content-Type': 'application/x-www-form-urlencoded', 'Cookie': cookie})
        results.append(b'data-einsatznummer=' in connection.getresponse().read())
    finally:
        connection.close()


def geocoder(port, cookie, geocoder_port):
    held = []
    listener = socket.create_server(('127.0.0.1', geocoder_port), backlog=128)

    def hold():  # accepts, never answers
        while True:
            try:
                held.append(listener.accept()[0])
            except OSError:
                return

    threading.Thread(target=hold, daemon=True).start()
    quiet = alone(port)
    results = []
    creators = [threading.Thread(target=create_incident, args=(port, cookie, i, results)) for i in range(40)]
    for creator in creators:
        creator.start()
    for _ in range(3000):
        if held:
            break
        time.sleep(0.01)
    beside = page_time(port, '127.0.0.2')
    for creator in creators:
        creator.join()
    listener.close()
    print(f'geocoder connections: {len(held)}, incidents opened: {sum(results)} of 40')
    print(f'page alone {quiet * 1000:.1f} ms, beside 40 incidents waiting for a stalled geocoder {beside * 1000:.1f} ms')


async def silent(port):
    quiet = alone(port)
    writers = []

    async def hold(source):
        try:
            writers.append((await asyncio.open_connection('127.0.0.1', port, local_addr=(source, 0)))[1])
        except OSError:
            pass

    await asyncio.gather(*(hold(f'127.0.0.{2 + i // 512}') for i in range(9 * 512)))
    beside = await asyncio.get_running_loop().run_in_executor(None, page_time, port)
    for writer in writers:
        writer.close()
    print(f'silent connections opened: {len(writers)}')
    print(f'page alone {quiet * 1000:.1f} ms, beside {len(writers)} silent connections {beside * 1000:.1f} ms')


if __name__ == '__main__':
    if sys.argv[1] == 'geocoder':
        geocoder(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))
    else:
        asyncio.run(silent(int(sys.argv[2])))
