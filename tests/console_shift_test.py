#!/usr/bin/python3
"""The console program as a production station (--station) against simulated
shifts (--shift): which unit each run acted on (--sim-summary), the verdict on
each unit, the log of the shift, and how the shift ends (end of input, Ctrl+C
at each wait and during an update).

    console_shift_test.py LUMARIS_UPDATE [UNITTEST ARGUMENT...]
"""
import json
import os
import re
import signal
import subprocess
import unittest

import console_harness as harness
from console_harness import QUICK, SLOW, json_lines, on_terminal, run, scratch_folder, sim_summaries
from pty_screen import screen

# Units restart in 100 ms and the operator's hands take 50 ms.
PACE = ["--restart-delay", "100", "--operator-ms", "50", "--yes"]


class Shift:
    """What a station's run of a shift left: its JSON lines, the simulated
    units and its log."""

    def __init__(self, code, events, sims, log, err):
        self.code, self.events, self.sims, self.log, self.err = code, events, sims, log, err

    def of(self, kind, lines=None):
        return [e for e in (self.events if lines is None else lines) if e["event"] == kind]

    @property
    def summary(self):
        return self.of("station_summary")[-1]

    def verdicts(self, lines=None):
        """(label, verdict) of each unit, the last verdict of each run."""
        last = {}
        for line in self.of("unit_verdict", lines):
            last[line["run_id"]] = (line["label"], line["verdict"])
        return list(last.values())


def play(case, shift, labels=None, extra=(), pace=PACE, timeout=90):
    """Runs a station on `shift` with --json and --sim-summary, each label of
    `labels` a line on standard input (--label-prompt; a str: standard input
    as it is), and a log of its own."""
    log = os.path.join(scratch_folder(case), "station.jsonl")
    args = ["--json", "--sim-summary", "--log", log, "--station", "--shift", shift, *QUICK, *pace, *extra]
    stdin = None
    if labels is not None:
        args.append("--label-prompt")
        stdin = labels if isinstance(labels, str) else "".join(label + "\n" for label in labels)
    ran = run(args, timeout=timeout, **({"input": stdin} if stdin is not None else {}))
    case.assertIsNotNone(ran.code, ran.err)
    with open(log, encoding="utf-8") as f:
        logged = [json.loads(line) for line in f]
    return Shift(ran.code, json_lines(ran.out), sim_summaries(ran.err), logged, ran.err)


def programmed(sim):
    """The unit holds the image, valid, written once."""
    return sim["pages_matching_image"] == sim["image_pages"] and sim["signature_valid"] and \
        sim["signature_packets"] == 1


class UnitsOneAfterAnother(unittest.TestCase):
    def test_each_unit_is_taken_alone_updated_once_and_judged(self):
        shift = play(self, "application/attached,application/fault=missing-reply:30,bootloader,application:0x84",
                     ["SN-1", "SN-2", "SN-3", "SN-4"], extra=["--station-name", "line 3/A"])
        self.assertEqual(shift.code, 1, shift.err)
        # The unit attached at the start is unplugged first, never taken as SN-1 where it is.
        waits = [e for e in shift.events if e["event"] in ("station_waiting", "result")]
        self.assertEqual((waits[0]["for"], waits[0]["lumaris_devices"]), ("unplug", 1))
        self.assertEqual(shift.verdicts(), [("SN-1", "PASS"), ("SN-2", "FAIL"), ("SN-3", "PASS"), ("SN-4", "FAIL")])
        self.assertTrue(programmed(shift.sims[0]) and programmed(shift.sims[2]), shift.sims)
        self.assertFalse(shift.sims[1]["signature_valid"], shift.sims[1])
        self.assertFalse(shift.sims[3]["flash_changed"], shift.sims[3])
        summary = shift.summary
        self.assertEqual((summary["ended_by"], summary["units"], summary["passed"], summary["failed"],
                          summary["checked"], summary["exit_code"]), ("end of input", 4, 2, 2, 0, 1))
        self.assertEqual([(u["label"], u["outcome"]) for u in summary["not_passed"]],
                         [("SN-2", "programming-failed"), ("SN-4", "refused")])
        # The log: one run per unit, each with the station and the shift, and its verdict in the run.
        starts = shift.of("run_started", shift.log)
        self.assertEqual([s["label"] for s in starts], ["SN-1", "SN-2", "SN-3", "SN-4"])
        self.assertEqual({(s["station"], s["shift_id"]) for s in starts},
                         {("line 3/A", shift.of("station_started")[0]["shift_id"])})
        self.assertEqual(len({s["run_id"] for s in starts}), 4)
        self.assertEqual(shift.verdicts(shift.log), shift.verdicts())
        for verdict in shift.of("unit_verdict", shift.log):
            run = [line for line in shift.log if line.get("run_id") == verdict["run_id"]]
            self.assertEqual([run[0]["event"], run[-2]["event"]], ["run_started", "result"], run)

    def test_without_labels_the_shift_ends_when_the_operator_stops_it(self):
        shift = play(self, "application,application")
        self.assertEqual((shift.code, shift.summary["ended_by"], shift.summary["passed"]), (0, "stopped", 2))
        self.assertEqual(shift.verdicts(), [(None, "PASS"), (None, "PASS")])
        self.assertTrue(all(programmed(sim) for sim in shift.sims), shift.sims)


