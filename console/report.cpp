/*
 * Routes what the console program reports to its writers: the lines-for-a-person writer or the
 * JSON writer on the screen, plus the JSON writer for the run log when the screen is not JSON
 * already. ReportInstall must be called first: it stores the settings, starts the clock and gives
 * one writer array to the recorder and to the repeated boxes. The later calls hand each report to
 * the writers through ForEachReportWriter. In JSON mode some of them also put a plain line on
 * standard error.
 */
#include "console/report.h"

#include <chrono>
#include <cstdio>

#include "console/human_writer.h"
#include "console/log_option.h"
#include "console/report_hub.h"
#include "console/report_seams.h"
#include "console/system/console_output.h"
#include "console/terminal.h"
#include "console/wait_progress.h"
#include "runlog/json_writer.h"
#include "runlog/recorder.h"

namespace {

// A copy of the settings from ReportInstall, which the later calls read (verbosity, json, log).
ReportSettings gSettings{};
RunContext gContext;
// Set by ReportInstall and again by ReportRunBegins; ReportElapsedMs counts from it.
std::chrono::steady_clock::time_point gStart;

// The screen's writer, and the JSON writer for the log when it is not the
// screen's already.
const RunWriter* gWriters[2] = {&HUMAN_WRITER, nullptr};
// How many entries of gWriters are live. ReportInstall sets it to 1 or 2.
size_t gWriterCount = 1;

// Given to RepeatedBoxesStart, so that a repeated box reaches each live writer.
void WriteBox(const BoxShown& box) {
    for (size_t i = 0; i < gWriterCount; ++i) gWriters[i]->box(box);
}

// Line sinks for the JSON writer. LogPut drops the progress flag because the run log has no
// progress lines to redraw.
void ScreenPut(const std::string& line, bool progress) { ConsoleOutputPut(ConsoleStream::Out, line, progress); }
void LogPut(const std::string& line, bool) { RunLogPut(line); }

// A line on standard error beside the JSON lines, which say it as an event.
void TellBesideJson(const std::string& line) {
    // Outside JSON mode this does nothing.
    if (gSettings.json) ConsoleOutputPut(ConsoleStream::Err, "lumaris-update: " + line + "\n", false);
}

}  // namespace

void ReportInstall(const ReportSettings& settings, RunRecord* run) {
    gSettings = settings;
    gStart = std::chrono::steady_clock::now();
    // Terminal handling only when standard output is a terminal and not JSON, so the JSON lines
    // hold no progress redraws.
    StdoutTerminal().Configure(settings.stdoutIsTerminal && !settings.json);
    // The wait's progress also needs a verbosity other than Quiet.
    WaitProgressShow(settings.stdoutIsTerminal && !settings.json && settings.verbosity != ConsoleVerbosity::Quiet);
    const WriterInputs inputs{run, &gContext, ReportElapsedMs};
    const bool verbose = settings.verbosity == ConsoleVerbosity::Verbose;
    HumanWriterStart(inputs, settings.verbosity);
    // The JSON writer gets the screen sink only in JSON mode and the log sink only with --log.
    // With both, this one writer feeds the screen and the log.
    JsonWriterStart(
        JsonWriterSetup{inputs, settings.json ? ScreenPut : nullptr, settings.log ? LogPut : nullptr, verbose});
    // Cases: JSON gives [JSON] and a count of 1, even with --log, since that writer already writes
    // the log. Human with --log gives [HUMAN, JSON] and 2. Human alone gives [HUMAN] and 1, and
    // the second entry goes unused.
    gWriters[0] = settings.json ? &JSON_WRITER : &HUMAN_WRITER;
    gWriters[1] = &JSON_WRITER;
    gWriterCount = !settings.json && settings.log ? 2 : 1;
    RepeatedBoxesStart(WriteBox);
    // The recorder receives the same array and count as WriteBox, so events and boxes reach the
    // same writers.
    RecorderInstall(RecorderSetup{run, gWriters, gWriterCount});
    ReportSeamsInstall(settings);
}

size_t ReportWriterCount() { return gWriterCount; }
const RunWriter& ReportWriter(size_t index) { return *gWriters[index]; }

uint32_t ReportElapsedMs() {
    const auto elapsed = std::chrono::steady_clock::now() - gStart;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void ReportRunBegins() { gStart = std::chrono::steady_clock::now(); }

void ReportPacket(bool sent, const uint8_t* bytes, uint32_t length) {
    // Packets are told only at -v. The bytes become spaced hex, e.g. {0x01, 0xAB} gives "01 AB".
    if (gSettings.verbosity != ConsoleVerbosity::Verbose) return;
    std::string hex;
    for (uint32_t i = 0; i < length; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", unsigned{bytes[i]});
        hex += pair;
    }
    ForEachReportWriter([&](const RunWriter& w) { w.packet(sent, hex); });
}

void ReportStopDeferred(uint32_t pagesLeft) {
    ForEachReportWriter([&](const RunWriter& w) { w.stopDeferred(pagesLeft); });
    TellBesideJson(StopDeferredWords(pagesLeft));
}

void ReportRunResult(ConsoleCommand command, const RunResult& result) {
    // Progress lines that standard output could not take are counted by the console output. The
    // note about them goes to standard error, after any progress line has been ended, and comes
    // before the result.
    const uint32_t dropped = ConsoleOutputDropped();
    if (dropped > 0) {
        StdoutTerminal().EndProgress();
        ConsoleOutputPut(ConsoleStream::Err,
                         "lumaris-update: " + std::to_string(dropped) +
                             " progress line(s) were left out: standard output was not read in time" +
                             (gSettings.log ? " (the log holds every line)" : "") + "\n",
                         false);
    }
    ForEachReportWriter([&](const RunWriter& w) { w.result(RunCommandOf(command), result); });
}

void ReportAttempt(uint32_t attempt, uint32_t attempts, const RunResult& after) {
    ForEachReportWriter([&](const RunWriter& w) { w.attempt(attempt, attempts, after); });
}

void ReportSetContext(const RunContext& context) { gContext = context; }

void ReportRunStarted(int argc, char** argv) {
    // Written only with --log. argv + 1 and argc - 1 leave out the program's own name.
    if (gSettings.log) JsonWriteRunStarted(argv + 1, argc - 1);
}

// Builds a result whose device state is Unknown and returns the exit code that MakeResult gives
// the outcome.
int ReportFailure(ConsoleCommand command, Outcome outcome, const std::string& message) {
    StdoutTerminal().EndProgress();
    const RunResult result = MakeResult(outcome, DeviceState::Unknown, message);
    ForEachReportWriter([&](const RunWriter& w) { w.failure(RunCommandOf(command), result); });
    TellBesideJson(result.line);
    return result.exitCode;
}

void ReportSurveyedDevice(uint32_t index, DeviceKind kind, const uint8_t* id, size_t length) {
    ForEachReportWriter([&](const RunWriter& w) { w.event(DeviceFound{index, kind, id, length}); });
}

void ReportWaitingForDevice(uint32_t device, uint32_t seconds) {
    ForEachReportWriter([&](const RunWriter& w) { w.waitingForDevice(device, seconds); });
}

void ReportDeviceWaited(uint32_t waitedMs, DeviceWaitEnd end) {
    ForEachReportWriter([&](const RunWriter& w) { w.deviceWaited(waitedMs, end); });
}

// Goes straight to the terminal, not through the writers, so it reaches neither the JSON writer
// nor the run log.
void ReportLine(const std::string& line) { StdoutTerminal().PrintLine(line); }
