// The line a wait shows on a terminal: its time in words, its fit to the
// terminal's width, a clock that wraps or goes back, and the standing line's
// rules as a screen shows them (taken off before other text, never drawn
// over an open line, nothing of it left behind).
#include "console/wait_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/system/standing_line.h"

namespace {

TEST(WaitProgress, TimeInWholeSeconds) {
    const struct {
        uint32_t ms;
        const char* words;
    } cases[] = {
        {0, "0 s"},
        {999, "0 s"},
        {3000, "3 s"},
        {59999, "59 s"},
        {60000, "1 min 00 s"},
        {65432, "1 min 05 s"},
        {3599999, "59 min 59 s"},
        {3600000, "1 h 00 min 00 s"},
        {86400000, "24 h 00 min 00 s"},  // --wait-device's longest wait
        {0xFFFFFFFF, "1193 h 02 min 47 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(WaitedWords(c.ms), c.words) << c.ms;
}

// The characters (code points) of UTF-8 text, and whether it is whole UTF-8.
size_t Characters(const std::string& text, bool* whole) {
    size_t count = 0;
    size_t continuations = 0;
    *whole = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) {
            if (continuations == 0) *whole = false;
            if (continuations > 0) --continuations;
            continue;
        }
        if (continuations > 0) *whole = false;
        continuations = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        ++count;
    }
    if (continuations > 0) *whole = false;
    return count;
}

TEST(WaitProgress, LineIsNarrowerThanTheTerminalAndKeepsItsTime) {
    const std::string restart = "waiting for the device to restart into its bootloader";
    const std::string label = "plug in the next unit \xCE\xA9\xCE\xA9\xCE\xA9\xCE\xA9 after SN-0042";
    const struct {
        std::string what;
        uint32_t ms;
        unsigned columns;
        std::string line;
    } cases[] = {
        {restart, 3000, 80, restart + ": 3 s"},
        {restart, 3000, 0, restart + ": 3 s"},  // width not known: 80
        // 58 characters fill 59 columns, one left free.
        {restart, 3000, 59, restart + ": 3 s"},
        {restart, 3000, 58, "waiting for the device to restart into its bootlo...: 3 s"},
        {restart, 3723000, 40, "waiting for the dev...: 1 h 02 min 03 s"},
        // Cut between two characters of two bytes each.
        {label, 1000, 33, "plug in the next unit \xCE\xA9\xCE\xA9...: 1 s"},
        // Too narrow for any of the text: the time, as much as fits.
        {restart, 65000, 12, "1 min 05 s"},
        {restart, 65000, 8, "1 min 0"},
        {restart, 0, 1, ""},
    };
    for (const auto& c : cases) {
        const std::string line = WaitProgressLine(c.what, c.ms, c.columns);
        EXPECT_EQ(line, c.line) << c.columns << " columns";
        bool whole = false;
        EXPECT_LT(Characters(line, &whole), c.columns ? c.columns : 80u) << line;
        EXPECT_TRUE(whole) << line;
    }
}

TEST(WaitProgress, TimeSurvivesTheCountersWrapAndNeverGoesBack) {
    const struct {
        const char* name;
        uint32_t start, now, shown;
        uint32_t elapsed;
    } cases[] = {
        {"steady", 1000, 4500, 3000, 3500},
        {"across the wrap", 0xFFFFF000, 0x00000800, 0, 0x1800},
        {"a pause the clock counted", 1000, 1000 + 7200000, 2000, 7200000},
        {"the count went back a little", 10000, 11000, 2000, 2000},
        {"the count went back before the start", 10000, 9000, 2000, 2000},
    };
    for (const auto& c : cases) EXPECT_EQ(WaitElapsedMs(c.start, c.now, c.shown), c.elapsed) << c.name;
}

// A terminal `columns` wide that understands what the output writes: text,
// "\r", "\n" (as a terminal's output processing makes it: the next line's
// start) and the erase to the end of the line. A text that reaches the last
// column wraps, as terminals do.
class Screen {
   public:
    explicit Screen(size_t columns) : columns_(columns), rows_(1) {}

