#!/usr/bin/python3
"""A camera's WebSocket control server on loopback, scripted by a JSON file.

Usage: mvx_camera.py SCRIPT LOG
Prints "PORT <n>" once it listens on 127.0.0.1. SCRIPT holds:
  "hello": the first message after the upgrade, a text or a list of texts sent as the fragments of one message
           (default {"streamID":"s1"}); null sends nothing,
  "refuse": true answers the upgrade with HTTP 404,
  "replies": {request text: [answer, ...]}: the n-th time a request arrives the n-th answer is sent (the last
           one again once they run out); an answer is a list of messages, each a text or a list of fragments,
           or {"after": seconds, "message": message}: sent that long after the request while the camera goes on
           answering, and logged as "LATE <message>" once sent.
  "auto": true answers every other request as a camera that takes everything would: set requests with their
           code and errorCode 0, get requests with "exposure" (default 4) or "framePeriod" (default 10).
  "flood": {"bytes": n, "seconds": s}: from the first request on, text messages of n bytes nobody asked for, as
           fast as the connection takes them, for s seconds, while the requests are answered; logged as
           "FLOOD <count>" when it ends.
LOG gets one line per event: "RECV <text>", "PING <payload>", "LATE <message>", "CLOSE".
"""
import asyncio
import http
import json
import sys

import websockets
import websockets.server

script = json.load(open(sys.argv[1]))
log = open(sys.argv[2], "a", buffering=1)


class Camera(websockets.server.WebSocketServerProtocol):
    async def pong(self, data=b""):
        log.write("PING %s\n" % bytes(data).decode("latin-1"))
        await super().pong(data)


pending = set()


async def send_later(ws, seconds, message):
    await asyncio.sleep(seconds)
    try:
        await send(ws, message)
    except websockets.ConnectionClosed:
        return
    log.write("LATE %s\n" % json.dumps(message))


async def send(ws, message):
    if isinstance(message, dict):
        task = asyncio.ensure_future(send_later(ws, message["after"], message["message"]))
        pending.add(task)
        task.add_done_callback(pending.discard)
    elif isinstance(message, list):
        await ws.send(iter(message))
    else:
        await ws.send(message)


SET_CODES = {"exposure": 1000, "framePeriod": 1001, "shutterManualOpen": 1007, "shutterManualClose": 1008}


def automatic(text):
    try:
        request = json.loads(text)
    except ValueError:
        return '{"code":0}'
    sub = request.get("subCmd")
    if request.get("cmd") == "get":
        code = 2000 if sub == "exposure" else 2001
        return json.dumps({"code": code, "value": script.get(sub, 4 if sub == "exposure" else 10)})
    return json.dumps({"code": SET_CODES.get(sub, 0), "errorCode": 0})


async def process_request(path, headers):
    if script.get("refuse") or path != "/ws/":
        return http.HTTPStatus.NOT_FOUND, [], b"not here\n"
    return None


async def flood(ws, size, seconds):
    # Whole frames written straight to the connection, a batch at a time as it drains: faster than one send per
    # message, as a camera's own firmware would write them.
    payload = ('{"status":"%s"}' % ("s" * max(0, size - 13))).encode()
    header = b"\x81" + (bytes([len(payload)]) if len(payload) < 126 else
                        b"\x7e" + len(payload).to_bytes(2, "big") if len(payload) < 65536 else
                        b"\x7f" + len(payload).to_bytes(8, "big"))
    per_batch = max(1, 262144 // (len(header) + len(payload)))
    batch = (header + payload) * per_batch
    count = 0
    loop = asyncio.get_running_loop()
    end = loop.time() + seconds
    while loop.time() < end and not ws.transport.is_closing():
        if ws.transport.get_write_buffer_size() < 1048576:
            ws.transport.write(batch)
            count += per_batch
        await asyncio.sleep(0.001)
    log.write("FLOOD %d\n" % count)


async def handler(ws, path=None):
    hello = script.get("hello", '{"streamID":"s1"}')
    if hello is not None:
        await send(ws, hello)
    flooding = "flood" not in script
    replies = script.get("replies", {})
    try:
        async for text in ws:
            log.write("RECV %s\n" % text)
            if not flooding:
                flooding = True
                task = asyncio.ensure_future(flood(ws, script["flood"]["bytes"], script["flood"]["seconds"]))
                pending.add(task)
                task.add_done_callback(pending.discard)
            answers = replies.get(text, [])
            if not answers and script.get("auto"):
                answers = [[automatic(text)]]
            if answers:
                answer = answers.pop(0) if len(answers) > 1 else answers[0]
                for message in answer:
                    await send(ws, message)
    except websockets.ConnectionClosed:
        pass
    log.write("CLOSE\n")


async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, create_protocol=Camera,
                                process_request=process_request, ping_interval=None) as server:
        port = server.sockets[0].getsockname()[1]
        print("PORT %d" % port, flush=True)
        await asyncio.Future()


asyncio.run(main())
