#!/usr/bin/python3
# A small scanning kit's motion controller that moves, on one end of a socat pseudo-terminal pair: commands end
# with a carriage return, answers with ETX. It keeps a position in steps, runs each absolute or relative move at
# the speed last set (steps per second) and reports it moving for at least the seconds of an optional fifth
# argument (0.3), so that a status poll sees every move. Arguments as serial_fake.py's: device, rules file (not read), log; every command received
# is logged as "<monotonic seconds>\t<hex of the command>", "OPEN" once the port is open, "HUP" when it closes.
import sys
import time

from serial_fake import serve

ETX = b"\x03"


class Axis:
    def __init__(self, min_move):
        self.position = 0.0
        self.speed = 10000.0
        self.start = 0.0
        self.target = None
        self.started = 0.0
        self.min_move = min_move

    def now_position(self, now):
        if self.target is None:
            return self.position
        duration = max(abs(self.target - self.start) / max(self.speed, 1.0), self.min_move)
        done = min((now - self.started) / duration, 1.0)
        if done >= 1.0:
            self.position = float(self.target)
            self.target = None
            return self.position
        return self.start + (self.target - self.start) * done

    def move_to(self, target, now):
        self.position = self.now_position(now)
        self.start = self.position
        self.target = target
        self.started = now

    def abort(self, now):
        self.position = self.now_position(now)
        self.target = None


def main():
    device, _rules, log_path = sys.argv[1:4]
    axis = Axis(float(sys.argv[4]) if len(sys.argv) > 4 else 0.3)

    def answer(command, port):
        now = time.monotonic()
        text = command.decode("latin-1")
        reply = None
        if text == "\x10,ve":
            reply = "MOCO 3\r2.05"
        elif text == "\\":
            axis.now_position(now)
            reply = "0M0:%X" % (4 if axis.target is None else 0)
        elif text == "'":
            reply = "0P0:%d" % int(round(axis.now_position(now)))
        elif text.startswith("dv"):
            axis.speed = float(int(text[2:]))
        elif text.startswith("ma"):
            axis.move_to(int(text[2:]), now)
        elif text.startswith("mr"):
            axis.move_to(axis.now_position(now) + int(text[2:]), now)
        elif text == "dh":
            axis.abort(now)
            axis.position = 0.0
        elif text.startswith("ab"):
            axis.abort(now)
        if reply is not None:
            port.write(reply.encode("latin-1") + ETX)
            port.flush()

    serve(device, log_path, b"\r", answer)


if __name__ == "__main__":
    main()
