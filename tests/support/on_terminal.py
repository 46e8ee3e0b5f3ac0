"""Runs a command with some of its standard streams on one pseudo-terminal, in raw mode so that
its bytes arrive exactly as written, and saves what the terminal received:

    on_terminal.py STREAMS SAVED COMMAND...

STREAMS is "out", "err" or "out,err"; the other streams are this script's own. With "in" among
them (such as "in,err"), standard input is the terminal too, with line editing on and echo off,
so that a typed line is read as a person types it and ^D at a line's start is the end of input:
the bytes of this script's own standard input are typed into it. The exit status is the
command's (128+n for signal n)."""
import os
import pty
import select
import subprocess
import sys
import termios
import time
import tty

streams, saved, command = sys.argv[1].split(","), sys.argv[2], sys.argv[3:]
master, slave = pty.openpty()
tty.setraw(slave)
if "in" in streams:
    modes = termios.tcgetattr(slave)
    modes[3] |= termios.ICANON  # lines and ^D; output stays raw, echo off
    termios.tcsetattr(slave, termios.TCSANOW, modes)
proc = subprocess.Popen(command,
                        stdin=slave if "in" in streams else None,
                        stdout=slave if "out" in streams else None,
                        stderr=slave if "err" in streams else None,
                        start_new_session=True)
os.close(slave)
if "in" in streams:
    os.write(master, sys.stdin.buffer.read())
seen = b""
deadline = time.monotonic() + 20  # a program that never ends must not hang the suite
while time.monotonic() < deadline:
    if select.select([master], [], [], 0.1)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # every writer has closed the terminal
            break
        if not chunk:
            break
        seen += chunk
    elif proc.poll() is not None:
        break
try:
    status = proc.wait(5)
except subprocess.TimeoutExpired:
    proc.kill()
    status = proc.wait()
open(saved, "wb").write(seen)
sys.exit(status if status >= 0 else 128 - status)
