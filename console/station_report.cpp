/*
 * Turns each station event into either a JSON line on standard output or a plain line for the
 * person at the station, as chosen by the flag StationReportStart keeps. StationReportStart has to
 * come before any other call here, since station events read the clock function and shift id it
 * stores. Waits come in pairs: on a terminal a bus wait whose progress display began is kept in
 * gWaitShown until StationSaysWaited ends it and writes the prompt again with the time it took.
 * The verdict on a unit is written as a run line in both modes.
 */
#include "console/station_report.h"

#include "console/report.h"
#include "console/terminal.h"
#include "console/wait_progress.h"
#include "runlog/json.h"
#include "runlog/json_writer.h"
#include "runlog/text.h"

namespace {

bool gJson = false;
uint32_t (*gStationMs)() = nullptr;
std::string gShiftId;
// The prompt shown on a terminal with the time waited, while its wait lasts.
std::string gWaitShown;

// The JSON name of a wait; the return after the switch covers a value outside the three
// enumerators.
const char* WaitName(StationWait wait) {
    switch (wait) {
        case StationWait::Unplug: return "unplug";
        case StationWait::Label: return "label";
        case StationWait::PlugIn: return "plug-in";
    }
    return "unplug";
}

// The station's own lines belong to no run: they carry the shift's id
// where a run's lines carry the run's.
JsonLine StationEvent(const char* name) {
    // Calls the stored clock function with no null check, so StationReportStart must have run
    // first.
    JsonLine line = JsonEvent(name, gStationMs());
    JsonAddString(line, "shift_id", gShiftId);
    return line;
}

void AddLabel(JsonLine& line, const std::string& label) {
    // An empty label means none was given and is written as JSON null, not as an empty string, so
    // no label and a label stay apart.
    if (label.empty()) {
        JsonAddNull(line, "label");
    } else {
        JsonAddText(line, "label", label.c_str());
    }
}

// A label as the screen shows it: safe for a terminal, or the unit's place.
std::string Shown(const std::string& label) { return label.empty() ? "(no label)" : PrintableText(label); }

// What to do with a unit, by its verdict and what it holds.
std::string WhatToDo(const UnitVerdict& unit) {
    // Pass and Check are settled by the verdict alone; only a Fail goes on to the device state, to
    // say what the unit holds now.
    switch (unit.verdict) {
        case Verdict::Pass: return "send it on";
        case Verdict::Check: return "put it aside and check it (--check): it may not be the unit programmed";
        case Verdict::Fail: break;
    }
    switch (unit.result.state) {
        case DeviceState::NoValidApplication: return "put it aside for rework: it holds no valid firmware";
        case DeviceState::HoldsImage: return "put it aside for rework: the new firmware is in but was not started";
        case DeviceState::Unchanged:
        case DeviceState::KeptApplication:
        case DeviceState::BootloaderApplicationKept: return "put it aside for rework: it holds the firmware it had";
        // Any other state gets the bare advice, with nothing said about the firmware.
        default: return "put it aside for rework";
    }
}

}  // namespace

const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass: return "PASS";
        case Verdict::Fail: return "FAIL";
        case Verdict::Check: return "CHECK";
    }
    // Reached only for a value outside the three enumerators, which is then shown as a failure.
    return "FAIL";
}

// Keeps the mode, the clock and the shift id for every later call; a second call replaces all
// three.
void StationReportStart(bool json, uint32_t (*stationMs)(), const std::string& shiftId) {
    gJson = json;
    gStationMs = stationMs;
    gShiftId = shiftId;
}

void StationSaysStarted(const RunContext& context) {
    if (gJson) {
        JsonLine line = StationEvent("station_started");
        JsonAddText(line, "station", context.station.c_str());
        JsonWriteLine(line, false);
        return;
    }
    // substr(0, 8) shows the first eight characters of the shift id, or the whole id when it is
    // shorter.
    ReportLine("station \"" + PrintableText(context.station) + "\", shift " + context.shiftId.substr(0, 8) +
               ": one unit at a time; Ctrl+C ends the shift");
}

