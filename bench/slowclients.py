#!/usr/bin/env python3
"""Holds COUNT connections to 127.0.0.1:PORT that trickle a request head one
byte a second, from the source addresses 127.0.0.2 ... (250 connections
each), for at most SECONDS. Prints how many connected and how many the
server closed before the end."""
import asyncio
import sys


async def slow(port, source, stop, counts):
    try:
        reader, writer = await asyncio.open_connection('127.0.0.1', port, local_addr=(source, 0))
    except OSError:
        counts['refused'] += 1
        return
    counts['connected'] += 1
    loop = asyncio.get_running_loop()
    try:
        writer.write(b'GET /service.html HTTP/1.1\r\nHost: bench\r\nX-Langsam: ')
        while loop.time() < stop:
            writer.write(b'x')
            await writer.drain()
            try:
                if await asyncio.wait_for(reader.read(1), timeout=1.0) == b'':
                    counts['closed'] += 1
                    return
            except asyncio.TimeoutError:
                pass
    except (ConnectionError, OSError):
        counts['closed'] += 1
    finally:
        writer.close()


async def main(port, count, seconds):
    stop = asyncio.get_running_loop().time() + seconds
    counts = {'connected': 0, 'refused': 0, 'closed': 0}
    await asyncio.gather(*(slow(port, f'127.0.0.{2 + i // 250}', stop, counts) for i in range(count)))
    print(f"slow clients: {counts['connected']} connected, {counts['refused']} refused, "
          f"{counts['closed']} closed by the server within {seconds} s")


if __name__ == '__main__':
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])))
