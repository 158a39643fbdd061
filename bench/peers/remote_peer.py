#!/usr/bin/python3
# Peer of bench_remote.
#   roundtrip <port> <count>  one command per write and its reply line, count times against the command server at
#                             port, then the same client loop against a python echo server of this process that
#                             answers every line with a reply of the same length; prints both mean round trips (s)
#   read <port>               reads the object stream at port until it ends; prints the lines and the seconds from
#                             the first byte to the end
#   send <frames> <fps>       the peer of the object stream: a python server writes frames of the same 50 object lines
#                             at fps to a reader process of this script; prints the mean seconds of one frame's send
#                             and the reader's lines and seconds
import socket
import subprocess
import sys
import threading
import time

COMMAND = b"acq state\n"
REPLY = b"ok;acq state;-1\n"


def frame_text():
    return "".join("object %d: size: %d, row=%d, col=%d, box=%d:%d,%d:%d class=%d\n"
                   % (i, 40 + i, 100 + i, 20 + i, 95 + i, 105 + i, 15 + i, 25 + i, i % 3)
                   for i in range(50)).encode("ascii")


def client_loop(port, count):
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for _ in range(20):
            s.sendall(COMMAND)
            s.recv(4096)
        start = time.perf_counter()
        for _ in range(count):
            s.sendall(COMMAND)
            got = b""
            while not got.endswith(b"\n"):
                got += s.recv(4096)
        return (time.perf_counter() - start) / count


def echo_server(listener):
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b""
    while True:
        data = conn.recv(65536)
        if not data:
            return
        pending += data
        while b"\n" in pending:
            _, pending = pending.split(b"\n", 1)
            conn.sendall(REPLY)


def roundtrip(port, count):
    ours = client_loop(port, count)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    thread = threading.Thread(target=echo_server, args=(listener,), daemon=True)
    thread.start()
    peer = client_loop(listener.getsockname()[1], count)
    print(ours)
    print(peer)


def read(port):
    with socket.create_connection(("127.0.0.1", port)) as s:
        print("connected", flush=True, file=sys.stderr)
        data = bytearray()
        first = None
        while True:
            chunk = s.recv(1 << 16)
            if not chunk:
                break
            if first is None:
                first = time.perf_counter()
            data += chunk
        end = time.perf_counter()
    print(data.count(b"\n"))
    print(end - first if first else 0.0)


def send(frames, fps):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    reader = subprocess.Popen([sys.executable, __file__, "read", str(listener.getsockname()[1])],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    conn, _ = listener.accept()
    text = frame_text()
    period = 1.0 / fps
    spent = 0.0
    next_tick = time.perf_counter()
    for _ in range(frames):
        while time.perf_counter() < next_tick:
            pass
        next_tick += period
        t = time.perf_counter()
        conn.sendall(text)
        spent += time.perf_counter() - t
    conn.close()
    lines, seconds = reader.communicate()[0].split()
    print(spent / frames)
    print(lines)
    print(seconds)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "roundtrip":
        roundtrip(int(sys.argv[2]), int(sys.argv[3]))
    elif mode == "read":
        read(int(sys.argv[2]))
    elif mode == "send":
        send(int(sys.argv[2]), float(sys.argv[3]))