void StationSaysWaiting(StationWait wait, size_t lumaris, const std::string& label) {
    if (gJson) {
        JsonLine line = StationEvent("station_waiting");
        JsonAddString(line, "for", WaitName(wait));
        JsonAddNumber(line, "lumaris_devices", static_cast<int64_t>(lumaris));
        JsonWriteLine(line, false);
        return;
    }
    std::string text;
    switch (wait) {
        case StationWait::Unplug:
            // More than one device gets the longer text, which says why all must go; one or none
            // gets the short one, and none happens when the unit just updated is away for its
            // restart.
            text = lumaris > 1 ? "unplug the units: a new unit is taken only on a bus without Lumaris devices"
                               : "unplug the unit";
            break;
        case StationWait::Label: text = "scan or type the next unit's label, then Enter:"; break;
        case StationWait::PlugIn: text = label.empty() ? "plug in the next unit" : "plug in " + Shown(label); break;
    }
    // On a terminal a wait on the bus shows its time; the person types on
    // the label's line, which stays as it is.
    if (wait != StationWait::Label && WaitProgressBegin(text)) {
        // Kept so that the next StationSaysWaited ends the progress display and writes this prompt
        // again with the time waited.
        gWaitShown = text;
        return;
    }
    // A label prompt, or a bus wait whose progress display did not begin, is a plain line; JSON
    // mode never gets here, since its branch returned above.
    ReportLine(text);
}

void StationSaysWaited(StationWait wait, uint32_t waitedMs, bool done) {
    // Checked before the mode: in JSON mode gWaitShown stays empty, because StationSaysWaiting
    // returns before it is set. With "unplug the unit" and done, the line reads "unplug the unit:
    // done after " followed by WaitedWords(waitedMs).
    if (!gWaitShown.empty()) {
        WaitProgressEnd();
        ReportLine(gWaitShown + (done ? ": done after " : ": stopped after ") + WaitedWords(waitedMs));
        // Cleared so that a later wait shown as a plain line does not end a progress display that
        // was never begun.
        gWaitShown.clear();
    }
    if (!gJson) return;
    JsonLine line = StationEvent("station_waited");
    JsonAddString(line, "for", WaitName(wait));
    JsonAddNumber(line, "waited_ms", waitedMs);
    JsonWriteLine(line, false);
}

void StationSaysTooMany(size_t lumaris) {
    if (gJson) {
        JsonLine line = StationEvent("station_too_many");
        JsonAddNumber(line, "lumaris_devices", static_cast<int64_t>(lumaris));
        JsonWriteLine(line, false);
        return;
    }
    ReportLine(std::to_string(lumaris) +
               " Lumaris devices are attached at once: a station updates one unit at a time; nothing was written");
}

void StationSaysLabel(const std::string& label, const UnitVerdict* earlier) {
    if (gJson) {
        JsonLine line = StationEvent("station_label");
        AddLabel(line, label);
        if (earlier) {
            JsonAddString(line, "earlier_verdict", VerdictWord(earlier->verdict));
            JsonAddString(line, "earlier_outcome", earlier->result.outcome);
            JsonAddString(line, "earlier_utc", earlier->utc);
        }
        JsonWriteLine(line, false);
        return;
    }
    // On a terminal a label the shift has not seen yet prints nothing more.
    if (!earlier) return;
    const char* how = earlier->verdict == Verdict::Pass   ? "passed"
                      : earlier->verdict == Verdict::Fail ? "failed"
                                                          : "was put to check";
    // "2025-03-01T10:32:56Z": the time of day, to the minute.
    const std::string at = earlier->utc.size() >= 16 ? earlier->utc.substr(11, 5) + " UTC" : earlier->utc;
    // A utc of 16 or more characters has the hours and minutes at offsets 11 to 15, just after the
    // "T"; a shorter one is shown whole.
    ReportLine(Shown(label) + " " + how + " at " + at + " (" + earlier->result.outcome + "); updating it again");
}

void StationSaysLabelRefused(const std::string& why) {
    if (gJson) {
        JsonLine line = StationEvent("station_label_refused");
        JsonAddString(line, "why", why);
        JsonWriteLine(line, false);
        return;
    }
    ReportLine(why);
}

