#!/usr/bin/python3
# A scripted serial controller for the stage tests, on one end of a socat pseudo-terminal pair.
# rules.json: {"terminator": "\r", "rules": [{"match": "...", "prefix": false, "skip": 0, "reply": [...]}]}
# "times": answer only that often, then leave the command to later rules; "echo": answer with the command
# without its first character; "when": the rule holds only in that state of the fake (the state starts as "");
# "set": the state after the rule has answered. States let a fake controller run through a motion.
# A reply is a list of chunks: {"bytes": "..."} written as is (latin-1), {"sleep": seconds}, {"flood": "...",
# "seconds": s}: the text written again and again, as fast as the line takes it, for s seconds at most or until
# the line closes, while commands are still read and logged.
# Every command received is logged as "<monotonic seconds>\t<hex of the command>"; "OPEN" once the port is open
# (opening flushes what arrived before), "HUP" when the line closes.
import json
import sys
import threading
import time

import serial


def flood(port, text, seconds):
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            port.write(text)
    except (serial.SerialException, OSError):
        pass


def serve(device, log_path, terminator, answer):
    """Reads commands ended by terminator from the pty, logs each and hands it to answer(command, port)."""
    log = open(log_path, "a", buffering=1)
    port = serial.Serial(device, timeout=0.005)
    log.write("OPEN\n")
    buffer = b""
    try:
        while True:
            data = port.read(256)
            if not data:
                continue
            buffer += data
            while terminator in buffer:
                command, buffer = buffer.split(terminator, 1)
                log.write("%.6f\t%s\n" % (time.monotonic(), command.hex()))
                answer(command, port)
    except (serial.SerialException, OSError):
        pass
    log.write("HUP\n")
    log.close()


def main():
    device, rules_path, log_path = sys.argv[1:4]
    with open(rules_path) as f:
        config = json.load(f)
    terminator = config.get("terminator", "\r").encode("latin-1")
    rules = config.get("rules", [])
    seen = {}
    state = [""]

    def answer(command, port):
        text = command.decode("latin-1")
        for index, rule in enumerate(rules):
            match = rule["match"]
            if "when" in rule and rule["when"] != state[0]:
                continue
            if text == match or (rule.get("prefix") and text.startswith(match)):
                seen[index] = seen.get(index, 0) + 1
                if seen[index] <= rule.get("skip", 0):
                    break
                if seen[index] > rule.get("skip", 0) + rule.get("times", 1 << 30):
                    continue
                if rule.get("echo"):
                    port.write(command[1:] + terminator)
                for chunk in rule.get("reply", []):
                    if "flood" in chunk:
                        threading.Thread(target=flood, daemon=True,
                                         args=(port, chunk["flood"].encode("latin-1"),
                                               chunk.get("seconds", 5.0))).start()
                    elif "sleep" in chunk:
                        port.flush()
                        time.sleep(chunk["sleep"])
                    else:
                        port.write(chunk["bytes"].encode("latin-1"))
                port.flush()
                state[0] = rule.get("set", state[0])
                break

    serve(device, log_path, terminator, answer)


if __name__ == "__main__":
    main()
