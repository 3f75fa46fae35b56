/*
 * Derives what the --show-log writers print from one LoggedRun: a field cut to size, the unit's
 * verdict, its exit code, the device state in words, the firmware left on the device and the next
 * step. The result's outcome and device state are kept as text, so FindOutcome and FindState turn
 * them back into enum values by comparing each value's own text. ExitCodeOf feeds VerdictOf, and
 * NextStepOf falls back to the outcome table. In ExitCodeOf and NextStepOf a killed run is decided
 * before any result field is read.
 */
#include "console/logged_run.h"

#include "runlog/outcome.h"

namespace {

// What the device holds in each state.
struct StateWords {
    const char* state;
    const char* holds;
};

// Searched by StateHolds on the exact text; a state not listed here reads as "cannot be told".
constexpr StateWords STATE_WORDS[] = {
    {"runs-image", "runs the firmware of the image"},
    {"holds-image", "holds the new firmware but was not told to start it"},
    {"kept-application", "runs the firmware it had; nothing was written"},
    {"bootloader-application-kept", "keeps the firmware it had but waits in its bootloader"},
    {"no-valid-application", "holds no working firmware"},
    {"unchanged", "was not written to"},
    {"none", "no device was found"},
    {"unknown", "cannot be told"},
};

// Compares the text with each Outcome's own text, trying the values 0 through ImageNotLoaded in
// turn; on a miss `found` is left as it was.
bool FindOutcome(const std::string& text, Outcome* found) {
    for (size_t i = 0; i <= static_cast<size_t>(Outcome::ImageNotLoaded); ++i) {
        const Outcome outcome = static_cast<Outcome>(i);
        if (text == OutcomeText(outcome)) {
            *found = outcome;
            return true;
        }
    }
    return false;
}

bool FindState(const std::string& text, DeviceState* found) {
    for (size_t i = 0; i <= static_cast<size_t>(DeviceState::Unknown); ++i) {
        const DeviceState state = static_cast<DeviceState>(i);
        if (text == DeviceStateText(state)) {
            *found = state;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string RunField(const std::string& text) {
    if (text.size() <= LOGGED_RUN_MAX_FIELD) return text;
    // Leaves room for the three dots: a 600-byte text keeps at most 509 bytes plus "...", 512 in
    // all, and 511 when byte 509 falls inside a two-byte character and the cut backs up one byte.
    size_t end = LOGGED_RUN_MAX_FIELD - 3;
    // Back to the start of a character: a continuation byte is 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

UnitVerdict VerdictOf(const LoggedRun& run) {
    if (run.hasVerdict) return run.verdict;
    return !run.killed && ExitCodeOf(run) == 0 ? UnitVerdict::Pass : UnitVerdict::Fail;
}

const char* UnitVerdictName(UnitVerdict verdict) {
    switch (verdict) {
        case UnitVerdict::Pass: return "PASS";
        case UnitVerdict::Fail: return "FAIL";
        case UnitVerdict::Check: return "CHECK";
    }
    // Reached only by a value outside the three enumerators, which reads as a failure.
    return "FAIL";
}

int ExitCodeOf(const LoggedRun& run) {
    if (run.killed) return -1;
    if (!run.exitCode.empty()) {
        int code = 0;
        for (char c : run.exitCode) {
            // The bound is checked before each digit is added, so the int cannot overflow: "12345"
            // reaches 1234, which is above 1000, and gives -1 at its fifth digit; a sign or a
            // space also gives -1.
            if (c < '0' || c > '9' || code > 1000) return -1;
            code = code * 10 + (c - '0');
        }
        return code;
    }
    Outcome outcome;
    return FindOutcome(run.outcome, &outcome) ? static_cast<int>(OutcomeExitCode(outcome)) : -1;
}

const char* StateHolds(const std::string& state) {
    for (const StateWords& words : STATE_WORDS)
        if (state == words.state) return words.holds;
    return "cannot be told";
}

std::string FirmwareAfter(const LoggedRun& run) {
    const std::string& state = run.deviceState;
    const std::string before = run.installed.empty() ? std::string("unknown") : run.installed;
    if (state == "runs-image" || state == "holds-image")
        return run.resultImageVersion.empty() ? std::string("unknown") : run.resultImageVersion;
    if (state == "kept-application" || state == "bootloader-application-kept") return before;
    if (state == "no-valid-application") return "none";
    if (state == "unchanged" || state == "none") return before;
    return "unknown";
}

NextStep NextStepOf(const LoggedRun& run) {
    if (run.killed) {
        // A killed run that had written no page in its last attempt gets the same step as an
        // unreadable result.
        if (run.pagesWritten == 0) return NextStep::ReplugAndRunAgain;
        return run.deviceGone ? NextStep::PlugInAndRunAgain : NextStep::RunAgainPluggedIn;
    }
    NextStep step = NextStep::ReplugAndRunAgain;
    if (!run.next.empty() && NextStepFromName(run.next.c_str(), &step)) return step;
    Outcome outcome = Outcome::Failed;
    DeviceState held = DeviceState::Unknown;
    // An outcome the table does not know gives the default step; an unreadable device state stays
    // DeviceState::Unknown for the table.
    if (!FindOutcome(run.outcome, &outcome)) return NextStep::ReplugAndRunAgain;
    FindState(run.deviceState, &held);
    return NextStepFor(outcome, held, run.failureGone || run.deviceGone);
}
