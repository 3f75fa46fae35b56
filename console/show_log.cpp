/*
 * Reads run logs and prints them as text, as JSON or as an HTML report page. ShowLog opens every
 * path first, wraps each open LogFile in a read callback and hands the set to ShowLogReadAll.
 * ShowLogReadAll either streams a single log through ShowOne and Shown, or merges several through
 * RunMerge before printing them or building the page. A summary closes the output. The sink writes
 * straight to stdout, or, with --html, collects the text until the page file is in place.
 */
#include "console/show_log.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "console/report_page.h"
#include "console/run_merge.h"
#include "console/run_words.h"
#include "console/system/console_file.h"
#include "console/system/console_output.h"
#include "console/system/console_platform.h"
#include "platform/log_file.h"
#include "runlog/json.h"
#include "runlog/outcome.h"
#include "runlog/text.h"

namespace {

// The runs shown, with --last the last ones only.
struct Shown {
    // 0 prints each run as soon as it ends. Any other value keeps only that many texts, in a
    // deque, for Flush.
    uint32_t last;
    bool json;
    const ShowLogSink& out;
    std::deque<std::string> kept;
    // Counts every run given to Add, including texts later dropped from kept, so the summary
    // reports all the runs read.
    uint32_t runs = 0;

    void Add(const LoggedRun& run) {
        ++runs;
        std::string text = json ? RunJson(run) : RunWords(run);
        if (last == 0) {
            out(text);
            return;
        }
        kept.push_back(std::move(text));
        // With last 2 and runs A, B, C, kept holds B and C after C arrives.
        if (kept.size() > last) kept.pop_front();
    }
    // With last set, nothing has been output before this call. With last 0, kept is empty and this
    // does nothing.
    void Flush() {
        for (const std::string& text : kept) out(text);
        kept.clear();
    }
};

void AddUp(LogTally& sum, const LogTally& one) {
    sum.runs += one.runs;
    sum.killed += one.killed;
    sum.skipped += one.skipped;
    sum.tooLong += one.tooLong;
    sum.withoutId += one.withoutId;
    // One cut log is enough to mark the whole tally as cut.
    sum.cut = sum.cut || one.cut;
}

std::string Summary(const LogTally& tally, uint32_t runs, size_t files, uint32_t leftOut, uint32_t last, bool json) {
    if (json) {
        JsonLine line{"{\"event\":\"show_log\""};
        JsonAddNumber(line, "runs", runs);
        JsonAddNumber(line, "killed", tally.killed);
        // The JSON count includes too-long lines, while the words list them apart. With 3 non-JSON
        // and 2 too-long lines, JSON gives skipped_lines 5 and too_long_lines 2; the words say 3
        // skipped and 2 longer.
        JsonAddNumber(line, "skipped_lines", tally.skipped + tally.tooLong);
        JsonAddNumber(line, "too_long_lines", tally.tooLong);
        JsonAddNumber(line, "lines_without_run_id", tally.withoutId);
        JsonAddBool(line, "cut_last_line", tally.cut);
        // File and left-out counts appear only for a merge; the single-log path passes leftOut 0.
        if (files > 1) {
            JsonAddNumber(line, "files", static_cast<int64_t>(files));
            JsonAddNumber(line, "runs_left_out", leftOut);
        }
        JsonClose(line);
        return line.text;
    }
    std::string summary = std::to_string(runs) + " run(s) in " +
                          (files > 1 ? std::to_string(files) + " logs, merged by start time" : std::string("the log"));
    if (last > 0 && runs > last) summary += ", the last " + std::to_string(last) + " shown";
    if (tally.killed > 0) summary += ", " + std::to_string(tally.killed) + " killed";
    if (leftOut > 0)
        summary += ", " + std::to_string(leftOut) + " that started first left out (more than " +
                   std::to_string(SHOW_LOG_MERGE_BUDGET >> 20) + " MiB of runs)";
    summary += "; " + std::to_string(tally.skipped) + " line(s) skipped that are not JSON";
    if (tally.tooLong > 0)
        summary += "; " + std::to_string(tally.tooLong) + " line(s) skipped that are longer than " +
                   std::to_string(SHOW_LOG_MAX_LINE) + " bytes";
    if (tally.withoutId > 0)
        summary +=
            "; " + std::to_string(tally.withoutId) + " line(s) without a run id (an older log) read by their order";
    if (tally.cut) summary += "; the last line was cut short (the program was ended while it wrote)";
    return summary + '\n';
}

// One log, shown as its runs end.
bool ShowOne(const ShowLogSource& source, uint32_t last, bool json, const ShowLogSink& out, std::string* error) {
    Shown shown{last, json, out, {}};
    LogTally tally;
    const bool read = ReadLogRuns(
        source, json, 0, [&](LoggedRun&& run) { shown.Add(run); }, &tally, error);
    // Runs already read are output even when reading fails partway. The summary follows only a
    // full read.
    shown.Flush();
    if (!read) return false;
    out(Summary(tally, shown.runs, 1, 0, last, json));
    return true;
}

}  // namespace

