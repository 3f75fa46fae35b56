#include "console/station.h"

#include <map>
#include <string>

#include "console/bus.h"
#include "console/interrupt.h"
#include "console/report.h"
#include "console/retries.h"
#include "console/station_report.h"
#include "console/station_watch.h"
#include "console/system/console_platform.h"
#include "platform/run_identity.h"
#include "platform/seams.h"
#include "runlog/recorder.h"
#include "runlog/text.h"

namespace {

// A scanner's label is short; a longer line is a mistake, not a label.
constexpr size_t LABEL_MAX_BYTES = 256;

uint32_t gStationStart = 0;
uint32_t StationMs() { return gClock.tickCount() - gStationStart; }

void NoTick(uint32_t) {}

// Why the shift ends, when it does.
enum class Step { Go, Stopped, InputEnded, NoCount };

Step FromWatch(WatchEnd end) {
    switch (end) {
        case WatchEnd::Done: return Step::Go;
        case WatchEnd::Stopped: return Step::Stopped;
        case WatchEnd::NoCount: return Step::NoCount;
    }
    return Step::Stopped;
}

// Until the bus holds no Lumaris device: a unit that is there already is
// never taken for the one expected.
Step EmptyBus() {
    size_t lumaris = 0;
    if (InterruptRequested()) return Step::Stopped;
    if (!CountLumaris(&lumaris)) return Step::NoCount;
    if (lumaris == 0) return Step::Go;
    StationSaysWaiting(StationWait::Unplug, lumaris, {});
    BusOperatorCue(OperatorCue::UnplugAll);
    const Watched watched = AwaitEmptyBus(NoTick);
    StationSaysWaited(StationWait::Unplug, watched.waitedMs, watched.end == WatchEnd::Done);
    return FromWatch(watched.end);
}

// The next label from standard input: a line that is not empty and not too
// long. Said again when the shift had a unit of that label.
Step ReadLabel(const ShiftTally& tally, std::string* label) {
    for (;;) {
        StationSaysWaiting(StationWait::Label, 0, {});
        const uint32_t start = gClock.tickCount();
        bool tooLong = false;
        const ConsoleLineRead read = ConsoleReadLine(label, LABEL_MAX_BYTES, &tooLong);
        StationSaysWaited(StationWait::Label, gClock.tickCount() - start, read == ConsoleLineRead::Line);
        if (read == ConsoleLineRead::Stopped) return Step::Stopped;
        if (read == ConsoleLineRead::End) return Step::InputEnded;
        if (tooLong) {
            StationSaysLabelRefused("a label of more than " + std::to_string(LABEL_MAX_BYTES) +
                                    " bytes is not taken: scan it again");
            continue;
        }
        if (label->empty()) continue;  // Enter alone: ask again
        const UnitVerdict* earlier = nullptr;
        for (const UnitVerdict& unit : tally.units)
            if (unit.label == *label) earlier = &unit;
        StationSaysLabel(*label, earlier);
        return Step::Go;
    }
}

// Until one Lumaris device arrived on the empty bus, alone.
Step OneUnitArrives(const std::string& label) {
    for (;;) {
        StationSaysWaiting(StationWait::PlugIn, 0, label);
        BusOperatorCue(OperatorCue::PlugInNext);
        const Watched watched = AwaitArrival(NoTick);
        StationSaysWaited(StationWait::PlugIn, watched.waitedMs, watched.end == WatchEnd::Done);
        if (watched.end != WatchEnd::Done) return FromWatch(watched.end);
        if (watched.lumaris == 1) return Step::Go;
        StationSaysTooMany(watched.lumaris);
        const Step emptied = EmptyBus();
        if (emptied != Step::Go) return emptied;
    }
}

// How long a unit that was told to start may stay away before it counts
// as unplugged: the wait the run itself allows for a restart.
uint32_t ReturnLimitMs(const ConsoleOptions& options) {
    return options.restartWait.milliseconds > RESTART_POLL_LIMIT_MS ? options.restartWait.milliseconds
                                                                    : RESTART_POLL_LIMIT_MS;
}

// One run of its own in the log, for the unit on the bus.
void RunUnit(const ConsoleOptions& options, RunContext& context, const RunRecord& record, const std::string& label,
             int argc, char** argv, RunResult* result) {
    context.runId = NewRunId();
    context.label = label.empty() ? nullptr : label.c_str();
    context.attempt = 1;
    context.earlierFailure = false;
    context.firstFailure = {};
    RecorderStartRun();
    ReportRunBegins();
    ReportSetContext(context);
    ReportRunStarted(argc, argv);
    RunWithRetries(options, context, record, result);
}

Verdict VerdictOf(const RunResult& result) {
    if (result.exitCode == static_cast<int>(ExitCode::Ok)) return Verdict::Pass;
    if (result.kind == Outcome::BusChangedDuringUpdate) return Verdict::Check;
    return Verdict::Fail;
}

void Count(ShiftTally& tally, Verdict verdict, int by) {
    size_t& counter = verdict == Verdict::Pass ? tally.passed : verdict == Verdict::Fail ? tally.failed : tally.checked;
    counter = static_cast<size_t>(static_cast<int>(counter) + by);
}

const char* EndedBy(Step step) {
    switch (step) {
        case Step::Stopped: return "stopped";
        case Step::InputEnded: return "end of input";
        case Step::NoCount: return "no device count";
        case Step::Go: break;
    }
    return "stopped";
}

}  // namespace

