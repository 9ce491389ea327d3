#!/usr/bin/env python3
"""Records what a program prints on a 24 x 80 pseudo-terminal with
TERM=xterm-256color while a script of keystrokes is typed into it.

usage: record.py OUT_FILE DELAY_AND_KEYS_JSON -- COMMAND [ARGS...]
The keystroke script is a JSON list of [seconds_to_wait, "keys"] pairs;
keys use Python string escapes ("\\r", "\\x1b[A")."""
import fcntl
import json
import os
import pty
import select
import struct
import sys
import termios
import time

ROWS, COLS = 24, 80


def main():
    out_path, script = sys.argv[1], json.loads(sys.argv[2])
    cmd = sys.argv[sys.argv.index('--') + 1:]
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(TERM='xterm-256color', LANG='C.UTF-8', LC_ALL='C.UTF-8',
                          COLUMNS=str(COLS), LINES=str(ROWS))
        os.execvp(cmd[0], cmd)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', ROWS, COLS, 0, 0))
    data = bytearray()

    def pump(seconds):
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return True
            r, _, _ = select.select([fd], [], [], left)
            if r:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    return False
                if not chunk:
                    return False
                data.extend(chunk)

    for wait, keys in script:
        if not pump(wait):
            break
        os.write(fd, keys.encode('utf-8').decode('unicode_escape').encode('latin-1'))
    pump(3)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    with open(out_path, 'wb') as f:
        f.write(data)
    print(f'{out_path}: {len(data)} bytes')


if __name__ == '__main__':
    main()
