#!/usr/bin/env python3
"""Readers of the object-detection stream, driven line by line on standard input.

usage: object_readers.py PORT
  "connect"  opens one more connection and answers "connected N"
  "end"      reads what each connection received until it stays quiet, prints a JSON list of the texts (one per
             connection, bytes as Latin-1) and exits"""
import json
import socket
import sys


def drain(s):
    s.settimeout(0.5)
    data = b""
    while True:
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            return data
        if not chunk:
            return data
        data += chunk


def main():
    port = int(sys.argv[1])
    clients = []
    for line in sys.stdin:
        word = line.strip()
        if word == "connect":
            clients.append(socket.create_connection(("127.0.0.1", port), timeout=20))
            print("connected", len(clients), flush=True)
        elif word == "end":
            print(json.dumps([drain(c).decode("latin-1") for c in clients]), flush=True)
            return


if __name__ == "__main__":
    main()