bool ShowLogReadAll(const std::vector<ShowLogInput>& inputs, uint32_t last, bool json, const ShowLogSink& out,
                    std::string* page, size_t* failed, std::string* error) {
    // One log without a page is streamed in bounded memory rather than merged.
    if (inputs.size() == 1 && !page) {
        *failed = 0;
        return ShowOne(inputs[0].source, last, json, out, error);
    }
    RunMerge merge;
    LogTally tally;
    for (size_t i = 0; i < inputs.size(); ++i) {
        LogTally one;
        if (!ReadLogRuns(
                inputs[i].source, json && !page, i, [&](LoggedRun&& run) { merge.Add(std::move(run)); }, &one, error)) {
            *failed = i;
            return false;
        }
        AddUp(tally, one);
    }
    std::vector<LoggedRun> runs = merge.Take();
    // Taken before --last trims, so the summary counts every run the merge kept.
    const uint32_t count = static_cast<uint32_t>(runs.size());
    // The vector is sorted by start time, so the runs kept are those that started last.
    if (last > 0 && runs.size() > last) runs.erase(runs.begin(), runs.end() - static_cast<std::ptrdiff_t>(last));
    if (page) {
        ReportFacts facts;
        for (const ShowLogInput& input : inputs) facts.files.push_back(input.name);
        facts.killed = tally.killed;
        // The page's left-out count adds --last's cut to the budget's. With 10 dropped by the
        // merge, 500 kept and last 100, it is 10 + 400 = 410. The summary below gets only the
        // merge's 10.
        facts.leftOut = merge.LeftOut() + (count - static_cast<uint32_t>(runs.size()));
        *page = ReportPage(runs, facts);
    } else {
        for (const LoggedRun& run : runs) out(json ? RunJson(run) : RunWords(run));
    }
    // In page mode the sink buffers this text until the page is written.
    out(Summary(tally, count, inputs.size(), merge.LeftOut(), last, json));
    return true;
}

bool ShowLogRead(const ShowLogSource& source, uint32_t last, bool json, const ShowLogSink& out, std::string* error) {
    return ShowOne(source, last, json, out, error);
}

namespace {

int Refuse(const std::string& what) {
    ConsoleOutputPut(ConsoleStream::Err, "lumaris-update: --show-log: " + what + '\n', false);
    return static_cast<int>(ExitCode::Usage);
}

// Appended piece by piece: g++ 12 at -O3 takes "\"" + text for an
// overlapping copy (-Wrestrict).
std::string Quoted(const char* path) {
    std::string quoted = "\"";
    quoted += PrintableText(path);
    quoted += '"';
    return quoted;
}

}  // namespace

int ShowLog(const ShowLogRequest& request) {
    // Every log is opened before any is read: a name that is no log ends
    // the command before anything is shown.
    std::vector<LogFile> files(request.paths.size());
    std::string error;
    // Skips any file whose handle is -1, so it can run after the open loop stops partway.
    auto closeAll = [&files] {
        for (LogFile& file : files)
            if (file.handle != -1) LogFileClose(file);
    };
    for (size_t i = 0; i < request.paths.size(); ++i) {
        if (!LogFileOpenForReading(request.paths[i], &files[i], &error)) {
            closeAll();
            return Refuse(Quoted(request.paths[i]) + " cannot be read: " + PrintableText(error));
        }
        // Refused per path, once that path has opened, so the page never replaces a log that is
        // being read.
        if (request.html && ConsoleSameFile(request.html, request.paths[i])) {
            closeAll();
            return Refuse("--html " + Quoted(request.html) + " is one of the logs read; name another file");
        }
    }
    std::vector<ShowLogInput> inputs;
    for (size_t i = 0; i < files.size(); ++i) {
        LogFile* file = &files[i];
        // Each reader holds a pointer into files. The vector is not resized after this, so the
        // pointers stay valid until closeAll.
        inputs.push_back({request.paths[i], [file](char* buffer, size_t length, size_t* got, std::string* why) {
                              return LogFileRead(*file, buffer, length, got, why);
                          }});
    }
    // Written at once, not queued: what is shown is all there is to do, and
    // a shown log that could not be written whole is no success.
    // With --html the summary waits for the page: it is printed only once
    // the page is in place.
    std::string summary;
    const ShowLogSink sink = [&request, &summary](const std::string& text) {
        if (request.html) {
            summary += text;
        } else {
            ConsoleWrite(stdout, text.c_str());
        }
    };
    std::string page;
    size_t failed = 0;
    const bool read =
        ShowLogReadAll(inputs, request.last, request.json, sink, request.html ? &page : nullptr, &failed, &error);
    closeAll();
    if (!read) return Refuse(Quoted(request.paths[failed]) + " cannot be read: " + PrintableText(error));
    if (request.html) {
        // The page is written before the summary is printed, so a failed write leaves no summary
        // claiming success.
        if (!ConsoleReplaceFile(request.html, page, &error))
            return Refuse("--html " + Quoted(request.html) + " cannot be written: " + PrintableText(error));
        ConsoleWrite(stdout, summary.c_str());
    }
    // Catches earlier stdout write errors as well as the flush. errno is saved before strerror and
    // the error write can change it, and the command returns the usage code.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int writeError = errno;
        ConsoleWrite(stderr, ("lumaris-update: --show-log: standard output cannot be written (" +
                              std::string(std::strerror(writeError)) + ")\n")
                                 .c_str());
        return static_cast<int>(ExitCode::Usage);
    }
    return 0;
}
