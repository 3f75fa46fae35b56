#!/usr/bin/python3
"""Reads what lumaris-update.exe wrote in a Wine test case (JSON lines), or
the flash image a HEX file describes, for scripts/wine-console-tests.sh.

    wine_console_json.py result OUT FIELD      the result object's FIELD; fails
                                               unless every line is JSON and the
                                               last one is the result
    wine_console_json.py count OUT EVENT       how many objects are EVENT
    wine_console_json.py devices OUT           "index kind id" of each device_found, ';'-joined
    wine_console_json.py labels OUT            the label of each run_started and result, one a
                                               line (with " label_hex=..." where there is one)
    wine_console_json.py verdicts OUT          "label verdict" of each unit of a station, the last
                                               verdict of its run, ';'-joined
    wine_console_json.py unit-result OUT LABEL FIELD   FIELD of the result of the run whose
                                               unit carries LABEL
    wine_console_json.py summary OUT           the station_summary: "ended_by units passed failed
                                               checked exit_code" and "label:outcome" of each unit
                                               that did not pass
    wine_console_json.py station-runs OUT LOG  "label station same-shift" of each run_started in
                                               LOG, same-shift telling whether its shift_id is the
                                               station's in OUT, one a line
    wine_console_json.py info-sha256 OUT       the sha256 of the info object
    wine_console_json.py image-sha256 HEX      SHA-256 of the 64,512-byte flash image the
                                               HEX file describes (0xFF where it sets nothing)
"""
import hashlib
import json
import sys

from console_harness import flash_image, json_lines


def events(path):
    with open(path, encoding="utf-8") as f:
        return json_lines(f.read(), path)  # fails on a line that is not JSON


def main(command, path, *rest):
    if command == "result":
        result = events(path)[-1]
        if result["event"] != "result":
            sys.exit(f"the last line is not the result: {result}")
        value = result[rest[0]]
        print(value if isinstance(value, str) else json.dumps(value))
    elif command == "count":
        print(sum(e["event"] == rest[0] for e in events(path)))
    elif command == "devices":
        print(";".join("%d %s %s" % (e["index"], e["kind"], e["id"]) for e in events(path)
                       if e["event"] == "device_found"))
    elif command == "labels":
        for e in events(path):
            if e["event"] in ("run_started", "result"):
                print(e["label"] + (" label_hex=" + e["label_hex"] if "label_hex" in e else ""))
    elif command == "verdicts":
        last = {}
        for e in events(path):
            if e["event"] == "unit_verdict":
                last[e["run_id"]] = "%s %s" % (e["label"], e["verdict"])
        print(";".join(last.values()))
    elif command == "unit-result":
        lines = events(path)
        runs = {e["run_id"] for e in lines if e["event"] == "unit_verdict" and e["label"] == rest[0]}
        results = [e for e in lines if e["event"] == "result" and e.get("run_id") in runs]
        if len(results) != 1:
            sys.exit(f"{len(results)} result(s) for the unit {rest[0]}")
        value = results[0][rest[1]]
        print(value if isinstance(value, str) else json.dumps(value))
    elif command == "summary":
        summaries = [e for e in events(path) if e["event"] == "station_summary"]
        if len(summaries) != 1 or events(path)[-1] != summaries[0]:
            sys.exit(f"not one summary at the end: {summaries}")
        s = summaries[0]
        print(" ".join(str(s[k]) for k in ("ended_by", "units", "passed", "failed", "checked", "exit_code")))
        print(" ".join("%s:%s" % (u["label"], u["outcome"]) for u in s["not_passed"]))
    elif command == "station-runs":
        shift = [e["shift_id"] for e in events(path) if e["event"] == "station_started"]
        for e in events(rest[0]):
            if e["event"] == "run_started":
                print("%s %s %s" % (e["label"], e["station"], "yes" if [e["shift_id"]] == shift else "no"))
    elif command == "info-sha256":
        print([e for e in events(path) if e["event"] == "info"][0]["sha256"])
    elif command == "image-sha256":
        print(hashlib.sha256(flash_image(path)[0]).hexdigest())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(*sys.argv[1:])
