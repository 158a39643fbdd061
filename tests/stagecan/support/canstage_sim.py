#!/usr/bin/python3
"""A serial-line CAN adapter with a CANopen stage controller (node 0x6E) behind it, on one end of a pty pair.

The library under test holds the other end. Every line received is logged with a monotonic time stamp, one JSON
object per line, so that tests check order and timing from the simulator's side. Commands on standard input
change the controller while it runs:
    set <index> <subindex> <value>     store an object value (numbers in any base Python reads)
    motion on|off                      whether a target write starts a move
    error <value>                      value of the error object 0x3001
"""

import argparse
import json
import struct
import sys
import threading
import time

import serial
from can.interfaces.slcan import slcanBus

REQUEST_ID = 0x66E
REPLY_ID = 0x5EE
BELL = b'\x07'
CR = b'\r'
BITRATE_OF_COMMAND = {command: rate for rate, command in slcanBus._BITRATES.items()}


class Controller:
    def __init__(self, args):
        self.lock = threading.Lock()
        self.objects = {
            (0x3120, 0): 0x09,  # both button inputs high: not pressed
            (0x3100, 0): 4000,  # analog button input above its threshold: not pressed
            (0x3772, 0): 0,
            (0x3763, 0): 0,
            (0x3001, 0): 0,
            (0x37B1, 0): 0,
            (0x3362, 0): 0,
            (0x3002, 0): 0,
            (0x302F, 1): args.model,
            (0x302F, 2): args.version,
        }
        self.homing = not args.no_homing
        self.homing_s = args.homing_ms / 1000.0
        self.motion = not args.no_motion
        self.homing_until = None
        self.velocity_units = 0
        self.target = None
        self.position = 0.0
        self.last_tick = time.monotonic()

    def key(self, index, subindex):
        if index == 0x302F:
            return (index, subindex)
        return (index, 0)

    def read(self, index, subindex):
        with self.lock:
            return self.objects.get(self.key(index, subindex))

    def write(self, index, subindex, value, now):
        with self.lock:
            self.objects[self.key(index, subindex)] = value
            if index == 0x37B0 and value == 1 and self.homing:
                self.objects[(0x37B1, 0)] |= 1
                self.homing_until = now + self.homing_s
            elif index == 0x3300:
                self.velocity_units = value
            elif index == 0x3790 and self.motion:
                self.target = struct.unpack('<i', struct.pack('<I', value))[0]
                self.objects[(0x3002, 0)] = (self.objects[(0x3002, 0)] | 0x08) & ~0x10
            elif index == 0x3004 and value == 0:
                self.target = None
                self.objects[(0x3362, 0)] = 0
                self.objects[(0x3002, 0)] &= ~0x08

    def tick(self, now):
        with self.lock:
            dt = now - self.last_tick
            self.last_tick = now
            if self.homing_until is not None and now >= self.homing_until:
                self.homing_until = None
                self.objects[(0x37B1, 0)] &= ~1
                self.objects[(0x3772, 0)] = 0
                self.position = 0.0
                self.objects[(0x3002, 0)] = 0x10
            if self.target is None:
                return
            # 8 counts per millimetre, 40 velocity units per mm/s
            step = self.velocity_units / 40 * 8 * dt
            if abs(self.target - self.position) <= step:
                self.position = float(self.target)
                self.target = None
                self.objects[(0x3362, 0)] = 0
                self.objects[(0x3002, 0)] = (self.objects[(0x3002, 0)] & ~0x08) | 0x10
            else:
                sign = 1 if self.target > self.position else -1
                self.position += sign * step
                self.objects[(0x3362, 0)] = (sign * self.velocity_units) & 0xFFFFFFFF
            self.objects[(0x3772, 0)] = int(self.position) & 0xFFFFFFFF

    def command(self, words):
        if words[0] == 'set' and len(words) == 4:
            index, subindex, value = int(words[1], 0), int(words[2], 0), int(words[3], 0)
            with self.lock:
                self.objects[self.key(index, subindex)] = value & 0xFFFFFFFF
                if index == 0x3772:
                    self.position = float(value)
        elif words[0] == 'motion' and len(words) == 2:
            with self.lock:
                self.motion = words[1] == 'on'
        elif words[0] == 'error' and len(words) == 2:
            with self.lock:
                self.objects[(0x3001, 0)] = int(words[1], 0) & 0xFFFFFFFF


def frame_text(identifier, data):
    return ('t%03X%d' % (identifier, len(data)) + ''.join('%02X' % b for b in data)).encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--port', required=True)
    parser.add_argument('--log', required=True)
    parser.add_argument('--model', type=int, default=7)
    parser.add_argument('--version', type=int, default=1013)
    parser.add_argument('--homing-ms', type=int, default=300)
    parser.add_argument('--no-homing', action='store_true')
    parser.add_argument('--no-motion', action='store_true')
    parser.add_argument('--version-reply', default='V1013', help='empty for no reply at all')
    parser.add_argument('--version-no-cr', action='store_true', help='the reply never completes its line')
    args = parser.parse_args()

    controller = Controller(args)
    log = open(args.log, 'w', buffering=1)
    port = serial.Serial(args.port, timeout=0.002)
    channel_open = False

    def control():
        for line in sys.stdin:
            words = line.split()
            if words:
                controller.command(words)

    threading.Thread(target=control, daemon=True).start()
    print('ready', flush=True)

    def answer(line, now):
        nonlocal channel_open
        entry = {'t': now, 'line': line}
        reply = b''
        if line == 'C':
            channel_open = False
            reply = CR
        elif line == '':
            reply = BELL
        elif line == 'V':
            reply = args.version_reply.encode()
            if reply and not args.version_no_cr:
                reply += CR
        elif line.startswith('S') and line in BITRATE_OF_COMMAND:
            entry['bitrate'] = BITRATE_OF_COMMAND[line]
            reply = CR
        elif line == 'O':
            channel_open = True
            reply = CR
        elif line.startswith('t') and channel_open:
            reply = b'z' + CR
            identifier = int(line[1:4], 16)
            data = bytes.fromhex(line[5:])
            if identifier == REQUEST_ID and len(data) == 8:
                command, index, subindex, value = struct.unpack('<BHBI', data)
                entry['sdo'] = [command, index, subindex, value]
                if command == 0x40:
                    stored = controller.read(index, subindex)
                    if stored is not None:
                        reply += frame_text(REPLY_ID, struct.pack('<BHBI', 0x43, index, subindex, stored)) + CR
                elif command == 0x23:
                    controller.write(index, subindex, value, now)
                    reply += frame_text(REPLY_ID, struct.pack('<BHBI', 0x60, index, subindex, 0)) + CR
        else:
            reply = BELL
        log.write(json.dumps(entry) + '\n')
        if reply:
            port.write(reply)

    pending = b''
    try:
        while True:
            chunk = port.read(max(1, port.in_waiting))
            now = time.monotonic()
            controller.tick(now)
            if not chunk:
                continue
            pending += chunk
            while CR in pending:
                line, _, pending = pending.partition(CR)
                answer(line.decode('latin-1'), now)
    except (serial.SerialException, OSError):
        pass


if __name__ == '__main__':
    main()
