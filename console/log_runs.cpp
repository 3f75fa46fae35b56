#include "console/log_runs.h"

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "console/log_line.h"
#include "platform/plain_text.h"

namespace {

std::string Value(const LogLine& line, const std::string& key) { return RunField(line.Get(key)); }

// A failed exchange in words, from the keys under `prefix` ("" for a
// failure event, "failure." in a result).
std::string FailureCause(const LogLine& line, const std::string& prefix) {
    std::string words = line.Get(prefix + "command", "?");
    const std::string page = line.Get(prefix + "page");
    if (!page.empty()) words += ", page " + page;
    words += ": " + line.Get(prefix + "cause", "?");
    const std::string window = line.Get(prefix + "window_ms");
    if (!window.empty()) words += " (no reply within " + window + " ms)";
    const std::string byte = line.Get(prefix + "byte");
    if (!byte.empty()) words += " (byte " + byte + ")";
    return RunField(words);
}

// A label as the run gave it: from `label_hex` when its bytes are not UTF-8,
// else from `label`.
std::string LabelOf(const LogLine& line) {
    const std::string hex = line.Get("label_hex");
    if (!hex.empty() && hex.size() % 2 == 0) {
        std::string bytes;
        for (size_t i = 0; i < hex.size(); i += 2) {
            const int high = HexDigitValue(hex[i]), low = HexDigitValue(hex[i + 1]);
            if (high < 0 || low < 0) return Value(line, "label");
            bytes += static_cast<char>(high << 4 | low);
        }
        return RunField(bytes);
    }
    return Value(line, "label");
}

void Start(LoggedRun& run, const LogLine& started) {
    run = LoggedRun();
    run.id = Value(started, "run_id");
    run.utc = Value(started, "utc");
    run.program = Value(started, "program");
    if (run.program.empty()) run.program = "console";
    run.programVersion = Value(started, "program_version");
    run.imageVersion = Value(started, "image_version");
    run.label = LabelOf(started);
    run.host = Value(started, "host");
    run.arch = Value(started, "arch");
    run.library = Value(started, "usb_library");
    run.station = Value(started, "station");
    run.shiftId = Value(started, "shift_id");
    run.lastEvent = "run_started";
}

void Event(LoggedRun& run, const std::string& event, const LogLine& line) {
    run.lastEvent = RunField(event);
    if (event == "failure") {
        run.lastFailure = FailureCause(line, "");
        run.deviceGone = line.Get("cause") == "device-gone";
        run.lastAttemptFailed = true;
    }
    if (event == "page_programmed") ++run.pagesWritten;
    if (event == "attempt") {
        if (run.firstAttemptFailed.empty()) run.firstAttemptFailed = run.lastFailure;
        // Each attempt starts from discovery: what it writes is its own.
        run.pagesWritten = 0;
        run.deviceGone = false;
        run.lastAttemptFailed = false;
    }
    const std::string type = line.Get("device_type");
    if (!type.empty()) run.deviceType = RunField(type);
    const std::string version = line.Get("installed_version");
    if (!version.empty()) run.installed = RunField(version);
}

void Finish(LoggedRun& run, const LogLine& result) {
    run.killed = false;
    run.outcome = Value(result, "outcome");
    run.exitCode = Value(result, "exit_code");
    run.message = Value(result, "message");
    run.deviceState = Value(result, "device_state");
    run.deviceType = Value(result, "device_type");
    run.installed = Value(result, "installed_version");
    run.resultImageVersion = Value(result, "image_version");
    run.attempts = Value(result, "attempts");
    run.next = Value(result, "next");
    if (result.Has("failure.cause")) {
        run.failureCommand = Value(result, "failure.command");
        run.failureCause = Value(result, "failure.cause");
        run.failureWords = FailureCause(result, "failure.");
        run.failureGone = run.failureCause == "device-gone";
    }
    run.resultJson = result.rewritten;
}

bool ReadVerdict(const std::string& text, UnitVerdict* verdict) {
    for (UnitVerdict v : {UnitVerdict::Pass, UnitVerdict::Fail, UnitVerdict::Check}) {
        if (text == UnitVerdictName(v)) {
            *verdict = v;
            return true;
        }
    }
    return false;
}

// Splits what the source gives into lines, each at most SHOW_LOG_MAX_LINE
// bytes; a longer one is passed over as it is read and reported as such.
class LineSplitter {
   public:
    explicit LineSplitter(const ShowLogSource& source) : source_(source) {}

