// A run log read into runs: its lines, split by each line's length and read
// one by one (console/log_line.h), grouped by run id, each run handed on
// once it has ended, with its unit verdict when its station wrote one.
//
// The file is hostile input: a line longer than SHOW_LOG_MAX_LINE is skipped
// without being held, at most SHOW_LOG_MAX_OPEN_RUNS runs are held open (and
// as many ended ones waiting for their verdict), and every text kept is cut
// to LOGGED_RUN_MAX_FIELD bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "console/logged_run.h"

constexpr size_t SHOW_LOG_MAX_LINE = size_t{1} << 20;

// Runs without a result kept open at once; past this, the oldest is shown
// as killed. As many ended runs wait at most for their unit verdict.
constexpr size_t SHOW_LOG_MAX_OPEN_RUNS = 1024;

// Fills `buffer` with up to `length` bytes, setting `got` (0 at the end of
// the file); false, with the reason in `error`, when the read failed.
using ShowLogSource = std::function<bool(char* buffer, size_t length, size_t* got, std::string* error)>;

// What a reading met besides its runs.
struct LogTally {
    uint32_t runs = 0, killed = 0;
    uint32_t skipped = 0;  // lines that are not JSON (too long ones apart)
    uint32_t tooLong = 0, withoutId = 0;
    bool cut = false;  // the last line was cut short
};

using LoggedRunSink = std::function<void(LoggedRun&& run)>;

// Reads `source` to its end, handing each run to `sink` in the order the
// runs ended (a killed run when it is known to have no result: at the end
// of the file, or pushed out by newer runs). `json`: the result and
// unit_verdict lines are also written again (LoggedRun::resultJson). Every
// run gets `file` as its file. Returns false, with the reason in `error`,
// when the source failed; what was read is handed on first.
bool ReadLogRuns(const ShowLogSource& source, bool json, size_t file, const LoggedRunSink& sink, LogTally* tally,
                 std::string* error);
