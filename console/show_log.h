// --show-log FILE...: run logs (--log, or the window program's support log)
// read back for a person, each run in a few lines, or with --html as one
// report page of a production line's logs.
//
// One file is shown run by run as the runs end, in bounded memory. Several
// files (one per station PC) are merged by the time each run started, then
// run id; their runs are held within SHOW_LOG_MERGE_BUDGET
// (console/run_merge.h). Every value reaches the terminal through
// PrintableText or the program's JSON writer, the page through HtmlText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/log_runs.h"

using ShowLogSink = std::function<void(const std::string& text)>;

// What --show-log was asked for: the logs (UTF-8 names), --last (0: every
// run), --json, and --html's file (nullptr: none).
struct ShowLogRequest {
    std::vector<const char*> paths;
    uint32_t last = 0;
    bool json = false;
    const char* html = nullptr;
};

// Returns the exit code: 0, or 2 when a file cannot be read or is not a log
// (a FIFO, a device, a folder, a file that does not start as a log), or the
// page cannot be written.
int ShowLog(const ShowLogRequest& request);

// A log to read: its name for the page and for errors, and its bytes.
struct ShowLogInput {
    std::string name;
    ShowLogSource source;
};

// The reading and the printing of ShowLog, on any sources: one is shown as
// its runs end, several merged. With `page` set, the report page is built
// there and only the summary is printed. Returns false, with the index of
// the source that failed in `failed` and the reason in `error`.
bool ShowLogReadAll(const std::vector<ShowLogInput>& inputs, uint32_t last, bool json, const ShowLogSink& out,
                    std::string* page, size_t* failed, std::string* error);

// ShowLogReadAll of one source, without a page.
bool ShowLogRead(const ShowLogSource& source, uint32_t last, bool json, const ShowLogSink& out, std::string* error);