class UnitsThatComeWrong(unittest.TestCase):
    def test_a_unit_plugged_in_during_the_restart_turns_the_pass_to_check(self):
        # The newcomer arrives while SN-1 restarts and is programmed in its place; SN-1 comes back in its
        # bootloader after the run.
        shift = play(self, "application,bootloader/early=1000", ["SN-1"],
                     pace=["--restart-delay", "2500", "--operator-ms", "50", "--yes"])
        self.assertFalse(shift.sims[0]["flash_changed"], shift.sims)
        self.assertTrue(programmed(shift.sims[1]), shift.sims)
        said = [(v["verdict"], v["label"]) for v in shift.of("unit_verdict")]
        self.assertEqual(said, [("PASS", "SN-1"), ("CHECK", "SN-1")])
        self.assertEqual(shift.verdicts(shift.log), [("SN-1", "CHECK")])
        self.assertEqual((shift.code, shift.summary["checked"], shift.summary["passed"]), (1, 1, 0))
        self.assertIn("bootloader", shift.of("unit_verdict")[-1]["reason"])

    def test_two_units_at_once_are_unplugged_before_either_is_touched(self):
        shift = play(self, "application,application/with-previous", ["SN-1", "SN-2"])
        first_run = next(i for i, e in enumerate(shift.events) if e.get("run_id"))
        before = [e["event"] for e in shift.events[:first_run]]
        self.assertIn("station_too_many", before)
        self.assertEqual(before[before.index("station_too_many") + 1:][:1], ["station_waiting"])
        self.assertEqual(shift.verdicts(), [("SN-1", "PASS"), ("SN-2", "PASS")])
        self.assertTrue(all(programmed(sim) for sim in shift.sims), shift.sims)
        self.assertEqual(len(shift.of("run_started", shift.log)), 2)

    def test_a_unit_that_vanishes_mid_update_fails_and_the_shift_goes_on(self):
        shift = play(self, "application/fault=vanish:40,application", ["SN-1", "SN-2"])
        self.assertEqual(shift.verdicts(), [("SN-1", "FAIL"), ("SN-2", "PASS")])
        self.assertEqual(shift.summary["not_passed"][0]["outcome"], "programming-failed")
        self.assertTrue(programmed(shift.sims[1]), shift.sims)


class Labels(unittest.TestCase):
    def test_a_label_scanned_again_is_said_with_its_earlier_verdict(self):
        args = ["--station", "--label-prompt", "--shift", "application/fault=missing-reply:30,application",
                *QUICK, *PACE]
        words = run(args, input="SN-1\nSN-1\n")
        self.assertEqual(words.code, 1, words.err)
        again = [line for line in words.out.splitlines() if "updating it again" in line]
        self.assertEqual(len(again), 1, words.out)
        self.assertRegex(again[0], r"^SN-1 failed at \d\d:\d\d UTC \(programming-failed\); updating it again$")
        lines = words.out.splitlines()
        self.assertIn("FAIL   SN-1   programming-failed (no-valid-application): put it aside for rework: "
                      "it holds no valid firmware", lines)
        self.assertIn("PASS   SN-1   updated: send it on", lines)
        self.assertEqual(lines[-2:], ["shift ended (end of input): 2 unit(s), 1 passed, 1 failed, 0 to check",
                                      "failed: SN-1 (programming-failed)"])

    def test_lines_that_are_no_label_are_asked_again_and_none_reaches_the_terminal_raw(self):
        hostile = "\x1b[31mRED\u202e"
        # An empty line, one byte too many, 256 bytes and a scanner's CR, and a last line without its end.
        shift = play(self, "application,application", "\n" + "x" * 257 + "\n" + "y" * 256 + "\r\n" + hostile)
        self.assertEqual(len(shift.of("station_label_refused")), 1)
        self.assertEqual(shift.verdicts(), [("y" * 256, "PASS"), (hostile, "PASS")])
        words = run(["--station", "--label-prompt", "--shift", "application", *QUICK, *PACE],
                    input="x" * 300 + "\n" + hostile + "\n")
        self.assertNotIn("\x1b", words.out)
        self.assertNotIn("\u202e", words.out)
        self.assertIn("a label of more than 256 bytes is not taken: scan it again", words.out)


