/*
 * Builds the production report as one self-contained HTML page from runs sorted by start time.
 * ReportPage first takes each label's latest run and groups those units by that run's station; the
 * unit counts and the yield are tallied from them. It then writes, in order, the facts table, the
 * unit tables, the failed runs grouped by cause, the runs to check, the yield chart from
 * YieldChart and one folded details block for each of the latest runs. The unit rows, the names
 * and the list items each have a cap, so that a large log still gives a bounded page. Every text
 * taken from a log goes through HtmlText.
 */
#include "console/report_page.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

#include "console/html_text.h"
#include "console/next_step_words.h"
#include "console/report_chart.h"
#include "console/run_merge.h"

namespace {

const char STYLE[] =
    "body{font:14px/1.4 system-ui,sans-serif;margin:16px 24px;color:#222;background:#fff}"
    "h1{font-size:20px;margin:0 0 8px}h2{font-size:16px;margin:20px 0 6px;border-bottom:1px solid #ccc}"
    "h3{font-size:14px;margin:10px 0 2px}"
    "table{border-collapse:collapse}table.units{width:100%;table-layout:fixed}td{overflow-wrap:anywhere}td,th{padding:"
    "2px 10px 2px "
    "0;text-align:left;vertical-align:top}"
    "th{border-bottom:1px solid #999}tr:nth-child(even) td{background:#f4f4f4}"
    "b.PASS,b.FAIL,b.CHECK{padding:0 4px;border-radius:3px}"
    "b.PASS{color:#fff;background:#2a7d2a}b.FAIL{color:#fff;background:#b3261e}b.CHECK{color:#000;background:#f2b705}"
    "dl{display:grid;grid-template-columns:max-content auto;gap:0 12px;margin:4px 0 8px 16px}dd{margin:0}"
    "summary{cursor:pointer}.facts td:first-child{color:#555}"
    "table.units "
    "td:last-child{white-space:nowrap}.grid{stroke:#ccc}.axis{font-size:11px;fill:#555}.count{font-size:11px;fill:#222}"
    ".slot{fill:"
    "#eee}.bar{fill:#2a7d2a}"
    "ul{margin:2px 0 8px}";

std::string E(const std::string& text) { return HtmlText(text); }

// An empty text gives the fallback as it stands, unescaped, so fallbacks must be literal HTML.
std::string Or(const std::string& text, const char* fallback) { return text.empty() ? fallback : E(text); }

// The verdict's name is both the class, which the style colours, and the text shown.
std::string Verdict(UnitVerdict verdict) {
    const char* name = UnitVerdictName(verdict);
    return std::string("<b class=") + name + ">" + name + "</b>";
}

// Where a run ran: its station's name, else its computer's.
std::string StationOf(const LoggedRun& run) { return run.station.empty() ? run.host : run.station; }

// The cause a failed run is grouped by: its outcome, and the failed
// exchange (command and cause) when its result names one.
std::string CauseOf(const LoggedRun& run) {
    if (run.killed) return "killed (no result)";
    std::string cause = run.outcome.empty() ? std::string("unknown") : run.outcome;
    if (!run.failureCause.empty()) cause += " \xE2\x80\x94 " + run.failureCommand + ": " + run.failureCause;
    return cause;
}

// One decimal, e.g. 7 of 8 gives "87.5%". No whole gives "-" rather than a division by zero.
std::string Percent(uint32_t part, uint32_t whole) {
    if (whole == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * part / whole);
    return text;
}

// A label's latest run and its number of runs. `latest` points into the caller's runs vector,
// which must outlive it.
struct Unit {
    const LoggedRun* latest = nullptr;
    uint32_t runs = 0;
};

// A unit with a verdict other than these three counts only in `units`.
struct Tally {
    uint32_t units = 0, pass = 0, fail = 0, check = 0;
    void Add(UnitVerdict verdict) {
        ++units;
        if (verdict == UnitVerdict::Pass) ++pass;
        if (verdict == UnitVerdict::Fail) ++fail;
        if (verdict == UnitVerdict::Check) ++check;
    }
};

std::string Row(std::initializer_list<std::string> cells) {
    std::string row = "<tr>";
    for (const std::string& cell : cells) row += "<td>" + cell + "</td>";
    return row + "</tr>";
}

// The facts table. Station names, which the set keeps sorted, are capped at
// REPORT_PAGE_MAX_LABELS; the test trips on the name after the last allowed one and ends the list
// with a count of the rest.
std::string Header(const std::vector<LoggedRun>& runs, const ReportFacts& facts, const std::set<std::string>& stations,
                   const Tally& tally, uint32_t unlabelled) {
    std::string html = "<table class=\"facts\">";
    std::string files;
    for (const std::string& file : facts.files) files += (files.empty() ? "" : ", ") + E(file);
    html += Row({"logs read", std::to_string(facts.files.size()) + ": " + files});
    std::string names;
    size_t named = 0;
    for (const std::string& station : stations) {
        if (named++ == REPORT_PAGE_MAX_LABELS) {
            names += ", and " + std::to_string(stations.size() - REPORT_PAGE_MAX_LABELS) + " more";
            break;
        }
        names += (names.empty() ? "" : ", ") + Or(station, "(unnamed)");
    }
    html += Row({"stations", std::to_string(stations.size()) + (names.empty() ? "" : ": " + names)});
    std::string first, last;
    // The runs are in start order, so the first and last non-empty times give the span without
    // comparing them.
    for (const LoggedRun& run : runs) {
        if (run.utc.empty()) continue;
        if (first.empty()) first = run.utc;
        last = run.utc;
    }
    html += Row({"time span (UTC)", first.empty() ? "-" : E(first) + " to " + E(last)});
    // The runs count includes those left out before the page, which ReportPage never sees.
    std::string runsText = std::to_string(runs.size() + facts.leftOut);
    if (facts.killed > 0) runsText += ", " + std::to_string(facts.killed) + " killed (no result)";
    if (facts.leftOut > 0) runsText += "; the " + std::to_string(facts.leftOut) + " that started first are not shown";
    html += Row({"runs", runsText});
    std::string unitsText = "<span id=\"units\">" + std::to_string(tally.units) +
                            "</span> by label: " + std::to_string(tally.pass) + " PASS, " + std::to_string(tally.fail) +
                            " FAIL, " + std::to_string(tally.check) + " CHECK (each by its latest run)";
    if (unlabelled > 0) unitsText += "; " + std::to_string(unlabelled) + " run(s) without a label";
    html += Row({"units", unitsText});
    html += Row({"yield", "<span id=\"yield\">" + Percent(tally.pass, tally.units) + "</span> (" +
                              std::to_string(tally.pass) + " of " + std::to_string(tally.units) + " units PASS)"});
    return html + "</table>";
}

// `listed` is shared across calls, so with several stations the cap REPORT_PAGE_MAX_ROWS bounds
// the rows of all the tables together, not of each one.
std::string UnitTable(const std::vector<std::pair<std::string, Unit>>& units, size_t* listed) {
    std::string html =
        "<table class=\"units\"><colgroup><col style=\"width:28%\"><col style=\"width:8%\"><col "
        "style=\"width:16%\"><col style=\"width:27%\"><col style=\"width:5%\"><col style=\"width:16%\"></colgroup>"
        "<tr><th>label</th><th>verdict</th><th>latest outcome</th><th>the unit holds "
        "now</th><th>runs</th><th>latest run (UTC)</th></tr>";
    for (const auto& [label, unit] : units) {
        if (*listed >= REPORT_PAGE_MAX_ROWS) break;
        ++*listed;
        const LoggedRun& run = *unit.latest;
        // A killed run has no final device state to tell.
        const std::string holds =
            run.killed ? std::string("unknown: the run was ended before its result") : StateHolds(run.deviceState);
        // Without the end tags that HTML lets a cell and a row leave out:
        // a fifth of a row's bytes.
        html += "<tr><td>" + E(label) + "<td>" + Verdict(VerdictOf(run)) + "<td>" +
                (run.killed ? std::string("killed") : Or(run.outcome, "unknown")) + "<td>" + E(holds) + "<td>" +
                std::to_string(unit.runs) + "<td>" + Or(run.utc, "unknown");
    }
    return html + "</table>";
}

// One folded block per run. `item` leaves a key out when its value is empty; "program" and
// "firmware" always have text, so they always show.
std::string Details(const LoggedRun& run) {
    std::string html = "<details><summary>" + Or(run.utc, "unknown time") + " " +
                       (run.label.empty() ? std::string("(no label)") : E(run.label)) + " " + Verdict(VerdictOf(run)) +
                       " " + (run.killed ? std::string("killed") : E(run.outcome)) + "</summary><dl>";
    auto item = [&html](const char* key, const std::string& value) {
        if (!value.empty()) html += std::string("<dt>") + key + "<dd>" + value;
    };
    item("run id", E(run.id));
    item("station", E(run.station));
    item("host", E(run.host));
    item("program", E(run.program) + " " + Or(run.programVersion, "unknown"));
    item("firmware", "before " + Or(run.installed, "unknown") + ", after " + E(FirmwareAfter(run)) + ", image " +
                         Or(run.resultImageVersion.empty() ? run.imageVersion : run.resultImageVersion, "unknown"));
    // The outcome is in the summary; a killed run's last event is not.
    if (run.killed) item("ended during", E(run.lastEvent));
    item("cause", E(run.failureWords.empty() ? run.lastFailure : run.failureWords));
    item("attempts", E(run.attempts));
    // Only runs that carry a verdict add its reason.
    if (run.hasVerdict) item("verdict", Verdict(run.verdict) + " " + E(run.verdictReason));
    item("next", E(NextStepWords(NextStepOf(run), run.Window())));
    return html + "</dl></details>";
}

}  // namespace

