#!/usr/bin/env python3
"""Hostile command-server clients, then one well-behaved client timed against them.

usage: hostile_clients.py PORT
While 200 connections are held open (some sending garbage), one client floods commands and never reads, then
another sends a 10 MB line; then a fresh client sends "acq state" ten times and the longest wait for its reply is printed
as JSON with the count of the hostile connections the server closed."""
import json
import os
import socket
import sys
import threading
import time

PORT = int(sys.argv[1])
ADDRESS = ("127.0.0.1", PORT)
closed = [0]
lock = threading.Lock()


def note_closed():
    with lock:
        closed[0] += 1


def send_all(data, chunk=65536):
    """Sends data without reading anything, then waits for the server to drop the connection."""
    s = socket.create_connection(ADDRESS, timeout=30)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    try:
        for i in range(0, len(data), chunk):
            s.sendall(data[i:i + chunk])
        # Peeking leaves the replies unread; a dropped connection reads as a reset or as its end.
        while time.time() < deadline:
            if s.recv(1, socket.MSG_PEEK) == b"":
                note_closed()
                break
            time.sleep(0.05)
    except OSError:
        note_closed()
    return s


def flooder():
    # Commands without reading a reply: the replies pile up on the server's side until it drops us.
    global flood_socket
    flood_socket = send_all(b"acq state\n" * 600000)


def long_line():
    global long_socket
    long_socket = send_all(b"x" * (10 * 1024 * 1024))


deadline = time.time() + 60
crowd = []
for i in range(200):
    s = socket.create_connection(ADDRESS, timeout=30)
    if i % 3 == 0:
        s.sendall(os.urandom(512))
    crowd.append(s)

# One at a time: the server answers only its newest connection, so each hostile client must be the newest while
# it misbehaves.
for hostile in (flooder, long_line):
    t = threading.Thread(target=hostile)
    t.start()
    t.join(timeout=60)

# The crowd: connections the server closed read as end of file.
for s in crowd:
    s.setblocking(False)
    try:
        if s.recv(1) == b"":
            note_closed()
    except BlockingIOError:
        pass
    except OSError:
        note_closed()

worst = 0.0
with socket.create_connection(ADDRESS, timeout=30) as probe:
    pending = b""
    for _ in range(10):
        start = time.perf_counter()
        probe.sendall(b"acq state\n")
        while b"\n" not in pending:
            pending += probe.recv(4096)
        line, pending = pending.split(b"\n", 1)
        worst = max(worst, time.perf_counter() - start)
        assert line == b"ok;acq state;-1", line
print(json.dumps({"worst_ms": worst * 1000.0, "closed": closed[0]}))
