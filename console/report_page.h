// --html: one page of a production line's logs, for a person and a
// browser. It stands alone: inline CSS and inline SVG, no script, nothing
// fetched. It holds a header (logs read, stations, time span, units,
// yield), the units by label with their latest verdict, the failures
// grouped by cause, the yield over time as a bar chart, and each run's
// details in a <details> element.
//
// Every value from a log goes through HtmlText. The page is bounded: at most
// REPORT_PAGE_MAX_ROWS units (the first by label) and runs (the latest) are
// listed, and at most REPORT_PAGE_MAX_LABELS stations named, causes shown
// and labels under each cause; the counts always cover every run read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/logged_run.h"

constexpr size_t REPORT_PAGE_MAX_ROWS = 5000;
constexpr size_t REPORT_PAGE_MAX_LABELS = 100;

struct ReportFacts {
    std::vector<std::string> files;  // the logs read, as named
    uint32_t killed = 0;             // runs without a result among them
    uint32_t leftOut = 0;            // runs read but not on the page
};

// The page for `runs`, sorted by StartedBefore (console/run_merge.h).
std::string ReportPage(const std::vector<LoggedRun>& runs, const ReportFacts& facts);
