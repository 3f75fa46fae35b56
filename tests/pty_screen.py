#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal, as if typed in a terminal window, and
writes what it showed to standard output as plain UTF-8 text, lines ending
in a bare line feed: the cursor
moves that Wine's console sends to a terminal are turned back into the
blanks they stand for, other control sequences are dropped. Exits with the
command's exit code. For scripts/wine-console-tests.sh.

    pty_screen.py [--replay] [--raw FILE] [--when TEXT --type KEYS]... COMMAND [ARG...]

--replay writes instead the rows a terminal 500 columns wide shows at the
end (screen() below), so that a line redrawn in place shows as it was left;
--raw FILE also keeps every byte the command wrote. Each --when/--type pair,
in order, waits until the screen shows TEXT once more than it did when the
pair before it typed, then types KEYS (UTF-8; "\\r" is Enter, "\\x03"
Ctrl+C, as a terminal sends them).
"""
import fcntl
import os
import pty
import re
import select
import struct
import sys
import termios

CSI = re.compile(r"\x1b\[([0-9;?]*)([A-Za-z])")
OSC = re.compile(r"\x1b\][^\x07]*\x07")


def screen(shown, columns=80):
    """What a terminal `columns` wide shows at the end of `shown` (the text
    a program wrote to it), as its rows without their trailing blanks: text
    overwrites what is under the cursor and wraps at the last column, \\r
    returns to the row's start, \\n goes down a row, ESC [ K erases to the
    row's end (ESC [ 2 K the whole row), ESC [ n C moves right; other escape
    sequences change nothing here. A line redrawn in place leaves what it
    did not overwrite or erase, as a real screen does."""
    rows, row, column = [[]], 0, 0
    i = 0
    while i < len(shown):
        csi = CSI.match(shown, i)
        osc = None if csi else OSC.match(shown, i)
        if csi:
            if csi.group(2) == "K":
                del rows[row][0 if csi.group(1) == "2" else column:]
            elif csi.group(2) == "C" and (csi.group(1).isdigit() or not csi.group(1)):
                column = min(column + int(csi.group(1) or 1), columns)
            i = csi.end()
            continue
        if osc:
            i = osc.end()
            continue
        c = shown[i]
        i += 1
        if c == "\r":
            column = 0
            continue
        if c == "\b":
            column = max(column - 1, 0)
            continue
        if c != "\n" and c < " ":
            continue
        if c == "\n" or column == columns:
            row, column = row + 1, 0
            if row == len(rows):
                rows.append([])
            if c == "\n":
                continue
        line = rows[row]
        line.extend(" " * (column + 1 - len(line)))
        line[column] = c
        column += 1
    return ["".join(line).rstrip(" ") for line in rows]


def plain(shown):
    shown = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), shown)
    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", shown)
    return re.sub(rb"\r+\n", b"\n", shown)


def main(argv):
    replay, raw, answers = False, None, []
    while argv and argv[0] in ("--replay", "--raw", "--when"):
        if argv[0] == "--replay":
            replay, argv = True, argv[1:]
        elif argv[0] == "--raw":
            raw, argv = argv[1], argv[2:]
        elif len(argv) >= 4 and argv[2] == "--type":
            keys = argv[3].encode().decode("unicode_escape").encode("latin-1")
            answers.append((argv[1].encode(), keys))
            argv = argv[4:]
        else:
            break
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
    if raw:
        with open(raw, "wb") as f:
            f.write(shown)
    if replay:
        rows = screen(shown.decode(errors="replace"), 500)
        sys.stdout.buffer.write("\n".join(rows).encode())
        return os.waitstatus_to_exitcode(status)
    sys.stdout.buffer.write(plain(shown))
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
