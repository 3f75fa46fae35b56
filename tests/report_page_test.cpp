// The report page (--html) over hostile labels: whatever a label holds, it
// reaches the page as text, never as markup, with no control character, no
// bidirectional override and no byte that is not UTF-8.
#include "console/report_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/log_runs.h"
#include "console/run_merge.h"

namespace {

std::vector<LoggedRun> RunsOf(const std::string& log) {
    size_t at = 0;
    const ShowLogSource source = [&](char* buffer, size_t length, size_t* got, std::string*) {
        const size_t n = std::min(length, log.size() - at);
        std::memcpy(buffer, log.data() + at, n);
        at += n;
        *got = n;
        return true;
    };
    std::vector<LoggedRun> runs;
    LogTally tally;
    std::string error;
    EXPECT_TRUE(ReadLogRuns(
        source, false, 0, [&](LoggedRun&& run) { runs.push_back(std::move(run)); }, &tally, &error));
    std::sort(runs.begin(), runs.end(), StartedBefore);
    return runs;
}

// A log of two runs of the unit `label` (the keys as the log writes them:
// `"label":...` or with `"label_hex"` too): one failed, then one that passed
// with a CHECK verdict; a station name that is just as hostile.
std::string Log(const std::string& labelKeys) {
    return "{\"event\":\"run_started\",\"run_id\":\"a1\",\"utc\":\"2026-12-11T08:00:00Z\",\"station\":" +
           labelKeys.substr(labelKeys.find(':') + 1, labelKeys.find(',') == std::string::npos
                                                         ? std::string::npos
                                                         : labelKeys.find(',') - labelKeys.find(':') - 1) +
           "," + labelKeys +
           "}\n"
           "{\"event\":\"result\",\"run_id\":\"a1\",\"outcome\":\"programming-failed\",\"exit_code\":4,"
           "\"device_state\":\"no-valid-application\",\"failure\":{\"command\":\"erase-page\",\"cause\":\"no-reply\"},"
           "\"message\":\"m\"," +
           labelKeys +
           "}\n"
           "{\"event\":\"run_started\",\"run_id\":\"a2\",\"utc\":\"2026-12-11T09:00:00Z\"," +
           labelKeys +
           "}\n"
           "{\"event\":\"result\",\"run_id\":\"a2\",\"outcome\":\"updated\",\"exit_code\":0,"
           "\"device_state\":\"runs-image\",\"message\":\"m\"," +
           labelKeys +
           "}\n"
           "{\"event\":\"unit_verdict\",\"run_id\":\"a2\",\"verdict\":\"CHECK\",\"reason\":" +
           labelKeys.substr(labelKeys.find(':') + 1) + "}\n";
}

std::string Page(const std::string& labelKeys) {
    ReportFacts facts;
    facts.files = {"station.jsonl"};
    return ReportPage(RunsOf(Log(labelKeys)), facts);
}

size_t Count(const std::string& text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }

}  // namespace