    void Write(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes.compare(i, sizeof ERASE_TO_LINE_END - 1, ERASE_TO_LINE_END) == 0) {
                if (column_ < Row().size()) Row().resize(column_);
                i += sizeof ERASE_TO_LINE_END - 2;
            } else if (bytes[i] == '\r') {
                column_ = 0;
            } else if (bytes[i] == '\n') {
                NewRow();
            } else {
                if (column_ == columns_) NewRow();
                if (Row().size() <= column_) Row().resize(column_ + 1, ' ');
                Row()[column_++] = bytes[i];
            }
        }
    }
    // The rows as they look: without blanks at their ends.
    std::vector<std::string> rows() const {
        std::vector<std::string> rows = rows_;
        for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
        return rows;
    }

   private:
    std::string& Row() { return rows_[row_]; }
    void NewRow() {
        ++row_;
        column_ = 0;
        if (rows_.size() == row_) rows_.emplace_back();
    }
    size_t columns_;
    std::vector<std::string> rows_;
    size_t row_ = 0;
    size_t column_ = 0;
};

// What the output's thread does: texts to standard output or error, in
// order, with the standing line taken off before each and drawn whenever
// nothing else waits (here: after each step).
class Output {
   public:
    void Set(const std::string& text) {
        standing.Set(text);
        Idle();
    }
    void Out(const std::string& text) { Put(true, text); }
    void Err(const std::string& text) { Put(false, text); }
    Screen screen{80};
    StandingLine standing;

   private:
    void Put(bool out, const std::string& text) {
        screen.Write(standing.Clear());  // standard error shares the terminal here
        standing.Wrote(out, text);
        screen.Write(text);
        Idle();
    }
    void Idle() {
        if (standing.Due()) screen.Write(standing.Draw());
    }
};

using Rows = std::vector<std::string>;

TEST(StandingLine, OtherLinesGoAboveItAndNothingOfItIsLeft) {
    Output o;
    o.Out("asked the device to restart into its bootloader\n");
    o.Set("waiting for the device to restart into its bootloader: 0 s");
    EXPECT_EQ(o.screen.rows(), (Rows{"asked the device to restart into its bootloader",
                                     "waiting for the device to restart into its bootloader: 0 s"}));
    o.Out("  > 03 00 01\n");
    o.Err("lumaris-update: the log x cannot be written\n");
    o.Set("waiting for the device to restart into its bootloader: 1 s");
    EXPECT_EQ(o.screen.rows(), (Rows{"asked the device to restart into its bootloader", "  > 03 00 01",
                                     "lumaris-update: the log x cannot be written",
                                     "waiting for the device to restart into its bootloader: 1 s"}));
    // A shorter text leaves nothing of the longer one.
    o.Set("plug in the next unit: 12 s");
    EXPECT_EQ(o.screen.rows().back(), "plug in the next unit: 12 s");
    o.Set("");
    o.Out("bootloader there after 3000 ms\n");
    EXPECT_EQ(o.screen.rows(),
              (Rows{"asked the device to restart into its bootloader", "  > 03 00 01",
                    "lumaris-update: the log x cannot be written", "bootloader there after 3000 ms", ""}));
}

TEST(StandingLine, TakenAwayWithNothingElseToWriteLeavesAnEmptyLine) {
    Output o;
    o.Set("waiting for a Lumaris device to be attached (Ctrl+C stops): 4 s");
    o.Set("");
    EXPECT_EQ(o.screen.rows(), (Rows{""}));
    EXPECT_FALSE(o.standing.Due());
}

TEST(StandingLine, IsNotDrawnOverALineLeftOpen) {
    Output o;
    o.Out("\r[###...] page 3 of 53   5% 1.0 s ");
    o.Set("waiting: 1 s");
    EXPECT_EQ(o.screen.rows(), (Rows{"[###...] page 3 of 53   5% 1.0 s"}));
    // The line's end comes: the standing line follows below it.
    o.Out("\n");
    EXPECT_EQ(o.screen.rows(), (Rows{"[###...] page 3 of 53   5% 1.0 s", "waiting: 1 s"}));
    // So does a question, whose answer is typed on its line.
    o.Out("answer [y/N]: ");
    EXPECT_EQ(o.screen.rows(), (Rows{"[###...] page 3 of 53   5% 1.0 s", "answer [y/N]:"}));
}

TEST(StandingLine, TheSameTextIsNotWrittenAgain) {
    StandingLine line;
    EXPECT_TRUE(line.Set("waiting: 1 s"));
    EXPECT_FALSE(line.Draw().empty());
    // Each tick sets the line; the screen is written only when it changes.
    EXPECT_FALSE(line.Set("waiting: 1 s"));
    EXPECT_FALSE(line.Due());
}

}  // namespace