int RunStation(const ConsoleOptions& options, RunContext& context, const RunRecord& record, int argc, char** argv) {
    gStationStart = gClock.tickCount();
    context.shiftId = NewRunId();
    StationReportStart(options.json, StationMs, context.shiftId);
    StationSaysStarted(context);
    ShiftTally tally;
    Step step = Step::Go;
    for (;;) {
        std::string label;
        step = EmptyBus();
        if (step == Step::Go && options.labelPrompt) step = ReadLabel(tally, &label);
        if (step == Step::Go) step = OneUnitArrives(label);
        if (step != Step::Go) break;

        UnitVerdict unit;
        RunUnit(options, context, record, label, argc, argv, &unit.result);
        // A second unit that came just after the first: the run chose
        // neither and wrote nothing. Both are unplugged and the unit is
        // asked for again.
        while (unit.result.kind == Outcome::DeviceChoiceNeeded && !InterruptRequested()) {
            step = EmptyBus();
            if (step == Step::Go) step = OneUnitArrives(label);
            if (step != Step::Go) break;
            RunUnit(options, context, record, label, argc, argv, &unit.result);
        }
        if (step != Step::Go) break;
        unit.label = label;
        unit.verdict = VerdictOf(unit.result);
        if (unit.verdict == Verdict::Check) unit.reason = "another unit may have been written during its update";
        unit.utc = UtcNow();
        StationSaysVerdict(unit, false);
        Count(tally, unit.verdict, 1);
        tally.units.push_back(unit);
        if (InterruptRequested()) {
            step = Step::Stopped;
            break;
        }

        // The unit leaves; what turns up meanwhile may put its pass in doubt.
        size_t attached = 0;  // the unit may be away for its restart: 0
        if (!CountLumaris(&attached)) {
            step = Step::NoCount;
            break;
        }
        StationSaysWaiting(StationWait::Unplug, attached, {});
        BusOperatorCue(OperatorCue::UnplugAll);
        const LeavingUnit leaving{record.runSent || record.switchedDeviceMissing, ReturnLimitMs(options),
                                  unit.verdict == Verdict::Pass};
        const UnitLeft left = AwaitUnitLeft(leaving, NoTick);
        StationSaysWaited(StationWait::Unplug, left.watched.waitedMs, left.watched.end == WatchEnd::Done);
        if (left.doubt) {
            UnitVerdict& last = tally.units.back();
            Count(tally, last.verdict, -1);
            last.verdict = Verdict::Check;
            last.reason = left.why;
            Count(tally, last.verdict, 1);
            StationSaysVerdict(last, true);
        }
        step = FromWatch(left.watched.end);
        if (step != Step::Go) break;
    }
    context.label = nullptr;
    int exitCode = tally.passed == tally.units.size() ? 0 : 1;
    if (step == Step::NoCount) exitCode = static_cast<int>(ExitCode::Usage);
    StationSaysSummary(tally, EndedBy(step), exitCode);
    return exitCode;
}