    enum class Got { Line, TooLong, End, Failed };

    // The next line, without its line end (and a CR before it); `ended`
    // when the line had its line end.
    Got Next(std::string* line, bool* ended, std::string* error) {
        line->clear();
        bool tooLong = false;
        for (;;) {
            if (at_ == filled_) {
                if (eof_) break;
                size_t got = 0;
                if (!source_(buffer_.data(), buffer_.size(), &got, error)) return Got::Failed;
                at_ = 0;
                filled_ = got;
                if (got == 0) {
                    eof_ = true;
                    break;
                }
            }
            const char* start = buffer_.data() + at_;
            const size_t available = filled_ - at_;
            const void* newline = std::memchr(start, '\n', available);
            const size_t take = newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) : available;
            if (!tooLong && line->size() + take <= SHOW_LOG_MAX_LINE) {
                line->append(start, take);
            } else {
                tooLong = true;
                line->clear();
            }
            at_ += take;
            if (newline) {
                ++at_;
                *ended = true;
                if (tooLong) return Got::TooLong;
                if (!line->empty() && line->back() == '\r') line->pop_back();
                return Got::Line;
            }
        }
        *ended = false;
        if (tooLong) return Got::TooLong;
        return line->empty() ? Got::End : Got::Line;
    }

   private:
    const ShowLogSource& source_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    size_t at_ = 0, filled_ = 0;
    bool eof_ = false;
};

// An ended run that may still get its unit verdict, or a later one. It is
// settled, and handed on in its turn, once its station (the same host and
// station name) started another run, or the file ended: a station writes
// a run's verdicts before it starts the next.
struct Waiting {
    LoggedRun run;
    bool settled;
};

struct Reading {
    Reading(size_t fileIndex, const LoggedRunSink& out, LogTally& counts) : file(fileIndex), sink(out), tally(counts) {}

    size_t file;
    const LoggedRunSink& sink;
    LogTally& tally;
    uint64_t endedCount = 0;
    LoggedRun legacy;  // the open run of lines without a run id
    bool legacyOpen = false;
    std::vector<LoggedRun> open;  // runs with an id, oldest first
    std::deque<Waiting> waiting;  // ended runs in the order they ended

    void Ended(LoggedRun&& run, bool settled) {
        run.file = file;
        run.ended = endedCount++;
        if (run.killed) ++tally.killed;
        waiting.push_back({std::move(run), settled});
        Release();
    }
    void Release() {
        while (!waiting.empty() && (waiting.front().settled || waiting.size() > SHOW_LOG_MAX_OPEN_RUNS)) {
            ++tally.runs;
            sink(std::move(waiting.front().run));
            waiting.pop_front();
        }
    }

    LoggedRun* Find(const std::string& id) {
        for (LoggedRun& run : open)
            if (run.id == id) return &run;
        return nullptr;
    }

