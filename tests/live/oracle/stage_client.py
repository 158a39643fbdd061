#!/usr/bin/python3
"""A command-server client: connects to 127.0.0.1:PORT, sends each line of standard input as one command (one
write, no delimiter), reads the one reply line of each, and prints the replies as a JSON list."""
import json
import socket
import sys

port = int(sys.argv[1])
replies = []
with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
    for command in sys.stdin.read().split("\n"):
        if not command:
            continue
        s.sendall(command.encode("utf-8"))
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        replies.append(data.decode("latin-1"))
print(json.dumps(replies))
