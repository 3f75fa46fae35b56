/*
 * Draws the report page's yield chart. A first pass over the runs reads each UTC time as seconds
 * and finds the earliest and latest. The span from the first run's hour is then cut into equal
 * periods of whole hours, and a second pass counts each period's runs and passes. Each period
 * becomes one bar of inline SVG, labelled with month, day and time by Clock. Runs whose time fails
 * to parse are skipped in both passes.
 */
#include "console/report_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Reads `count` decimal digits starting at `at`, e.g. "2026" gives 2026. The caller checks the
// length first, since nothing here checks the string's bounds.
bool Digits(const std::string& text, size_t at, size_t count, int* value) {
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a date of the Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Jan and Feb count as months of the previous year, so that a year runs from March and its
    // leap day comes last. Then era is the 400-year cycle and doy counts from March 1. Check:
    // 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Gives "MM-DD HH:MM" with no year, e.g. 86400 + 3600 * 14 gives "01-02 14:00".
std::string Clock(int64_t seconds) {
    const int64_t days = seconds / 86400;
    // Back from days to the date: the inverse of DaysFromCivil.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // The seconds into the day, which give the hour and minute.
    const int64_t within = seconds % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%02u-%02u %02d:%02d", m, d, static_cast<int>(within / 3600),
                  static_cast<int>(within % 3600 / 60));
    return text;
}

struct Bar {
    uint32_t runs = 0, passed = 0;
};

}  // namespace

// Example: "1970-01-02T00:00:10Z" gives 86400 + 10 = 86410. The day is checked only against 31,
// and a second of 60 is accepted.
bool UtcSeconds(const std::string& utc, int64_t* seconds) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (utc.size() != 20 || utc[4] != '-' || utc[7] != '-' || utc[10] != 'T' || utc[13] != ':' || utc[16] != ':' ||
        utc[19] != 'Z')
        return false;
    int year, month, day, hour, minute, second;
    if (!Digits(utc, 0, 4, &year) || !Digits(utc, 5, 2, &month) || !Digits(utc, 8, 2, &day) ||
        !Digits(utc, 11, 2, &hour) || !Digits(utc, 14, 2, &minute) || !Digits(utc, 17, 2, &second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    *seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
               minute * 60 + second;
    return true;
}

std::string YieldChart(const std::vector<LoggedRun>& runs) {
    // First pass: the earliest and latest parseable times, since the runs may come in any order.
    int64_t first = 0, last = 0;
    bool any = false;
    for (const LoggedRun& run : runs) {
        int64_t at;
        if (!UtcSeconds(run.utc, &at)) continue;
        first = any ? std::min(first, at) : at;
        last = any ? std::max(last, at) : at;
        any = true;
    }
    if (!any) return "";
    // Whole hours, from the hour of the first run.
    const int64_t start = first - first % 3600;
    const int64_t hours = (last - start) / 3600 + 1;
    const int64_t maxBars = static_cast<int64_t>(REPORT_CHART_MAX_BARS);
    // A ceiling division keeps the bars at REPORT_CHART_MAX_BARS or fewer. Runs from 10:20 to
    // 13:05 give 4 hours, 1 hour per bar and 4 bars. A span of 99.5 hours gives 100 hours, (100 +
    // 47) / 48 = 3 hours per bar and 99.5 / 3 + 1 = 34 bars.
    const int64_t hoursPerBar = (hours + maxBars - 1) / maxBars;
    const int64_t period = hoursPerBar * 3600;
    std::vector<Bar> bars(static_cast<size_t>((last - start) / period + 1));
    for (const LoggedRun& run : runs) {
        int64_t at;
        if (!UtcSeconds(run.utc, &at)) continue;
        // Every parsed time lies between start and last, so the index is below the size computed
        // above.
        Bar& bar = bars[static_cast<size_t>((at - start) / period)];
        ++bar.runs;
        if (VerdictOf(run) == UnitVerdict::Pass) ++bar.passed;
    }
    // Bars of equal width in a 600 x 160 area.
    // 40 units either side of the bars: the axis's figures on the left, half
    // a time under the last bar on the right.
    const int width = 680, height = 230, left = 40, top = 18, plot = 160;
    // The 600 units of plot width are shared equally: 48 bars give 12.5 each, 4 bars give 150.
    const double step = 600.0 / static_cast<double>(bars.size());
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                      std::to_string(height) + "\" role=\"img\" aria-label=\"share of runs passed per " +
                      (hoursPerBar == 1 ? std::string("hour") : std::to_string(hoursPerBar) + " hours") + "\">";
    char part[512];
    for (int pct : {0, 50, 100}) {
        // The grid's y is measured from the top: 0% lies at 178, 50% at 98, 100% at 18.
        const int y = top + plot - plot * pct / 100;
        std::snprintf(part, sizeof part,
                      "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" class=\"grid\"/>"
                      "<text x=\"%d\" y=\"%d\" class=\"axis\" text-anchor=\"end\">%d%%</text>",
                      left, y, left + 600, y, left - 4, y + 4, pct);
        svg += part;
    }
    // A time under every bar that leaves room for one ("12-11 14:00" takes
    // about 70 units).
    const size_t labelEvery = static_cast<size_t>(std::ceil(72.0 / step));
    for (size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        // A bar no wider than 48: one hour of runs is no wall of green.
        const double w = std::min(step * 0.8, 48.0);
        // The bar is centred in its step, e.g. for 4 bars w = min(120, 48) = 48 and x = 40 + 150i
        // + 51.
        const double x = left + step * static_cast<double>(i) + (step - w) / 2;
        // A period with no runs gets no rectangles, only its time label if one is due.
        if (bar.runs > 0) {
            const double share = static_cast<double>(bar.passed) / bar.runs;
            const double h = share * plot;
            // A grey slot of the full plot height, then the green bar of the share that passed,
            // rising from the bottom. Example: 3 of 4 passed gives h = 120 and y = 58.
            std::snprintf(part, sizeof part,
                          "<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" class=\"slot\"/>"
                          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"bar\">"
                          "<title>%s: %u of %u run(s) passed</title></rect>",
                          x, top, w, plot, x, top + plot - h, w, h,
                          Clock(start + period * static_cast<int64_t>(i)).c_str(), bar.passed, bar.runs);
            svg += part;
            // The "passed/runs" counts above the bars are drawn only when there are at most half
            // the maximum bars (24), where they have room.
            if (bars.size() <= REPORT_CHART_MAX_BARS / 2) {
                std::snprintf(part, sizeof part,
                              "<text x=\"%.1f\" y=\"%.1f\" class=\"count\" text-anchor=\"middle\">%u/%u</text>",
                              x + w / 2, top + plot - h - 3, bar.passed, bar.runs);
                svg += part;
            }
        }
        if (i % labelEvery == 0) {
            std::snprintf(part, sizeof part,
                          "<text x=\"%.1f\" y=\"%d\" class=\"axis\" text-anchor=\"middle\">%s</text>", x + w / 2,
                          top + plot + 16, Clock(start + period * static_cast<int64_t>(i)).c_str());
            svg += part;
        }
    }
    // The caption goes under the time labels: they sit at y 194, the caption at 214, inside the
    // height of 230.
    std::snprintf(part, sizeof part, "<text x=\"%d\" y=\"%d\" class=\"axis\">UTC, %s per bar</text>", left,
                  top + plot + 36, hoursPerBar == 1 ? "one hour" : (std::to_string(hoursPerBar) + " hours").c_str());
    svg += part;
    return svg + "</svg>";
}