TEST(ReportPage, AHostileLabelIsTextNeverMarkup) {
    struct Case {
        const char* what;
        std::string labelKeys;  // as the log holds them
        std::string shown;      // as the page must hold it
    };
    const Case cases[] = {
        {"a script element", R"("label":"<script>alert(1)</script>")", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a cell closed early", R"("label":"</td></tr><img src=x onerror=alert(1)>")",
         "&lt;/td&gt;&lt;/tr&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"quotes and an ampersand", R"("label":"a\"b'c&amp;")", "a&quot;b&#39;c&amp;amp;"},
        {"a comment and a CDATA section", R"("label":"<!-- x --><![CDATA[y]]>")",
         "&lt;!-- x --&gt;&lt;![CDATA[y]]&gt;"},
        {"a terminal escape and a NUL", R"("label":"\u001b[2J\u0000x")", "\\x1B[2J\\x00x"},
        {"a right-to-left override", R"("label":"SN\u202E1-")", "SN\\xE2\\x80\\xAE1-"},
        {"bytes that are not UTF-8", R"("label":"SN\u0080\u00ff","label_hex":"534E80FF")", "SN\\x80\\xFF"},
        {"a line separator and C1", R"("label":"a\u2028b\u0085c")", "a\\xE2\\x80\\xA8b\\xC2\\x85c"},
    };
    // The page of a plain label: the markup every page has.
    const std::string plain = Page(R"("label":"SN-1")");
    for (const Case& c : cases) {
        const std::string page = Page(c.labelKeys);
        EXPECT_NE(page.find(c.shown), std::string::npos) << c.what << "\n" << page;
        // As many tags and quotes as around a plain label: the label
        // brought none of its own.
        EXPECT_EQ(Count(page, '<'), Count(plain, '<')) << c.what;
        EXPECT_EQ(Count(page, '>'), Count(plain, '>')) << c.what;
        EXPECT_EQ(Count(page, '"'), Count(plain, '"')) << c.what;
        for (size_t i = 0; i < page.size(); ++i) {
            const auto byte = static_cast<unsigned char>(page[i]);
            EXPECT_TRUE(byte == '\n' || byte >= 0x20) << c.what << ": byte " << int{byte} << " at " << i;
            ASSERT_NE(byte, 0x7F) << c.what;
        }
        for (const char* steering : {"\xE2\x80\xAE", "\xE2\x80\xA8", "\xC2\x85"})
            EXPECT_EQ(page.find(steering), std::string::npos) << c.what;
        EXPECT_EQ(page.find("<script"), std::string::npos) << c.what;
    }
}

// The figures the page states agree with the runs: a unit counts once, by
// its latest run, and the station of each unit heads its group.
TEST(ReportPage, UnitsAndYieldCountEachUnitByItsLatestRun) {
    auto run = [](const char* id, const char* utc, const char* station, const char* label, int exitCode) {
        return std::string("{\"event\":\"run_started\",\"run_id\":\"") + id + "\",\"utc\":\"" + utc +
               "\",\"station\":\"" + station + "\",\"label\":\"" + label + "\"}\n{\"event\":\"result\",\"run_id\":\"" +
               id + "\",\"outcome\":\"" + (exitCode == 0 ? "updated" : "programming-failed") +
               "\",\"exit_code\":" + std::to_string(exitCode) + ",\"device_state\":\"runs-image\",\"label\":\"" +
               label + "\"}\n";
    };
    // SN-1 failed, then passed; SN-2 passed, then failed; SN-3 passed.
    const std::string log =
        run("a", "2026-12-11T08:00:00Z", "S1", "SN-1", 4) + run("b", "2026-12-11T08:10:00Z", "S2", "SN-2", 0) +
        run("c", "2026-12-11T09:00:00Z", "S1", "SN-1", 0) + run("d", "2026-12-11T09:30:00Z", "S3", "SN-2", 1) +
        run("e", "2026-12-11T10:00:00Z", "S2", "SN-3", 0);
    ReportFacts facts;
    facts.files = {"s1.jsonl", "s2.jsonl", "s3.jsonl"};
    const std::string page = ReportPage(RunsOf(log), facts);
    EXPECT_NE(page.find("<span id=\"units\">3</span>"), std::string::npos) << page;
    EXPECT_NE(page.find("<span id=\"yield\">66.7%</span>"), std::string::npos) << page;
    // Units by the station of their latest run: SN-1 at S1, SN-3 at S2, SN-2 at S3.
    for (const char* heading : {"station S1: 1 unit(s), yield 100.0%", "station S2: 1 unit(s), yield 100.0%",
                                "station S3: 1 unit(s), yield 0.0%"})
        EXPECT_NE(page.find(heading), std::string::npos) << heading << "\n" << page;
    // Both failed runs under their cause, with their labels, the failed
    // run of a unit that passed later too.
    EXPECT_NE(page.find("programming-failed: 2 run(s)</h3><ul><li>SN-1 (2026-12-11T08:00:00Z)</li>"
                        "<li>SN-2 (2026-12-11T09:30:00Z)</li></ul>"),
              std::string::npos)
        << page;
}