class Waits(unittest.TestCase):
    def test_on_a_terminal_each_wait_on_the_bus_shows_its_time_and_then_how_long_it_took(self):
        # The operator's hands take 1.5 s: each wait lasts over a second.
        args = ["--station", "--yes", "--shift", "application", *QUICK, "--restart-delay", "100",
                "--operator-ms", "1500"]
        code, shown = on_terminal(args)
        self.assertEqual(code, 0, shown)
        rows = screen(shown)
        # 1.5 s and a little: a loaded machine may make it 2.
        waits = [row for row in rows if row.startswith(("plug in", "unplug"))]
        self.assertEqual(len(waits), 3, "\n".join(rows))
        for row, pattern in zip(waits, (r"plug in the next unit: done after [12] s", r"unplug the unit: done after [12] s",
                                        r"plug in the next unit: stopped after \d+ s")):
            self.assertRegex(row, "^" + pattern + "$")
        # The time was shown while it passed, redrawn in place.
        self.assertIn("\rplug in the next unit: 1 s", shown)
        self.assertTrue(re.search(r"\runplug the unit: [01] s", shown), shown)
        piped = run(args)
        self.assertNotIn("\r", piped.out)
        self.assertEqual([line for line in piped.out.splitlines() if line.startswith(("plug in", "unplug"))],
                         ["plug in the next unit", "unplug the unit", "plug in the next unit"])


class Stops(unittest.TestCase):
    """Ctrl+C (SIGINT) at each wait of the station and during an update."""

    def react(self, args, when, signals, stdin_text=""):
        """Runs a station with --json and --sim-summary, its standard input
        kept open after `stdin_text`; the first event satisfying `when` is
        answered with `signals`, 0.1 s apart."""
        p = subprocess.Popen([harness.PROGRAM, "--json", "--sim-summary", "--station", *args],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        events = []
        try:
            p.stdin.write(stdin_text)
            p.stdin.flush()
            sent = False
            for line in p.stdout:
                events += json_lines(line)
                if not sent and when(events[-1]):
                    sent = True
                    for i, number in enumerate(signals):
                        if i:
                            subprocess.run(["sleep", "0.1"])
                        p.send_signal(number)
            err = p.stderr.read()
            code = p.wait(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            for stream in (p.stdin, p.stdout, p.stderr):
                stream.close()
        return Shift(code, events, sim_summaries(err), [], err)

    def test_ctrl_c_at_each_wait_ends_the_shift_with_what_was_done(self):
        waiting = lambda what: lambda e: e["event"] == "station_waiting" and e["for"] == what  # noqa: E731
        verdict = lambda e: e["event"] == "unit_verdict"  # noqa: E731
        cases = [
            ("label prompt", ["--label-prompt", "--shift", "application", *QUICK, *PACE], waiting("label"), "",
             0, 0),
            # The operator's hands take 10 s: the unit never comes.
            ("plug in", ["--shift", "application", *QUICK, "--operator-ms", "10000", "--yes"], waiting("plug-in"),
             "", 0, 0),
            ("unplug", ["--label-prompt", "--shift", "application,application", *QUICK, *PACE], verdict, "SN-1\n",
             1, 0),
        ]
        for name, args, when, typed, units, code in cases:
            with self.subTest(name):
                shift = self.react(args, when, [signal.SIGINT], typed)
                self.assertEqual((shift.code, shift.summary["ended_by"], shift.summary["units"]),
                                 (code, "stopped", units), shift.err)
                self.assertEqual(sum(sim["flash_changed"] for sim in shift.sims), units, shift.sims)

    def test_ctrl_c_during_an_update_keeps_the_updates_rules_then_ends_the_shift(self):
        page = lambda e: e["event"] == "page_programmed" and e["index"] == 5  # noqa: E731
        for presses, verdict, outcome, code in ((1, "PASS", "updated", 0), (2, "FAIL", "interrupted", 1)):
            with self.subTest(presses=presses):
                shift = self.react(["--shift", "application,application", *SLOW, "--restart-delay", "100",
                                    "--operator-ms", "50", "--yes"], page, [signal.SIGINT] * presses)
                self.assertEqual([(v["verdict"], v["outcome"]) for v in shift.of("unit_verdict")],
                                 [(verdict, outcome)])
                self.assertEqual((shift.code, shift.summary["ended_by"], shift.summary["units"]),
                                 (code, "stopped", 1))
                self.assertFalse(shift.sims[1]["flash_changed"], "the second unit was not taken")


class Options(unittest.TestCase):
    def test_what_a_station_cannot_take(self):
        for args, said in ((["--station", "--device", "0"], "--device conflicts with --station"),
                           (["--station", "--label", "SN-1"], "--label conflicts with --station"),
                           (["--station", "--wait-device"], "--wait-device conflicts with --station"),
                           (["--station", "--check"], "--station conflicts with --check"),
                           (["--label-prompt"], "--label-prompt needs --station"),
                           (["--station", "--station-name"], "--station-name needs a value"),
                           (["--station", "--shift", "application/early=10"], "--shift: \"application/early=10\"")):
            with self.subTest(args=args):
                ran = run(args)
                self.assertEqual(ran.code, 2, ran.err)
                self.assertIn(said, ran.err)
                self.assertEqual(ran.out, "")


if __name__ == "__main__":
    harness.main("LUMARIS_UPDATE")
