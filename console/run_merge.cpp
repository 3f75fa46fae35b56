/*
 * Holds the runs read from several logs in one vector along with an estimate of the memory they
 * take. Add appends each run and, once the estimate passes SHOW_LOG_MERGE_BUDGET, calls Trim. Trim
 * sorts by StartedBefore and erases from the front, so the earliest-starting runs go and are
 * counted in leftOut_. Take sorts once more, resets the byte count and moves the vector out.
 */
#include "console/run_merge.h"

#include <algorithm>
#include <tuple>

namespace {

// An estimate: the struct's own size plus the characters of each listed string. Capacity beyond
// each string's size is not counted.
size_t BytesOf(const LoggedRun& run) {
    size_t bytes = sizeof run;
    for (const std::string* text : {&run.id,
                                    &run.utc,
                                    &run.program,
                                    &run.programVersion,
                                    &run.imageVersion,
                                    &run.label,
                                    &run.host,
                                    &run.arch,
                                    &run.library,
                                    &run.station,
                                    &run.shiftId,
                                    &run.lastEvent,
                                    &run.lastFailure,
                                    &run.firstAttemptFailed,
                                    &run.deviceType,
                                    &run.installed,
                                    &run.outcome,
                                    &run.exitCode,
                                    &run.message,
                                    &run.deviceState,
                                    &run.resultImageVersion,
                                    &run.attempts,
                                    &run.next,
                                    &run.failureCommand,
                                    &run.failureCause,
                                    &run.failureWords,
                                    &run.verdictReason,
                                    &run.resultJson,
                                    &run.verdictJson})
        bytes += text->size();
    return bytes;
}

}  // namespace

bool StartedBefore(const LoggedRun& a, const LoggedRun& b) {
    return std::tie(a.utc, a.id, a.file, a.ended) < std::tie(b.utc, b.id, b.file, b.ended);
}

void RunMerge::Add(LoggedRun&& run) {
    bytes_ += BytesOf(run);
    runs_.push_back(std::move(run));
    if (bytes_ > SHOW_LOG_MERGE_BUDGET) Trim();
}

// Leaves out the quarter of the budget that started first.
void RunMerge::Trim() {
    // Sorting first puts the earliest-started runs at the front, where the erase below takes them
    // from.
    std::sort(runs_.begin(), runs_.end(), StartedBefore);
    size_t drop = 0;
    while (drop < runs_.size() && bytes_ > SHOW_LOG_MERGE_BUDGET / 4 * 3) bytes_ -= BytesOf(runs_[drop++]);
    runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(drop));
    leftOut_ += static_cast<uint32_t>(drop);
}

std::vector<LoggedRun> RunMerge::Take() {
    std::sort(runs_.begin(), runs_.end(), StartedBefore);
    bytes_ = 0;
    return std::move(runs_);
}
