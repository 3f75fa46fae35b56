// One run of a log as --show-log reads it: what its run_started, events,
// result and unit verdict said, the data that the text, the JSON and the
// report page are written from.
//
// Every text is raw, as the log held it (a label may hold any bytes): each
// writer makes it safe for where it goes. Each is held to
// LOGGED_RUN_MAX_FIELD bytes, so that a run costs little whatever its lines
// held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runlog/next_step.h"

constexpr size_t LOGGED_RUN_MAX_FIELD = 512;

// What the line's station makes of the unit: PASS, FAIL, or CHECK (the run
// passed, but another device arrived before the unit left, so it may not be
// the one programmed).
enum class UnitVerdict : uint8_t { Pass, Fail, Check };

struct LoggedRun {
    // From run_started (or, when the file lacks it, the result).
    std::string id;  // empty: a run of a log written without run ids
    std::string utc, program, programVersion, imageVersion, label, host, arch, library, station, shiftId;
    // From the run's events.
    std::string lastEvent;           // the last event read
    std::string lastFailure;         // the last failure event's cause in words
    std::string firstAttemptFailed;  // the cause that ended the first attempt (--retries)
    uint32_t pagesWritten = 0;       // page_programmed events of the last attempt
    bool deviceGone = false;         // the last attempt's failure found the device gone
    bool lastAttemptFailed = false;  // a failure event since the last attempt began
    std::string deviceType, installed;

    // From the result; `killed` when the run has none.
    bool killed = true;
    std::string outcome, exitCode, message, deviceState, resultImageVersion, attempts, next;
    // The result's failure: the run's first failed exchange.
    std::string failureCommand, failureCause, failureWords;
    bool failureGone = false;  // its cause is device-gone

    // From the unit_verdict line after the result, when one came.
    bool hasVerdict = false;
    UnitVerdict verdict = UnitVerdict::Fail;
    std::string verdictReason;

    // --json: the result and unit_verdict lines written again.
    std::string resultJson, verdictJson;

    // The order in which the runs of one file ended, and the file's place
    // among those read.
    uint64_t ended = 0;
    size_t file = 0;

    bool Window() const { return program == "window"; }
};

// `text` cut to LOGGED_RUN_MAX_FIELD bytes, at a character's start, with
// "..." when it was cut.
std::string RunField(const std::string& text);

// The unit's verdict: the station's own when it wrote one; else PASS for a
// run that ended with exit code 0, FAIL for any other and for a killed run.
UnitVerdict VerdictOf(const LoggedRun& run);
const char* UnitVerdictName(UnitVerdict verdict);

// The result's exit code, or the outcome table's for a run that wrote none
// (the window program); -1 when neither is known.
int ExitCodeOf(const LoggedRun& run);

// What the device holds in `state`, in words ("holds no working firmware").
const char* StateHolds(const std::string& state);
// The firmware version on the device after the run: "none", "unknown", a
// version.
std::string FirmwareAfter(const LoggedRun& run);
// The step that works from what the run left: the result's own `next`, or
// the table's for its outcome and device state; for a killed run, the step
// from what it was doing when it ended.
NextStep NextStepOf(const LoggedRun& run);
