// The report page's chart of the yield over time: the runs that started in
// each period (an hour, or longer so that at most REPORT_CHART_MAX_BARS
// periods span the runs), a bar of the share that passed, as inline SVG
// with a <title> per bar that gives the counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/logged_run.h"

constexpr size_t REPORT_CHART_MAX_BARS = 48;

// Seconds since 1970 of a UTC time as the log writes it
// ("2026-12-10T19:02:17Z"); false when `utc` is not one.
bool UtcSeconds(const std::string& utc, int64_t* seconds);

// The chart of `runs` (any order); empty when no run has a time.
std::string YieldChart(const std::vector<LoggedRun>& runs);