std::string ReportPage(const std::vector<LoggedRun>& runs, const ReportFacts& facts) {
    // Each unit's latest run; the runs come sorted by start time.
    std::map<std::string, Unit> byLabel;
    std::set<std::string> stations;
    uint32_t unlabelled = 0;
    for (const LoggedRun& run : runs) {
        stations.insert(StationOf(run));
        // Runs without a label are counted but form no unit, so they are left out of the tally and
        // the yield.
        if (run.label.empty()) {
            ++unlabelled;
            continue;
        }
        Unit& unit = byLabel[run.label];
        unit.latest = &run;
        ++unit.runs;
    }
    Tally tally;
    // The units of each station (of its latest run), by label.
    std::map<std::string, std::vector<std::pair<std::string, Unit>>> byStation;
    // A unit is listed under the station of its latest run only, even if earlier runs were made
    // elsewhere.
    for (const auto& [label, unit] : byLabel) {
        tally.Add(VerdictOf(*unit.latest));
        byStation[StationOf(*unit.latest)].emplace_back(label, unit);
    }

    std::string html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
        "<title>Lumaris Update: production report</title><style>";
    html += STYLE;
    html += "</style></head><body><h1>Lumaris Update: production report</h1>";
    html += Header(runs, facts, stations, tally, unlabelled);

    html += "<h2>Units</h2>";
    size_t listed = 0;
    // Station headings with their own yield appear only when there is more than one station. The
    // loop stops once the row cap is spent, so later stations get no heading either.
    if (byStation.size() > 1) {
        for (const auto& [station, units] : byStation) {
            if (listed >= REPORT_PAGE_MAX_ROWS) break;
            Tally here;
            for (const auto& entry : units) here.Add(VerdictOf(*entry.second.latest));
            html += "<h3 class=\"station\">station " + Or(station, "(unnamed)") + ": " + std::to_string(here.units) +
                    " unit(s), yield " + Percent(here.pass, here.units) + "</h3>";
            html += UnitTable(units, &listed);
        }
    } else if (!byStation.empty()) {
        html += UnitTable(byStation.begin()->second, &listed);
    }
    // Fewer rows than units means the cap stopped the listing.
    if (listed < byLabel.size())
        html += "<p>The first " + std::to_string(listed) + " units by label are listed, of " +
                std::to_string(byLabel.size()) + ".</p>";

    // Failed runs by cause, the most frequent first.
    std::map<std::string, std::vector<const LoggedRun*>> failures;
    std::vector<const LoggedRun*> checks;
    // Every run counts here, not only each unit's latest, so a unit that failed and then passed
    // still shows its failure.
    for (const LoggedRun& run : runs) {
        const UnitVerdict verdict = VerdictOf(run);
        if (verdict == UnitVerdict::Fail) failures[CauseOf(run)].push_back(&run);
        if (verdict == UnitVerdict::Check) checks.push_back(&run);
    }
    std::vector<std::pair<std::string, std::vector<const LoggedRun*>>> causes(failures.begin(), failures.end());
    // The map orders the causes by name; the stable sort by count keeps that order among equal
    // counts. Example: A 2, B 5, C 2 gives B, A, C.
    std::stable_sort(causes.begin(), causes.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    html += "<h2>Failures by cause</h2><div id=\"failures\">";
    if (causes.empty()) html += "<p>No run failed.</p>";
    for (size_t c = 0; c < causes.size(); ++c) {
        const auto& [cause, failed] = causes[c];
        // Only the first REPORT_PAGE_MAX_LABELS causes get a list; the rest are counted in one
        // line.
        if (c == REPORT_PAGE_MAX_LABELS) {
            html += "<p>And " + std::to_string(causes.size() - c) + " causes more, each less frequent.</p>";
            break;
        }
        html += "<h3 class=\"cause\">" + E(cause) + ": " + std::to_string(failed.size()) + " run(s)</h3><ul>";
        // Within a cause the runs keep start order, and those past REPORT_PAGE_MAX_LABELS are
        // counted only.
        for (size_t i = 0; i < failed.size() && i < REPORT_PAGE_MAX_LABELS; ++i)
            html += "<li>" + (failed[i]->label.empty() ? std::string("(no label)") : E(failed[i]->label)) + " (" +
                    Or(failed[i]->utc, "unknown time") + ")</li>";
        if (failed.size() > REPORT_PAGE_MAX_LABELS)
            html += "<li>and " + std::to_string(failed.size() - REPORT_PAGE_MAX_LABELS) + " more</li>";
        html += "</ul>";
    }
    html += "</div>";
    if (!checks.empty()) {
        html +=
            "<h2>To check</h2><p>These units passed their run, but another device arrived before they left: "
            "the unit programmed may be another.</p><ul id=\"checks\">";
        for (size_t i = 0; i < checks.size() && i < REPORT_PAGE_MAX_LABELS; ++i)
            html += "<li>" + Verdict(UnitVerdict::Check) + " " + Or(checks[i]->label, "(no label)") + ": " +
                    E(checks[i]->verdictReason) + "</li>";
        if (checks.size() > REPORT_PAGE_MAX_LABELS)
            html += "<li>and " + std::to_string(checks.size() - REPORT_PAGE_MAX_LABELS) + " more</li>";
        html += "</ul>";
    }

    const std::string chart = YieldChart(runs);
    html += "<h2>Yield over time</h2>";
    html += chart.empty() ? std::string("<p>No run has a time.</p>") : "<figure>" + chart + "</figure>";

    html += "<h2>Runs</h2>";
    // With start order, the blocks shown are the most recent runs. For an empty vector, shown is 0
    // and the loop below starts and ends at 0.
    const size_t shown = std::min(runs.size(), REPORT_PAGE_MAX_ROWS);
    if (shown < runs.size())
        html += "<p>The last " + std::to_string(shown) + " runs of " + std::to_string(runs.size()) + ".</p>";
    html += "<div id=\"runs\">";
    for (size_t i = runs.size() - shown; i < runs.size(); ++i) html += Details(runs[i]);
    html += "</div></body></html>\n";
    return html;
}
