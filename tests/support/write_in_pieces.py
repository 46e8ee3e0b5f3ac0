"""Writes FILE to standard output (a pipe or FIFO) in pieces of the given sizes, each once the
reader has taken everything before it, so that every piece reaches the reader as a read of its
own:  write_in_pieces.py FILE SIZE..."""
import array
import fcntl
import os
import sys
import termios
import time

data = open(sys.argv[1], "rb").read()
at = 0
deadline = time.monotonic() + 60  # a reader that stops taking bytes must not hang the suite
for size in [int(size) for size in sys.argv[2:]]:
    try:
        os.write(1, data[at:at + size])
    except BrokenPipeError:
        sys.exit(0)  # the reader stopped early, as it may on a bad listing
    at += size
    held = array.array("i", [1])
    while held[0] > 0:
        if time.monotonic() > deadline:
            sys.exit(1)
        fcntl.ioctl(1, termios.FIONREAD, held)
        time.sleep(0.005)
