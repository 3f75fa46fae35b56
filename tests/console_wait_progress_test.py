#!/usr/bin/python3
"""How the console program shows a wait: on a terminal one line with the time waited, redrawn in
place and gone without a trace when the wait ends (the restart into the bootloader, --wait-device);
on a pipe the lines of before, without a carriage return; in JSON and the log one event that ends
each wait with its waited_ms. Against the simulated device, on a pseudo-terminal.

    console_wait_progress_test.py LUMARIS_UPDATE [UNITTEST ARGUMENT...]
"""
import json
import os
import re
import signal
import unittest

import console_harness as harness
from console_harness import QUICK, InScratchFolder, on_terminal, run, run_json, run_json_reacting, screen

RESTART = "waiting for the device to restart into its bootloader"
DEVICE = "waiting for a Lumaris device to be attached (Ctrl+C stops)"

# A screen wide enough that no line of a run wraps: rows are lines.
WIDE = 500


def drawn(shown, what):
    """The seconds of each drawing of the wait line for `what`, in order."""
    return [int(s) for s in re.findall("\r" + re.escape(what) + r": (\d+) s\x1b\[K", shown)]


def until_programming(lines):
    """The lines before the pages, their times made N: a terminal shows the pages as a bar, a pipe
    as lines, and two runs take their own time."""
    lines = lines[:lines.index("programming 53 pages")] if "programming 53 pages" in lines else lines
    return [re.sub(r"after \d+ (ms|s)\b", r"after N \1", line) for line in lines]


class OnATerminal(unittest.TestCase):
    def test_each_wait_shows_its_time_on_one_line_and_gives_way_to_how_it_ended(self):
        cases = [
            # name, options, the wait's words, the pipe's line for the wait, the terminal's line after it
            ("restart", ["--restart-delay", "3000"], RESTART, None, "bootloader there after N ms"),
            ("--wait-device", ["--wait-device", "--plug-in-after", "2500"], DEVICE, DEVICE,
             "a Lumaris device was attached after N s"),
        ]
        for name, args, what, piped, ended in cases:
            with self.subTest(name):
                code, shown = on_terminal(args + ["--yes", *QUICK])
                seconds = drawn(shown, what)
                # Drawn at once and again as the seconds pass (0, 1, 2 on an idle machine; a loaded one
                # may miss a tick, never all of the second and a half after the first second).
                self.assertEqual(code, 0, shown)
                self.assertTrue(seconds and seconds == sorted(seconds) and seconds[0] == 0 and seconds[-1] >= 1,
                                f"the wait's line, drawn with its seconds: {seconds}\n{shown!r}")
                rows = until_programming(screen(shown, WIDE))
                self.assertFalse([r for r in rows if what in r], f"the wait's line is gone: {rows}")
                # And it is not drawn again once the wait has ended.
                end = re.search(ended.replace("N", r"\d+"), shown)
                self.assertTrue(end and shown.rindex(what) < end.start(), f"drawn after the wait ended: {shown!r}")
                # A pipe gets the lines of before, and no carriage return.
                ran = run(args + ["--yes", *QUICK])
                self.assertEqual(ran.code, 0, ran.err)
                self.assertNotIn("\r", ran.out)
                lines = until_programming(ran.out.splitlines())
                self.assertEqual([l for l in lines if what in l], [piped] if piped else [])
                # The screen holds what the pipe got, the wait's line replaced by how it ended.
                want = [ended if l == piped else l for l in lines]
                self.assertEqual(rows, want, "the screen against the pipe's lines")
                self.assertIn(ended, rows)

    def test_a_wait_cut_short_leaves_nothing_of_its_line(self):
        cases = [
            # name, options, typed after, exit code, the wait's words, the last line
            ("--wait-device runs out", ["--wait-device", "2", "--no-device"], None, 1, DEVICE.replace(
                " (", ", 2 s at most ("), "no Lumaris device was attached within 2 s: nothing was written"),
            ("Ctrl+C during --wait-device", ["--wait-device", "--no-device"], b": 1 s", 130, DEVICE,
             "interrupted while waiting for a device: nothing was written"),
            ("the fixed restart wait, the device not back", ["--restart-delay", "60000", "--restart-wait", "1500"],
             None, 1, RESTART, None),
            # Another device arrives during a 3 s restart: the bus change ends the wait.
            ("a bus change during the restart", ["--more-devices", "application+300", "--restart-delay", "3000"],
             None, 1, RESTART, None),
        ]
        for name, args, after, exit_code, what, last in cases:
            with self.subTest(name):
                code, shown = on_terminal(args + QUICK, after, [b"\x03"] if after else [])
                rows = [r for r in screen(shown, WIDE) if r]
                self.assertEqual(code, exit_code, shown)
                self.assertTrue(drawn(shown, what), f"the wait's line was drawn: {shown!r}")
                self.assertFalse([r for r in rows if what in r or re.search(r": \d+ s$", r)],
                                 f"nothing left of the wait's line: {rows}")
                if last:
                    self.assertEqual(rows[-1], last)
                if name.startswith("the fixed"):
                    # Its end in the line that says how it ended, at the wait's length or a little past it.
                    ended = [int(m.group(1)) for m in map(re.compile(r"no bootloader after (\d+) ms$").match, rows) if m]
                    self.assertTrue(len(ended) == 1 and ended[0] >= 1500, rows)

    def test_a_narrow_terminal_gets_the_line_shortened_never_wrapped(self):
        columns = 40
        code, shown = on_terminal(["--wait-device", "2", "--no-device"], columns=columns)
        lines = re.findall(r"\r([^\r\n\x1b]+)\x1b\[K", shown)
        self.assertEqual(code, 1, shown)
        self.assertTrue(lines and all(len(l) < columns and re.search(r"\.\.\.: \d s$", l) for l in lines),
                        f"each line drawn fits in {columns - 1} columns and keeps its time: {lines}")
        result = "no Lumaris device was attached within 2 s: nothing was written"
        self.assertEqual([r for r in screen(shown, columns) if r], [result[:columns].rstrip(), result[columns:]],
                         "only the result, wrapped, is on the screen")

    def test_quiet_and_json_show_no_wait_line(self):
        for form in (["-q"], ["--json"]):
            with self.subTest(form=form):
                code, shown = on_terminal(form + ["--wait-device", "--plug-in-after", "1500", "--yes", *QUICK])
                self.assertEqual(code, 0, shown)
                self.assertNotIn("\x1b[K", shown)
                self.assertNotIn("waiting for", shown.replace('"waiting_for_device"', ""))
                if form == ["--json"]:
                    harness.json_lines(shown.replace("\r\n", "\n"), "the terminal")


