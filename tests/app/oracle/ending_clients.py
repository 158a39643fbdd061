#!/usr/bin/env python3
"""Command-server clients that end their side as peers do, one after the other, then two that overlap.

usage: ending_clients.py PORT
Each client sends its commands in one write and ends: half-closed as "nc -q0" leaves it (reading until the server
ends the connection), closed without reading its replies, or reset. Then a first client is answered and a second one
connects; the first must read the end of its connection. Prints a JSON object with "replaced_saw_end" and the
replies each client read (decoded as Latin-1)."""
import json
import select
import socket
import struct
import sys
import time

ADDRESS = ("127.0.0.1", int(sys.argv[1]))


def read_to_end(s):
    """What the server sends until it ends the connection; None when it never does."""
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data
            data += chunk
    except socket.timeout:
        return None
    except OSError:
        return data


def client(data, ending):
    s = socket.create_connection(ADDRESS, timeout=20)
    s.sendall(data)
    received = b""
    if ending == "half-close":
        s.shutdown(socket.SHUT_WR)
        received = read_to_end(s) or b""
    elif ending == "reset":
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    elif ending == "close":
        # Closed once a reply has come and lies unread, as a busy client may: a close with unread bytes sends a
        # reset in place of the FIN, and a reset may have cut what was sent. The FIN goes first, so that the server
        # learns of the orderly end before the reset that the unread reply causes.
        select.select([s], [], [], 5)
        s.shutdown(socket.SHUT_WR)
    s.close()
    # The next client comes once the server has had its turn, so that the log keeps the clients apart.
    time.sleep(0.3)
    return received.decode("latin-1")


replies = [
    client(b"acq state\n" * 100, "half-close"),
    client(b"acq state", "half-close"),
    client(b"view acq raw\nacq info totalsize", "close"),
    client(b"acq darkref frames\x00 25\n", "reset"),
]

first = socket.create_connection(ADDRESS, timeout=20)
first.sendall(b"acq state\n")
answer = b""
while b"\n" not in answer:
    answer += first.recv(4096)
replies.append(answer.decode("latin-1"))
second = socket.create_connection(ADDRESS, timeout=20)
saw_end = read_to_end(first) == b""
second.sendall(b"decisions count\n")
answer = b""
while b"\n" not in answer:
    answer += second.recv(4096)
replies.append(answer.decode("latin-1"))
print(json.dumps({"replaced_saw_end": saw_end, "replies": replies}))
