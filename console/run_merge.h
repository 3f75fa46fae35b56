// The runs of several logs (a production line keeps one per station PC)
// put in one order: by the time each run started (run_started's UTC time),
// then by run id. Memory is bounded: past SHOW_LOG_MERGE_BUDGET bytes held,
// the runs that started first are left out and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/logged_run.h"

constexpr size_t SHOW_LOG_MERGE_BUDGET = size_t{64} << 20;

// Whether `a` comes before `b` by start time, then run id (then file and
// the order in which the runs ended, so that the order is total).
bool StartedBefore(const LoggedRun& a, const LoggedRun& b);

class RunMerge {
   public:
    void Add(LoggedRun&& run);
    // Every run kept, sorted by StartedBefore.
    std::vector<LoggedRun> Take();
    // Runs left out to stay within the budget.
    uint32_t LeftOut() const { return leftOut_; }

   private:
    void Trim();
    std::vector<LoggedRun> runs_;
    size_t bytes_ = 0;
    uint32_t leftOut_ = 0;
};