    void Line(const LogLine& line) {
        const std::string event = line.Get("event");
        const std::string id = RunField(line.Get("run_id"));
        if (id.empty()) {
            ++tally.withoutId;
            ByOrder(event, line);
            return;
        }
        if (event == "run_started") {
            Settle(line);
            if (LoggedRun* again = Find(id)) {  // the same id twice: the first run never ended
                Ended(std::move(*again), true);
                open.erase(open.begin() + (again - open.data()));
            }
            if (open.size() >= SHOW_LOG_MAX_OPEN_RUNS) {
                Ended(std::move(open.front()), true);
                open.erase(open.begin());
            }
            Start(open.emplace_back(), line);
            return;
        }
        if (event == "unit_verdict") {
            Verdict(id, line);
            return;
        }
        LoggedRun* run = Find(id);
        if (event == "result") {
            LoggedRun ended;
            if (run) {
                ended = std::move(*run);
                open.erase(open.begin() + (run - open.data()));
            } else {
                Start(ended, line);  // its run_started is not in the file
            }
            Finish(ended, line);
            Ended(std::move(ended), false);
            return;
        }
        if (run) Event(*run, event, line);
    }

    // A station starts its next run: its runs that ended get no verdict now.
    void Settle(const LogLine& started) {
        const std::string host = Value(started, "host"), station = Value(started, "station");
        for (Waiting& w : waiting)
            if (w.run.host == host && w.run.station == station) w.settled = true;
        Release();
    }

    // The verdict belongs to the ended run of its id; it opens no run. A
    // later verdict of the run replaces an earlier one: a station turns a
    // PASS to CHECK when a device turns up while the unit leaves, before it
    // starts its next run.
    void Verdict(const std::string& id, const LogLine& line) {
        for (auto w = waiting.rbegin(); w != waiting.rend(); ++w) {
            if (w->run.id != id || w->run.killed) continue;
            if (ReadVerdict(line.Get("verdict"), &w->run.verdict)) {
                w->run.hasVerdict = true;
                w->run.verdictReason = Value(line, "reason");
                w->run.verdictJson = line.rewritten;
            }
            break;
        }
    }

    // A log written before runs had ids: each line belongs to the last
    // run_started before it.
    void ByOrder(const std::string& event, const LogLine& line) {
        if (event == "run_started") {
            if (legacyOpen) Ended(std::move(legacy), true);
            Start(legacy, line);
            legacyOpen = true;
        } else if (event == "result") {
            if (!legacyOpen) Start(legacy, line);
            Finish(legacy, line);
            Ended(std::move(legacy), true);
            legacyOpen = false;
        } else if (legacyOpen) {
            Event(legacy, event, line);
        }
    }

    // Hands on every ended run, verdict or not.
    void Flush() {
        for (Waiting& w : waiting) w.settled = true;
        Release();
    }

    void End() {
        if (legacyOpen) Ended(std::move(legacy), true);
        legacyOpen = false;
        for (LoggedRun& run : open) Ended(std::move(run), true);
        open.clear();
        Flush();
    }
};

}  // namespace

bool ReadLogRuns(const ShowLogSource& source, bool json, size_t file, const LoggedRunSink& sink, LogTally* tally,
                 std::string* error) {
    Reading reading(file, sink, *tally);
    LineSplitter lines(source);
    std::string text;
    LogLine line;
    bool ended = false;
    for (;;) {
        const LineSplitter::Got got = lines.Next(&text, &ended, error);
        if (got == LineSplitter::Got::Failed) {
            reading.Flush();
            return false;
        }
        if (got == LineSplitter::Got::End) break;
        if (got == LineSplitter::Got::TooLong) {
            ++tally->tooLong;
            continue;
        }
        if (!ReadLogLine(text.data(), text.size(), false, &line)) {
            // A line cut short at the end of the file is a run that was
            // ended while it wrote; anything else is not the log's.
            if (!ended) {
                tally->cut = true;
            } else if (!text.empty()) {
                ++tally->skipped;
            }
            continue;
        }
        // With --json only result and unit_verdict lines are printed: those
        // alone are written again.
        if (json) {
            const std::string event = line.Get("event");
            if (event == "result" || event == "unit_verdict") ReadLogLine(text.data(), text.size(), true, &line);
        }
        reading.Line(line);
    }
    reading.End();
    return true;
}