class WaitedMs(InScratchFolder):
    def test_the_restart_wait_ends_with_its_waited_ms(self):
        ran = run_json(["--restart-delay", "3000", "--yes", *QUICK])
        awaited = ran.of("restart_awaited")
        self.assertEqual((ran.code, len(awaited)), (0, 1), ran.err)
        # The device is off the bus 3000 ms from its mode switch, a little before the wait starts.
        self.assertGreaterEqual(awaited[0]["waited_ms"], 2500)
        self.assertGreaterEqual(awaited[0]["t_ms"], awaited[0]["waited_ms"])

    def test_each_end_of_wait_device_comes_as_device_waited_in_json_and_the_log(self):
        log = os.path.join(self.folder, "log.jsonl")
        sigint_when_waiting = [(lambda e: e["event"] == "waiting_for_device", [signal.SIGINT])]
        cases = [
            # name, options, reactions, end, exit code, waited_ms at least
            ("attached", ["--wait-device", "--plug-in-after", "2500", "--yes", *QUICK], None, "attached", 0, 2000),
            ("timed out", ["--wait-device", "2", "--no-device"], None, "timed-out", 1, 2000),
            ("stopped", ["--wait-device", "--no-device"], sigint_when_waiting, "stopped", 130, 0),
            # The first count finds nothing, the third fails.
            ("no count", ["--wait-device", "--plug-in-after", "5000", "--fault", "fail-count:3"], None,
             "no-device-count", 1, 200),
        ]
        for name, args, reactions, end, exit_code, least in cases:
            with self.subTest(name):
                if os.path.exists(log):
                    os.remove(log)
                args = args + ["--log", log]
                ran = run_json_reacting(args, reactions) if reactions else run_json(args)
                kinds = [e["event"] for e in ran.events]
                self.assertEqual(ran.code, exit_code, ran.err)
                self.assertEqual(kinds[:2], ["waiting_for_device", "device_waited"], kinds)
                self.assertEqual(kinds.count("device_waited"), 1, kinds)
                waited = ran.events[1]
                self.assertEqual(waited["end"], end)
                self.assertGreaterEqual(waited["waited_ms"], least)
                self.assertGreaterEqual(waited["t_ms"], waited["waited_ms"])
                with open(log) as f:
                    logged = [json.loads(line) for line in f]
                self.assertIn(waited, logged, "the log holds the same line")

    def test_no_wait_no_event(self):
        ran = run_json(["--wait-device", "5", "--yes", *QUICK])
        self.assertEqual(ran.code, 0, ran.err)
        self.assertFalse(ran.of("waiting_for_device") + ran.of("device_waited"))


if __name__ == "__main__":
    harness.main("LUMARIS_UPDATE")
