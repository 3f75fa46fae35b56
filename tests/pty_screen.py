#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal, as if typed in a terminal window, and
writes what it showed to standard output as plain UTF-8 text, lines ending
in a bare line feed: the cursor
moves that Wine's console sends to a terminal are turned back into the
blanks they stand for, other control sequences are dropped. Exits with the
command's exit code. For scripts/wine-console-tests.sh.

    pty_screen.py [--when TEXT --type KEYS]... COMMAND [ARG...]

Each --when/--type pair, in order, waits until the screen shows TEXT once
more than it did when the pair before it typed, then types KEYS (UTF-8;
"\\r" is Enter, "\\x03" Ctrl+C, as a terminal sends them).
"""
import fcntl
import os
import pty
import re
import select
import struct
import sys
import termios


def plain(shown):
    shown = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), shown)
    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", shown)
    return re.sub(rb"\r+\n", b"\n", shown)


def main(argv):
    answers = []
    while len(argv) >= 4 and argv[0] == "--when" and argv[2] == "--type":
        keys = argv[3].encode().decode("unicode_escape").encode("latin-1")
        answers.append((argv[1].encode(), keys))
        argv = argv[4:]
    pid, fd = pty.fork()
    if pid == 0:
        # Wide enough that no line is wrapped.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 500, 0, 0))
        if answers:
            # Keys typed before Wine's console takes the terminal over reach
            # it as typed: Enter stays a CR, Ctrl+C a byte for it to act on,
            # nothing is echoed twice.
            attrs = termios.tcgetattr(0)
            attrs[0] &= ~termios.ICRNL
            attrs[3] &= ~(termios.ECHO | termios.ICANON | termios.ISIG)
            termios.tcsetattr(0, termios.TCSANOW, attrs)
        os.execvp(argv[0], argv)
    shown = b""
    seen = 0  # how often the next answer's text had been shown when the last one was typed
    while select.select([fd], [], [], 120)[0]:
        try:
            data = os.read(fd, 65536)
        except OSError:  # the command ended and closed the terminal
            break
        if not data:
            break
        shown += data
        if answers and plain(shown).count(answers[0][0]) > seen:
            _, keys = answers.pop(0)
            os.write(fd, keys)
            seen = plain(shown).count(answers[0][0]) if answers else 0
    _, status = os.waitpid(pid, 0)
    sys.stdout.buffer.write(plain(shown))
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
