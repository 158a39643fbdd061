#!/usr/bin/env python3
"""A command-server client: sends each command of a JSON list in its own write and reads one reply line for each.

usage: command_client.py PORT '["acq state\\n", ...]'
Prints the replies as a JSON list of strings (bytes decoded as Latin-1, so every byte shows)."""
import json
import socket
import sys


def main():
    port = int(sys.argv[1])
    commands = json.loads(sys.argv[2])
    replies = []
    # Longer than the camera link's own reply limit (30 s in the tests), so that a camera request that hangs
    # delays the replies instead of ending the client before its stop.
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        pending = b""
        for command in commands:
            s.sendall(command.encode("utf-8"))
            while b"\n" not in pending:
                chunk = s.recv(65536)
                if not chunk:
                    raise SystemExit("the server closed the connection after %r" % command)
                pending += chunk
            line, pending = pending.split(b"\n", 1)
            replies.append((line + b"\n").decode("latin-1"))
    print(json.dumps(replies))


if __name__ == "__main__":
    main()
