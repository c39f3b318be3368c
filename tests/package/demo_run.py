#!/usr/bin/env python3
"""Runs hueza --demo as a newcomer would, in an 80 x 25 pseudo-terminal: Esc then N leaves it.
Prints the copy's path that HUEZA names on standard error; the status is HUEZA's.

  demo_run.py HUEZA TMPDIR
"""
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import time

hueza, tmpdir = sys.argv[1:3]
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", TMPDIR=tmpdir)
child = subprocess.Popen([hueza, "--demo"], stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=env,
                         start_new_session=True)
os.close(slave)
seen = b""
deadline = time.monotonic() + 10
sent = []
at_esc = 0
while child.poll() is None and time.monotonic() < deadline:
    if select.select([master], [], [], 0.1)[0]:
        try:
            seen += os.read(master, 65536)
        except OSError:
            break
    # The first screen is up once its key guide is drawn; Esc, then N at the save question.
    if not sent and b"ESC" in seen:
        time.sleep(0.2)
        at_esc = len(seen)
        os.write(master, b"\x1b")
        sent.append(time.monotonic())
    elif len(sent) == 1 and b"[Y]/[RET]" in seen[at_esc:]:
        # Only once the question is up: Esc and N read together would be one Alt+N.
        os.write(master, b"n")
        sent.append(time.monotonic())
# The terminal's end (EIO above) can come before the process has fully ended.
try:
    child.wait(timeout=max(0.0, deadline - time.monotonic()) + 1)
except subprocess.TimeoutExpired:
    child.kill()
    sys.exit(f"hueza --demo did not end; keys sent: {len(sent)}")
err = child.stderr.read().decode()
found = re.search(r"^hueza: the demo edited a copy, (\S+)$", err, re.M)
if not found:
    sys.exit(f"no copy named on standard error: {err!r}")
print(found.group(1))
sys.exit(child.returncode)
