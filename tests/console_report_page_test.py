#!/usr/bin/python3
"""--show-log FILE... --html OUT end to end, in a real browser: the logs of three stations written by the
program itself (20 runs, some failing, one label hostile, each with its station's name, and a station's
unit whose PASS turned to CHECK), and a log of 2,000 runs made from copies of a real run. Chromium (headless) loads each page; its DOM
is held against the logs, and a screenshot is taken of the 20-run page.

    console_report_page_test.py LUMARIS_UPDATE [UNITTEST ARGUMENT...]
"""
import html.parser
import json
import os
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

import console_harness as harness
from console_harness import run

FAST = ["--reply-delay", "0", "--erase-delay", "0", "--bootloader"]
# A label that tries to be markup, steer the text and is not UTF-8.
HOSTILE = b'SN-<script>alert("x")</script>\'&\xe2\x80\xae\x80'
# Per station, the faults of its runs (None: a clean run).
STATIONS = {
    "ST-1": [None, ["--fault", "missing-reply:30"], None, None, ["--type", "0x84"], None, None],
    "ST-2": [None, None, ["--fault", "wrong-checksum:16"], None, None, None, ["--installed", "2.00", "--no"]],
    "ST-3": [None, None, None, ["--fault", "vanish:60"], None, ["--fault", "missing-reply:12"]],
}
WINDOW = (1200, 1600)
PAGE_LIMIT = 2 * 1024 * 1024


def printable(raw):
    """A label as the program shows it (docs/console.md, "Text beyond ASCII"): well-formed UTF-8 as it is;
    a control, DEL, C1, line or paragraph separator, bidirectional override or isolate, and any byte that is
    not UTF-8, as \\xNN."""
    out, i = "", 0
    while i < len(raw):
        for size in (1, 2, 3, 4):
            try:
                char = raw[i:i + size].decode("utf-8")
                break
            except UnicodeDecodeError:
                char = None
        if char is None:
            out += "\\x%02X" % raw[i]
            i += 1
            continue
        code = ord(char)
        steering = code in (0x2028, 0x2029) or 0x202A <= code <= 0x202E or 0x2066 <= code <= 0x2069
        if code < 0x20 or 0x7F <= code < 0xA0 or steering:
            out += "".join("\\x%02X" % b for b in raw[i:i + size])
        else:
            out += char
        i += size
    return out


def runs_of(paths):
    """Each run of the logs: its run_started, result and unit_verdict lines, by run id."""
    runs = {}
    for path in paths:
        with open(path, "rb") as f:
            for line in f:
                event = json.loads(line)
                runs.setdefault(event["run_id"], {})[event["event"]] = event
    return runs


def label_of(event):
    return bytes.fromhex(event["label_hex"]) if "label_hex" in event else event["label"].encode()


def expected(paths):
    """What the page must say of the logs: the units by label, each by its latest run (by start time, then run
    id), their verdicts, and each failed run's label under its cause."""
    latest, failed, checks = {}, [], []
    for run_id, lines in sorted(runs_of(paths).items(), key=lambda r: (r[1]["run_started"]["utc"], r[0])):
        result = lines["result"]
        verdict = lines.get("unit_verdict", {}).get("verdict") or ("PASS" if result["exit_code"] == 0 else "FAIL")
        label = printable(label_of(result))
        latest[label] = verdict
        if verdict == "FAIL":
            cause = result["outcome"]
            if result["failure"]:
                cause += " \u2014 %s: %s" % (result["failure"]["command"], result["failure"]["cause"])
            failed.append((label, cause))
        if verdict == "CHECK":
            checks.append((label, lines["unit_verdict"]["reason"]))
    passed = sum(1 for v in latest.values() if v == "PASS")
    return {"units": len(latest), "yield": "%.1f%%" % (100.0 * passed / len(latest)), "failed": failed,
            "checks": checks}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def all(self, tag=None, cls=None):
        for c in self.children:
            if isinstance(c, Node):
                if (tag is None or c.tag == tag) and (cls is None or cls in c.attrs.get("class", "").split()):
                    yield c
                yield from c.all(tag, cls)

    def by_id(self, name):
        return next((n for n in self.all() if n.attrs.get("id") == name), None)


class Dom(html.parser.HTMLParser):
    """The DOM as Chromium dumps it, as a tree of Nodes."""
    VOID = {"meta", "br", "img", "input", "link", "hr", "rect", "line", "path"}

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.root = self.at = Node("#root", [], None)
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in self.VOID:
            self.at = node

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Node(tag, attrs, self.at))

    def handle_endtag(self, tag):
        node = self.at
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.at = node.parent

    def handle_data(self, data):
        self.at.children.append(data)


