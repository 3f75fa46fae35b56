/*
 * Turns one LoggedRun into what --show-log prints. RunWords sends a run that ended with a result
 * to ResultText and a killed run to KilledText; both begin with Head and end with the next step.
 * Empty fields become a fixed fallback word through Shown, and every other log text passes through
 * PrintableText. RunJson returns the stored result and verdict JSON as read, or builds a
 * run_killed line for a killed run.
 */
#include "console/run_words.h"

#include "console/next_step_words.h"
#include "runlog/json.h"
#include "runlog/outcome.h"
#include "runlog/text.h"

namespace {

// The fallback is returned as given, not through PrintableText, so callers pass fixed words only.
std::string Shown(const std::string& text, const char* fallback) {
    return text.empty() ? std::string(fallback) : PrintableText(text);
}

// The outcome in words: the outcome table's word and its exit code.
std::string OutcomeWords(const LoggedRun& run) {
    // The window program ends with no exit code: its outcome alone.
    if (run.Window()) return Shown(run.outcome, "unknown");
    const std::string outcome = Shown(run.outcome, "unknown");
    // The exit code written in the log wins. Otherwise ExitCodeOf derives one, and a negative
    // value means none is known, so only the word is shown. For example, outcome "ok" with no
    // logged code and ExitCodeOf 0 gives "ok (exit 0)".
    if (!run.exitCode.empty()) return outcome + " (exit " + PrintableText(run.exitCode) + ")";
    const int code = ExitCodeOf(run);
    return code < 0 ? outcome : outcome + " (exit " + std::to_string(code) + ")";
}

std::string Head(const LoggedRun& run) {
    std::string head = Shown(run.utc, "unknown time") + "  " + PrintableText(run.program) + " program " +
                       Shown(run.programVersion, "unknown");
    if (!run.label.empty()) head += "  label " + PrintableText(run.label);
    head += '\n';
    // The "ran on" line appears only when at least one of the four fields is present. When only
    // the others are given, the host falls back to "unknown host".
    if (!run.host.empty() || !run.arch.empty() || !run.library.empty() || !run.station.empty()) {
        head += "  ran on: " + Shown(run.host, "unknown host");
        if (!run.arch.empty()) head += ", " + PrintableText(run.arch);
        if (!run.library.empty()) head += ", USB library " + PrintableText(run.library);
        if (!run.station.empty()) head += ", station " + PrintableText(run.station);
        head += '\n';
    }
    return head;
}

// The station's verdict, when it wrote one.
std::string VerdictLine(const LoggedRun& run) {
    if (!run.hasVerdict) return "";
    std::string line = std::string("  verdict: ") + UnitVerdictName(run.verdict);
    if (!run.verdictReason.empty()) line += " - " + PrintableText(run.verdictReason);
    return line + '\n';
}

std::string ResultText(const LoggedRun& run) {
    // The image version from the result wins; the one from the run's start is the fallback.
    const std::string image = run.resultImageVersion.empty() ? run.imageVersion : run.resultImageVersion;
    std::string text = Head(run);
    text += "  device " + Shown(run.deviceType, "unknown") + ": firmware " + Shown(run.installed, "unknown") +
            " before, " + PrintableText(FirmwareAfter(run)) + " after (image " + Shown(image, "unknown") + ")\n";
    text += "  outcome: " + OutcomeWords(run) + " - " + PrintableText(run.message) + '\n';
    // The result's failure is the run's first; the last attempt's own, if
    // any, came as a failure event.
    const bool retried = !run.attempts.empty() && run.attempts != "1";
    const std::string first = run.failureWords.empty() ? run.firstAttemptFailed : run.failureWords;
    if (retried) {
        text += "  attempts: " + PrintableText(run.attempts);
        if (!first.empty()) text += " (the 1st failed: " + PrintableText(first) + ")";
        text += '\n';
        if (run.lastAttemptFailed) text += "  cause: " + PrintableText(run.lastFailure) + '\n';
    } else if (!first.empty()) {
        text += "  cause: " + PrintableText(first) + '\n';
    } else if (!run.lastFailure.empty()) {
        text += "  cause: " + PrintableText(run.lastFailure) + '\n';
    }
    // StateHolds also receives "unknown" when the log has no device state.
    const std::string state = run.deviceState.empty() ? std::string("unknown") : run.deviceState;
    text += "  device now: " + PrintableText(state) + " (" + StateHolds(state) + ")\n";
    text += VerdictLine(run);
    text += "  next: " + NextStepWords(NextStepOf(run), run.Window()) + '\n';
    return text;
}

// A run without a result: the program was ended during it.
std::string KilledText(const LoggedRun& run) {
    std::string text = Head(run);
    text += "  device " + Shown(run.deviceType, "unknown") + ": firmware " + Shown(run.installed, "unknown") +
            " before, unknown after (image " + Shown(run.imageVersion, "unknown") + ")\n";
    text += "  outcome: killed - the run has no result: the program was ended during it (last event " +
            PrintableText(run.lastEvent) + ")\n";
    if (!run.lastFailure.empty()) text += "  cause: " + PrintableText(run.lastFailure) + '\n';
    // A killed run's device state is derived from the pages written, not read from the log. Any
    // page written means the application was partly overwritten.
    if (run.pagesWritten > 0) {
        text += "  device now: no-valid-application (it was being written: " + std::to_string(run.pagesWritten) +
                " page(s) written)\n";
    } else {
        text += "  device now: unknown (nothing was written to it yet)\n";
    }
    text += "  next: " + NextStepWords(NextStepOf(run), run.Window()) + '\n';
    return text;
}

}  // namespace

std::string RunWords(const LoggedRun& run) { return run.killed ? KilledText(run) : ResultText(run); }

std::string RunJson(const LoggedRun& run) {
    // Both stored texts are returned unchanged, in this order.
    if (!run.killed) return run.resultJson + run.verdictJson;
    JsonLine line{"{\"event\":\"run_killed\""};
    // The run id is left out when the log had none. lastEvent is made printable before the JSON
    // writer escapes it.
    if (!run.id.empty()) JsonAddString(line, "run_id", run.id);
    JsonAddString(line, "utc", Shown(run.utc, "unknown time"));
    JsonAddString(line, "program", run.program);
    JsonAddString(line, "last_event", PrintableText(run.lastEvent));
    JsonAddNumber(line, "pages_programmed", run.pagesWritten);
    JsonClose(line);
    return line.text;
}
