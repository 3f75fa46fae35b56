// The logs of several station PCs read as one: runs merged by the time they
// started, then run id, whatever order each file holds them in; and a
// station's unit_verdict line read as part of the run it follows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/log_runs.h"
#include "console/show_log.h"

namespace {

// Returns a source that hands out at most five bytes per read, so every line longer than that
// reaches the reader split across several reads. `text` is captured by reference and must outlive
// the source, and `*at` is the shared read position, which ends at `text.size()`.
ShowLogSource SourceOf(const std::string& text, size_t* at) {
    return [&text, at](char* buffer, size_t length, size_t* got, std::string*) {
        // The read is the smallest of the caller's room, five, and what is left. For a 12-byte
        // text with `*at` at 10 this gives 2, then 0 on every later read.
        const size_t n = std::min({length, size_t{5}, text.size() - *at});
        std::memcpy(buffer, text.data() + *at, n);
        *at += n;
        *got = n;
        return true;
    };
}

// --show-log over the files `logs`, as text or JSON.
std::string ShowAll(const std::vector<std::string>& logs, bool json = false, uint32_t last = 0) {
    // The positions are sized before any source takes a pointer into them, and never grow
    // afterwards, so each `&at[i]` stays valid.
    std::vector<size_t> at(logs.size(), 0);
    std::vector<ShowLogInput> inputs;
    // The inputs are named log0, log1 and so on, in the order of `logs`.
    for (size_t i = 0; i < logs.size(); ++i) inputs.push_back({"log" + std::to_string(i), SourceOf(logs[i], &at[i])});
    std::string out, error;
    size_t failed = 0;
    // The sink appends each piece of output to `out`, so the function returns the whole text or
    // JSON shown for all inputs.
    EXPECT_TRUE(ShowLogReadAll(
        inputs, last, json, [&](const std::string& part) { out += part; }, nullptr, &failed, &error));
    return out;
}

// Reads one log and collects its runs in the order the reader delivers them; the verdict test
// below relies on that being the order the runs ended.
std::vector<LoggedRun> RunsOf(const std::string& log) {
    size_t at = 0;
    std::vector<LoggedRun> runs;
    LogTally tally;
    std::string error;
    EXPECT_TRUE(ReadLogRuns(
        SourceOf(log, &at), false, 0, [&](LoggedRun&& run) { runs.push_back(std::move(run)); }, &tally, &error));
    return runs;
}

// Builds a run_started line whose label is SN- plus the run id. Runs share a station only when
// they share `host`.
std::string Started(const std::string& id, const std::string& utc, const std::string& host = "PC-1") {
    return "{\"event\":\"run_started\",\"t_ms\":0,\"run_id\":\"" + id + "\",\"utc\":\"" + utc +
           "\",\"program\":\"console\",\"label\":\"SN-" + id + "\",\"host\":\"" + host + "\"}\n";
}
// Exit code 0 gives an updated outcome with runs-image; any other code gives programming-failed
// with no-valid-application.
std::string Result(const std::string& id, int exitCode = 0) {
    const bool ok = exitCode == 0;
    return "{\"event\":\"result\",\"t_ms\":9,\"run_id\":\"" + id + "\",\"outcome\":\"" +
           (ok ? "updated" : "programming-failed") + "\",\"exit_code\":" + std::to_string(exitCode) +
           ",\"device_state\":\"" + (ok ? "runs-image" : "no-valid-application") + "\",\"label\":\"SN-" + id +
           "\",\"message\":\"m\"}\n";
}
// Unlike Started and Result, this puts `t_ms` and `run_id` before `event`.
std::string Verdict(const std::string& id, const char* verdict, const char* reason) {
    return "{\"t_ms\":10,\"run_id\":\"" + id + "\",\"event\":\"unit_verdict\",\"verdict\":\"" + verdict +
           "\",\"label\":\"SN-" + id + "\",\"outcome\":\"updated\",\"reason\":\"" + reason + "\"}\n";
}

// The labels of the runs shown in words, in their order.
std::vector<std::string> Labels(const std::string& out) {
    std::vector<std::string> labels;
    size_t at = 0;
    // Each match skips the 11 characters of "  label SN-" and takes the rest of the line. For
    // example, "  label SN-a1\n" yields "a1".
    while ((at = out.find("  label SN-", at)) != std::string::npos) {
        at += 11;
        labels.push_back(out.substr(at, out.find('\n', at) - at));
    }
    return labels;
}

}  // namespace

