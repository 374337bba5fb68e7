#!/usr/bin/env python3
"""Runs a program in a pseudo-terminal of 25 x 80 and keeps every byte it writes.

  pty_run.py OUT [--env NAME=VALUE]... [--step STEP]... -- COMMAND...

Steps, in order:  wait=TEXT    until TEXT has been written (10 s at most, else exit 3)
                  send=BYTES   type the bytes (Python escapes: \\r, \\x1b, \\xe9)
                  sleep=SECONDS
After the last step the program has 10 s to end (else it is killed and the exit is 3).
OUT gets the bytes; the exit status is the program's.
"""
import codecs
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time


def main():
    args = sys.argv[1:]
    out_path = args.pop(0)
    env = dict(os.environ)
    steps = []
    while args and args[0] != "--":
        opt, val = args.pop(0), args.pop(0)
        if opt == "--env":
            name, _, value = val.partition("=")
            if value == "" and name.endswith("!"):
                env.pop(name[:-1], None)
            else:
                env[name] = value
        elif opt == "--step":
            steps.append(val)
        else:
            sys.exit("pty_run.py: unknown option " + opt)
    command = args[1:]

    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(command[0], command, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    seen = bytearray()

    def pump(seconds):
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return True
            r, _, _ = select.select([fd], [], [], left)
            if not r:
                return True
            try:
                data = os.read(fd, 65536)
            except OSError:
                return False
            if not data:
                return False
            seen.extend(data)

    status = None
    for step in steps:
        kind, _, val = step.partition("=")
        if kind == "wait":
            want = val.encode("latin-1")
            end = time.time() + 10
            while want not in seen and time.time() < end:
                if not pump(0.1):
                    break
            if want not in seen:
                sys.stderr.write("pty_run.py: timed out waiting for %r\n" % val)
                status = 3
                break
        elif kind == "send":
            os.write(fd, codecs.decode(val, "unicode_escape").encode("latin-1"))
        elif kind == "sleep":
            pump(float(val))
    end = time.time() + 10
    while status is None:
        if not pump(0.1):
            pass
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(code)
            break
        if time.time() > end:
            status = 3
            break
    if status == 3:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except OSError:
            pass
    pump(0.2)
    with open(out_path, "wb") as f:
        f.write(seen)
    sys.exit(status)


if __name__ == "__main__":
    main()
