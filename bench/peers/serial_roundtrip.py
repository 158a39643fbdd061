#!/usr/bin/python3
# Peer of bench_serialloop: python3-serial writes one request and reads its answer, again and again, over a
# pseudo-terminal to the same simulated controller. The simulated controller's log times both sides alike.
# Usage: serial_roundtrip.py <port> <request> <terminator> <count>
import sys

import serial


def main():
    device, request, terminator, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    end = terminator.encode("latin-1")
    port = serial.Serial(device, timeout=1.0)
    for _ in range(count):
        port.write(request.encode("latin-1") + end)
        answer = port.read_until(end)
        if not answer.endswith(end):
            sys.exit("no answer")
    port.close()


if __name__ == "__main__":
    main()
