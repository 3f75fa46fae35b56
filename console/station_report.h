// What a station says: to the person at it, in lines that read from a step
// away, or as JSON lines on standard output. Its verdict on each unit is
// also a line of that unit's run in the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runlog/run_result.h"
#include "runlog/run_writer.h"

enum class StationWait { Unplug, Label, PlugIn };
enum class Verdict { Pass, Fail, Check };

// "PASS", "FAIL", "CHECK".
const char* VerdictWord(Verdict verdict);

// The station's verdict on one unit.
struct UnitVerdict {
    Verdict verdict = Verdict::Fail;
    std::string label;  // empty: none given
    RunResult result{};
    std::string reason;  // why CHECK (empty otherwise)
    std::string utc;     // when the verdict was given
};

struct ShiftTally {
    std::vector<UnitVerdict> units;
    size_t passed = 0, failed = 0, checked = 0;
};

// JSON lines on standard output instead of words; `stationMs` gives their
// times (since the station started), `shiftId` the shift they belong to.
void StationReportStart(bool json, uint32_t (*stationMs)(), const std::string& shiftId);

void StationSaysStarted(const RunContext& context);
// A wait begins: what the person is asked to do.
void StationSaysWaiting(StationWait wait, size_t lumaris, const std::string& label);
// A wait ended after `waitedMs`, `done` or not (stopped, no count): in
// JSON an event; on a terminal the prompt's line with the time it took
// replaces the line that showed the time passing.
void StationSaysWaited(StationWait wait, uint32_t waitedMs, bool done);
// More than one Lumaris device arrived at once.
void StationSaysTooMany(size_t lumaris);
// A label read; `earlier` when the shift had a unit of that label already.
void StationSaysLabel(const std::string& label, const UnitVerdict* earlier);
// A line read that is no label: `why`.
void StationSaysLabelRefused(const std::string& why);
// The verdict on a unit; said again when it turns to CHECK.
void StationSaysVerdict(const UnitVerdict& unit, bool turned);
// The shift's end: what stopped it, the counts and the labels that did not pass.
void StationSaysSummary(const ShiftTally& tally, const std::string& endedBy, int exitCode);
