#!/usr/bin/python3
"""The --html report page: its size, the program's time to write it and headless Chromium's time to load
and dump it, for logs of 1, 20 and 2,000 runs and three stations' logs of 2,000 runs each merged.

    report_page_bench.py LUMARIS_UPDATE

The runs are the program's own against the simulated device (updates, failures of several causes, a refused
and a declined image); the 2,000-run logs are copies of those runs with new run ids, labels and start times,
15 s apart, as a station of one shift writes them. Each figure is the median of 5 runs; Chromium starts with
a fresh profile each time. Prints a table in Markdown.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

FAST = ["--reply-delay", "0", "--erase-delay", "0", "--bootloader"]
SHIFT = [["--yes"], ["--yes", "--fault", "missing-reply:30"], ["--yes"], ["--yes", "--fault", "wrong-checksum:16"],
         ["--yes", "--type", "0x84"], ["--yes"], ["--no", "--installed", "2.00"], ["--yes", "--fault", "vanish:60"],
         ["--yes"], ["--yes"]]
TIMES = 5


def median_seconds(args):
    seconds = []
    for _ in range(TIMES):
        with tempfile.TemporaryDirectory() as profile:
            start = time.perf_counter()
            subprocess.run([*args, "--user-data-dir=" + profile] if args[0] == "chromium" else args,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, cwd=profile)
            seconds.append(time.perf_counter() - start)
    return statistics.median(seconds)


def real_runs(program, folder):
    """The lines of each run of one shift, as the program's --log writes them, in the order written."""
    log = os.path.join(folder, "real.jsonl")
    for number, args in enumerate(SHIFT * 2):
        subprocess.run([program, "--log", log, "--label", "SN-%03d" % number, *FAST, *args],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    runs = {}
    with open(log) as f:
        for line in f:
            event = json.loads(line)
            runs.setdefault(event["run_id"], []).append(event)
    return list(runs.values())


def write_copies(path, runs, count, station, start):
    """`count` runs made from `runs` in turn, each with a new run id, label and start time."""
    with open(path, "w") as f:
        for i in range(count):
            run_id = "%032x" % ((sum(map(ord, station)) << 64 | i))
            utc = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(start + 15 * i))
            for event in runs[i % len(runs)]:
                event = dict(event, run_id=run_id)
                if event["event"] == "run_started":
                    event["station"] = station
                if event["event"] in ("run_started", "result"):
                    event.update(utc=utc, label="%s-%05d" % (station, i))
                f.write(json.dumps(event, separators=(",", ":")) + "\n")


def main():
    program = os.path.abspath(sys.argv[1])
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        runs = real_runs(program, folder)
        start = 1797000000
        cases = []
        for count in (1, 20, 2000):
            path = os.path.join(folder, "runs-%d.jsonl" % count)
            write_copies(path, runs, count, "ST-1", start)
            cases.append(("%d run(s), one log" % count, [path]))
        stations = []
        for station in ("ST-1", "ST-2", "ST-3"):
            path = os.path.join(folder, station + ".jsonl")
            write_copies(path, runs, 2000, station, start + 5)
            stations.append(path)
        cases.append(("3 stations x 2,000 runs, merged", stations))
        for name, logs in cases:
            page = os.path.join(folder, "page.html")
            write = median_seconds([program, "--show-log", *logs, "--html", page])
            size = os.path.getsize(page)
            load = median_seconds(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                                   "file://" + page])
            rows.append((name, size, write, load))
    print("| Logs | Page | `--html` written | Chromium: load and dump |")
    print("|---|---:|---:|---:|")
    for name, size, write, load in rows:
        print("| %s | %s | %.3f s | %.2f s |" % (name, "{:,} bytes".format(size), write, load))


if __name__ == "__main__":
    main()
