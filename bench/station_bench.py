#!/usr/bin/python3
"""The station's own time per unit, beyond the device's, over a simulated
shift of 20 units, in one run on one machine.

    station_bench.py LUMARIS_UPDATE [UNITS]

Runs `lumaris-update --station --label-prompt --json` on a simulated shift
(--shift) with the device's default pace (replies after 1 ms, erases 20 ms
more, restarts 500 ms) and the operator's (300 ms), a label for each unit on
standard input, and --sim-timeline, which gives when each unit was plugged
in and unplugged and when the program first wrote to it and last read from
it, on the monotonic clock. Each line of standard output is stamped on the
same clock as it arrives. Per unit:

  arrival -> first packet    the unit on the bus, to the first packet sent to it
  last reply -> verdict      the last reply read from it, to its PASS/FAIL line
  removal -> next prompt     the unit off the bus, to the prompt for the next label

Prints the median and the worst of each, in milliseconds.
"""
import json
import statistics
import subprocess
import sys
import time


def shift(program, units):
    labels = "".join(f"SN-B{i:03d}\n" for i in range(1, units + 1))
    p = subprocess.Popen([program, "--station", "--label-prompt", "--yes", "--json", "--sim-timeline",
                          "--shift", ",".join(["application"] * units)],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    p.stdin.write(labels)
    p.stdin.close()
    stamped = []
    for line in p.stdout:
        stamped.append((time.monotonic() * 1000, json.loads(line)))
    err = p.stderr.read()
    if p.wait() != 0:
        raise SystemExit(f"the shift ended {p.returncode}: {err}")
    timeline = [json.loads(line) for line in err.splitlines() if line.startswith('{"sim_timeline"')]
    return stamped, timeline


def overheads(stamped, timeline):
    verdicts = [at for at, e in stamped if e["event"] == "unit_verdict"]
    prompts = [at for at, e in stamped if e["event"] == "station_waiting" and e["for"] == "label"]
    arrival, reply, removal = [], [], []
    for i, unit in enumerate(timeline):
        # One stay per unit: no unit of this shift comes twice.
        plugged, first, last, gone = (unit[k][0] for k in ("plugged", "first_write", "last_read", "unplugged"))
        arrival.append(first - plugged)
        reply.append(verdicts[i] - last)
        # Prompt i + 1 asks for the label after unit i (the first asks for the first unit).
        removal.append(prompts[i + 1] - gone)
    return {"arrival -> first packet": arrival, "last reply -> verdict": reply, "removal -> next prompt": removal}


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    units = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    stamped, timeline = shift(sys.argv[1], units)
    if len(timeline) != units:
        raise SystemExit(f"{len(timeline)} units on the timeline, {units} expected")
    print(f"| The station's own time per unit ({units} units, ms) | median | worst |")
    print("|---|---:|---:|")
    for name, values in overheads(stamped, timeline).items():
        print(f"| {name} | {statistics.median(values):.1f} | {max(values):.1f} |")


if __name__ == "__main__":
    main()