TEST(LogMerge, RunsOfSeveralFilesComeInTheOrderTheyStarted) {
    struct Case {
        const char* what;
        std::vector<std::string> logs;
        std::vector<std::string> order;  // labels without "SN-"
    };
    // The cases cover four orderings. Case two has equal start times, so "0e" sorts before "f0" by
    // run id. In case three, y2 ended before x1 but started after z3. In case four, k1 has no
    // result, yet it is placed by its 07:00 start, after m2.
    const Case cases[] = {
        {"two stations taking turns",
         {Started("a1", "2026-12-11T08:00:00Z") + Result("a1") + Started("a3", "2026-12-11T08:20:00Z") + Result("a3"),
          Started("b2", "2026-12-11T08:10:00Z") + Result("b2") + Started("b4", "2026-12-11T08:30:00Z") + Result("b4")},
         {"a1", "b2", "a3", "b4"}},
        {"one second, two stations: by run id",
         {Started("f0", "2026-12-11T08:00:00Z") + Result("f0"), Started("0e", "2026-12-11T08:00:00Z") + Result("0e")},
         {"0e", "f0"}},
        {"a file whose runs ended in another order than they started",
         {Started("x1", "2026-12-11T09:00:00Z") + Started("y2", "2026-12-11T09:02:00Z") + Result("y2") +
              Result("x1", 4),
          Started("z3", "2026-12-11T09:01:00Z") + Result("z3")},
         {"x1", "z3", "y2"}},
        {"a killed run in its place",
         {Started("k1", "2026-12-11T07:00:00Z"), Started("m2", "2026-12-11T06:00:00Z") + Result("m2")},
         {"m2", "k1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& label : c.order) expected.push_back(label);
        EXPECT_EQ(Labels(ShowAll(c.logs)), expected) << c.what << "\n" << ShowAll(c.logs);
        // --json and --last keep the same order.
        const std::string json = ShowAll(c.logs, true);
        size_t previous = 0;
        for (const std::string& label : c.order) {
            // `find` locates the first mention of each run id, so each run's first line must come
            // no earlier than the previous run's.
            const size_t at = json.find("\"run_id\":\"" + label + "\"");
            ASSERT_NE(at, std::string::npos) << c.what << "\n" << json;
            EXPECT_GE(at, previous) << c.what << ": " << label << "\n" << json;
            previous = at;
        }
        // Only the last two expected labels are kept, so --last 2 must show the two latest-started
        // runs. For case one, {a1, b2, a3, b4} becomes {a3, b4}.
        expected.erase(expected.begin(), expected.end() - 2);
        EXPECT_EQ(Labels(ShowAll(c.logs, false, 2)), expected) << c.what;
    }
    // Over several files the summary reports how many logs were merged.
    EXPECT_NE(ShowAll(cases[0].logs).find("4 run(s) in 2 logs, merged by start time"), std::string::npos);
}

// The verdict line comes after its run's result, perhaps after other
// stations' lines: it belongs to that run, opens none, ends none.
TEST(LogMerge, AVerdictLineBelongsToTheRunItFollows) {
    struct Case {
        const char* what;
        std::string log;
        std::vector<const char*> verdicts;  // per run in the order they ended
    };
    // Two stations, with b starting one second after a.
    const std::string a = Started("a1", "2026-12-11T08:00:00Z");
    const std::string b = Started("b2", "2026-12-11T08:00:01Z", "PC-2");
    // In the last case a2 starts on a1's station before a1's verdict arrives, so that verdict is
    // dropped and exit code 0 gives PASS. An unknown run id such as zz is ignored in the same way.
    const Case cases[] = {
        {"CHECK over an updated result",
         a + Result("a1") + Verdict("a1", "CHECK", "another device arrived"),
         {"CHECK"}},
        {"no verdict line: the exit code decides", a + Result("a1") + b + Result("b2", 4), {"PASS", "FAIL"}},
        {"another station's lines between the result and the verdict",
         a + b + Result("a1") + Result("b2") + Verdict("b2", "FAIL", "rework") + Verdict("a1", "CHECK", "two units"),
         {"CHECK", "FAIL"}},
        {"a verdict of no run read", a + Result("a1") + Verdict("zz", "FAIL", "lost"), {"PASS"}},
        {"a later verdict of the same run replaces the first (a PASS turned to CHECK)",
         a + Result("a1") + Verdict("a1", "PASS", "") + Verdict("a1", "CHECK", "a bootloader turned up"),
         {"CHECK"}},
        {"the same station's next run came first: the late verdict is not taken",
         a + Result("a1") + Started("a2", "2026-12-11T08:05:00Z") + Verdict("a1", "FAIL", "late") + Result("a2"),
         {"PASS", "PASS"}},
    };
    for (const Case& c : cases) {
        const std::vector<LoggedRun> runs = RunsOf(c.log);
        ASSERT_EQ(runs.size(), c.verdicts.size()) << c.what;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_FALSE(runs[i].killed) << c.what;
            EXPECT_STREQ(UnitVerdictName(VerdictOf(runs[i])), c.verdicts[i]) << c.what << ": run " << i;
        }
        const std::string out = ShowAll({c.log});
        EXPECT_EQ(out.find("killed"), std::string::npos) << c.what << "\n" << out;
        // A single file's summary says "in the log" rather than naming a count of logs.
        EXPECT_NE(out.find(std::to_string(runs.size()) + " run(s) in the log"), std::string::npos) << c.what << out;
    }
    // In words the verdict and its reason; with --json its line after the result.
    const std::string log = a + Result("a1") + Verdict("a1", "CHECK", "another device arrived");
    EXPECT_NE(ShowAll({log}).find("  verdict: CHECK - another device arrived\n"), std::string::npos) << ShowAll({log});
    const std::string json = ShowAll({log}, true);
    // The JSON must keep the result line ahead of the unit_verdict line that follows it in the
    // log.
    const size_t result = json.find("\"event\":\"result\""), verdict = json.find("\"event\":\"unit_verdict\"");
    ASSERT_NE(verdict, std::string::npos) << json;
    EXPECT_LT(result, verdict) << json;
}