void StationSaysVerdict(const UnitVerdict& unit, bool turned) {
    // A run line, not a station event, so the verdict sits in the unit's run; it is written
    // whatever the mode.
    JsonLine line = JsonRunLine("unit_verdict");
    JsonAddString(line, "verdict", VerdictWord(unit.verdict));
    AddLabel(line, unit.label);
    JsonAddString(line, "outcome", unit.result.outcome);
    JsonAddString(line, "device_state", unit.result.deviceState);
    JsonAddNumber(line, "exit_code", unit.result.exitCode);
    if (unit.reason.empty()) {
        JsonAddNull(line, "reason");
    } else {
        JsonAddString(line, "reason", unit.reason);
    }
    JsonAddString(line, "utc", unit.utc);
    // The log keeps it beside the run's lines; JSON on the screen shows it there.
    JsonWriteLine(line, true);
    // In JSON mode the line above is all there is.
    if (gJson) return;
    const std::string word = VerdictWord(unit.verdict);
    // The word is padded to seven characters, so "PASS" gets three spaces and "CHECK" two, and the
    // labels line up.
    std::string text = word + std::string(7 - word.size(), ' ') + Shown(unit.label) + "   ";
    // A turned verdict names the doubt after the run's outcome; a first verdict adds the device
    // state in brackets only for a Fail.
    if (turned) {
        text += unit.result.outcome + std::string(", but ") + unit.reason + ": " + WhatToDo(unit);
    } else {
        text += unit.result.outcome +
                std::string(unit.verdict == Verdict::Fail ? std::string(" (") + unit.result.deviceState + ")"
                                                          : std::string()) +
                ": " + WhatToDo(unit);
    }
    ReportLine(text);
}

void StationSaysSummary(const ShiftTally& tally, const std::string& endedBy, int exitCode) {
    if (gJson) {
        JsonLine line = StationEvent("station_summary");
        JsonAddString(line, "ended_by", endedBy);
        JsonAddNumber(line, "units", static_cast<int64_t>(tally.units.size()));
        JsonAddNumber(line, "passed", static_cast<int64_t>(tally.passed));
        JsonAddNumber(line, "failed", static_cast<int64_t>(tally.failed));
        JsonAddNumber(line, "checked", static_cast<int64_t>(tally.checked));
        // The not_passed array is built by hand: each item's text from JsonObject is closed here
        // with "}", and a comma goes before every item but the first. Two units not passed give
        // "[{...},{...}]"; none gives "[]".
        std::string list = "[";
        for (const UnitVerdict& unit : tally.units) {
            if (unit.verdict == Verdict::Pass) continue;
            JsonLine item = JsonObject();
            JsonAddString(item, "verdict", VerdictWord(unit.verdict));
            AddLabel(item, unit.label);
            JsonAddString(item, "outcome", unit.result.outcome);
            if (list.size() > 1) list += ',';
            list += item.text + "}";
        }
        JsonAddRaw(line, "not_passed", list + "]");
        JsonAddNumber(line, "exit_code", exitCode);
        JsonWriteLine(line, false);
        return;
    }
    ReportLine("shift ended (" + endedBy + "): " + std::to_string(tally.units.size()) + " unit(s), " +
               std::to_string(tally.passed) + " passed, " + std::to_string(tally.failed) + " failed, " +
               std::to_string(tally.checked) + " to check");
    // Failures come first, then units to check, each kind on one line and only when it has any: a
    // failure shows its outcome, a unit to check its reason.
    for (Verdict kind : {Verdict::Fail, Verdict::Check}) {
        std::string list;
        for (const UnitVerdict& unit : tally.units) {
            if (unit.verdict != kind) continue;
            list += (list.empty() ? "" : ", ") + Shown(unit.label) + " (" +
                    (kind == Verdict::Check ? unit.reason : std::string(unit.result.outcome)) + ")";
        }
        if (!list.empty()) ReportLine(std::string(kind == Verdict::Fail ? "failed: " : "to check: ") + list);
    }
}