def chromium(*args, url):
    """Runs headless Chromium on `url` with a profile of its own; returns its standard output."""
    with tempfile.TemporaryDirectory() as profile:
        ran = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                              *args, url], capture_output=True, timeout=120, cwd=profile)
    if ran.returncode != 0:
        raise AssertionError("chromium exited %d: %s" % (ran.returncode, ran.stderr.decode(errors="replace")[-2000:]))
    return ran.stdout.decode("utf-8")


def dom_of(page):
    return Dom(chromium("--dump-dom", url="file://" + page)).root


def copies(template, number, start):
    """Run `number` made from the lines of the real run `template` (its lines in order): a new run id, label
    and start time, 15 s after run `number` - 1's, the first at `start` (seconds since 1970)."""
    run_id = "%032x" % (0xB16 << 100 | number)
    utc = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(start + 15 * number))
    out = []
    for event in template:
        event = dict(event, run_id=run_id)
        if event["event"] in ("run_started", "result"):
            event.update(utc=utc, label="SN-B%04d" % number)
            event.pop("label_hex", None)
        out.append(json.dumps(event, separators=(",", ":")) + "\n")
    return out


class ReportPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = folder = harness.scratch_folder(cls)
        cls.logs = []
        serial = 0
        for station, faults in STATIONS.items():
            log = os.path.join(folder, station + ".jsonl")
            for fault in faults:
                serial += 1
                label = HOSTILE if serial == 9 else b"SN-%03d" % serial
                args = FAST + (fault or []) + ([] if "--no" in (fault or []) else ["--yes"])
                ran = run([b"--log", log.encode(), b"--label", label, b"--station-name", station.encode()] +
                          [a.encode() for a in args])
                assert ran.code is not None, ran.err
            cls.logs.append(log)
            # A station of the line's own: a unit plugged in while SN-CHK restarts is programmed in its place;
            # SN-CHK comes back in its bootloader, and its PASS turns to CHECK.
            if station == "ST-1":
                ran = run(["--station", "--label-prompt", "--yes", "--station-name", station, "--log", log,
                           "--shift", "application,bootloader/early=1000", "--restart-delay", "2500",
                           "--operator-ms", "50", *FAST[:4]], input="SN-CHK\n")
                assert ran.code == 1, ran
        cls.page = os.path.join(folder, "shift.html")
        cls.shown = run(["--show-log", *cls.logs, "--html", cls.page])
        assert cls.shown.code == 0, cls.shown
        # 2,000 runs from copies of a passed and a failed run of ST-2, every 7th failing.
        runs = runs_of([cls.logs[1]])
        passed = next(r for r in runs.values() if r["result"]["exit_code"] == 0)
        failed = next(r for r in runs.values() if r["result"]["outcome"] == "programming-failed")
        with open(cls.logs[1]) as f:
            by_run = {}
            for line in f:
                event = json.loads(line)
                by_run.setdefault(event["run_id"], []).append(event)
        good, bad = by_run[passed["run_started"]["run_id"]], by_run[failed["run_started"]["run_id"]]
        cls.big = os.path.join(folder, "big.jsonl")
        with open(cls.big, "w") as f:
            for i in range(2000):
                f.writelines(copies(bad if i % 7 == 3 else good, i, 1797000000))
        cls.big_page = os.path.join(folder, "big.html")
        ran = run(["--show-log", cls.big, "--html", cls.big_page])
        assert ran.code == 0, ran

    def test_the_page_of_three_stations_says_what_their_logs_hold(self):
        want = expected(self.logs)
        dom = dom_of(self.page)
        self.assertEqual(dom.by_id("units").text(), str(want["units"]))
        self.assertEqual(dom.by_id("yield").text(), want["yield"])
        # Each failed run's label under the heading of its cause.
        shown = []
        for heading in dom.by_id("failures").all("h3", "cause"):
            cause = heading.text().rsplit(":", 1)[0]
            items = heading.parent.children[heading.parent.children.index(heading) + 1]
            shown += [(li.text().rsplit(" (", 1)[0], cause) for li in items.all("li")]
        self.assertEqual(sorted(shown), sorted(want["failed"]))
        self.assertGreaterEqual(len(want["failed"]), 5, "the fixture fails a run at each station")
        # The CHECK verdict and its reason.
        checks = [li.text() for li in dom.by_id("checks").all("li")]
        self.assertEqual(checks, ["CHECK %s: %s" % check for check in want["checks"]])
        # One group per station, and every run's details.
        self.assertEqual([h.text().split(":")[0] for h in dom.all("h3", "station")],
                         ["station ST-1", "station ST-2", "station ST-3"])
        self.assertEqual(len(list(dom.all("details"))), sum(len(f) for f in STATIONS.values()) + 1)
        # The hostile label is text wherever it shows, and no element of its own.
        hostile = printable(HOSTILE)
        self.assertEqual(list(dom.all("script")), [])
        self.assertEqual(list(dom.all("img")), [])
        self.assertIn(hostile, [td.text() for td in dom.all("td")])
        self.assertNotIn("\u202e", dom.text())
        # Standard output says where the runs came from.
        self.assertIn("21 run(s) in 3 logs, merged by start time", self.shown.out)

    def test_a_screenshot_shows_the_page(self):
        shot = os.path.join(self.folder, "shot.png")
        chromium("--screenshot=" + shot, "--window-size=%d,%d" % WINDOW, "--hide-scrollbars",
                 url="file://" + self.page)
        with open(shot, "rb") as f:
            png = f.read()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        width, height, depth, colour = struct.unpack(">IIBB", png[16:26])
        self.assertEqual((width, height), WINDOW)
        # Not blank: the rows of pixels differ (a blank page's rows are all alike).
        data, at = b"", 8
        while at < len(png):
            length, kind = struct.unpack(">I4s", png[at:at + 8])
            if kind == b"IDAT":
                data += png[at + 8:at + 8 + length]
            at += 12 + length
        pixels = zlib.decompress(data)
        row = len(pixels) // height
        self.assertGreater(len({pixels[i * row:(i + 1) * row] for i in range(height)}), 100)
        if os.environ.get("REPORT_PAGE_SCREENSHOT"):
            with open(os.environ["REPORT_PAGE_SCREENSHOT"], "wb") as f:
                f.write(png)

    def test_a_page_of_2000_runs_stays_small_and_whole(self):
        size = os.path.getsize(self.big_page)
        self.assertLess(size, PAGE_LIMIT)
        want = expected([self.big])
        dom = dom_of(self.big_page)
        self.assertEqual((dom.by_id("units").text(), dom.by_id("yield").text()), (str(want["units"]), want["yield"]))
        self.assertEqual(want["units"], 2000)
        self.assertEqual(len(list(dom.by_id("runs").all("details"))), 2000)
        self.assertEqual(sum(int(h.text().rsplit(": ", 1)[1].split()[0]) for h in dom.all("h3", "cause")),
                         len(want["failed"]))

    def test_a_page_of_one_run_says_that_one_unit(self):
        log, page = os.path.join(self.folder, "one.jsonl"), os.path.join(self.folder, "one.html")
        ran = run(["--log", log, "--label", "SN-ONE", "--yes", *FAST])
        self.assertEqual(ran.code, 0, ran)
        self.assertEqual(run(["--show-log", log, "--html", page]).code, 0)
        dom = dom_of(page)
        self.assertEqual((dom.by_id("units").text(), dom.by_id("yield").text()), ("1", "100.0%"))
        rows = [[td.text() for td in tr.all("td")] for tr in dom.all("tr")]
        self.assertIn(["SN-ONE", "PASS"], [row[:2] for row in rows])
        self.assertEqual(len(list(dom.by_id("runs").all("details"))), 1)

    def test_an_out_that_is_a_log_or_cannot_be_written_is_refused_whole(self):
        with open(self.logs[0], "rb") as f:
            before = f.read()
        cases = [
            ("one of the logs", self.logs[0], "is one of the logs read"),
            ("a link to one of the logs", self.link_to(self.logs[0]), "is one of the logs read"),
            ("a folder", self.folder, "cannot be written: it is a folder"),
            ("in a folder that is not there", os.path.join(self.folder, "none", "p.html"), "cannot be written"),
        ]
        for what, out, said in cases:
            with self.subTest(what):
                entries = sorted(os.listdir(self.folder))
                ran = run(["--show-log", *self.logs, "--html", out])
                self.assertEqual(ran.code, 2, ran)
                self.assertIn(said, ran.err)
                self.assertEqual(ran.out, "")
                self.assertEqual(sorted(os.listdir(self.folder)), entries, "nothing left beside it")
        with open(self.logs[0], "rb") as f:
            self.assertEqual(f.read(), before)
        # A file that is no log, named; the page not written.
        other = os.path.join(self.folder, "notes.txt")
        with open(other, "w") as f:
            f.write("not a log\n")
        out = os.path.join(self.folder, "never.html")
        ran = run(["--show-log", self.logs[0], other, "--html", out])
        self.assertEqual(ran.code, 2)
        self.assertIn('"%s" cannot be read' % other, ran.err)
        self.assertFalse(os.path.exists(out))

    def link_to(self, path):
        link = os.path.join(tempfile.mkdtemp(dir=self.folder), "page.html")
        os.symlink(path, link)
        return link


if __name__ == "__main__":
    harness.main("LUMARIS_UPDATE")
