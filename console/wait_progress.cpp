#include "console/wait_progress.h"

#include <cstdio>

#include "console/system/console_output.h"
#include "console/system/console_platform.h"
#include "console/system/console_thread.h"
#include "console/terminal.h"
#include "platform/seams.h"
#include "runlog/text.h"

namespace {

constexpr unsigned ASSUMED_COLUMNS = 80;
constexpr uint32_t IDLE_WAIT_MS = 60000;

// What the clock's thread shares with the callers, under `monitor`. Made once
// and never destroyed: the thread outlives main's return.
struct Shared {
    ConsoleMonitor* monitor;
    bool active = false;
    std::string what;    // shown through PrintableText
    uint32_t start = 0;  // gClock's tick count at the wait's start
    uint32_t shown = 0;  // the time shown last, in ms
};
Shared* gShared = nullptr;  // set once the thread runs
bool gShow = false;

// The number of characters (code points) in UTF-8 `text`.
size_t Characters(const std::string& text) {
    size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The first `count` characters of UTF-8 `text`.
std::string FirstCharacters(const std::string& text, size_t count) {
    size_t end = 0;
    for (size_t seen = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
        if (seen++ == count) break;
    }
    return text.substr(0, end);
}

// With the lock held: the line for now, made the standing line. Under the
// lock, so that a line made before WaitProgressEnd is never set after it.
bool Redraw(Shared& s) {
    s.shown = WaitElapsedMs(s.start, gClock.tickCount(), s.shown);
    return ConsoleOutputStanding(WaitProgressLine(s.what, s.shown, ConsoleColumns()));
}

void Tick() {
    Shared& s = *gShared;
    ConsoleMonitorEnter(s.monitor);
    for (;;) {
        ConsoleMonitorWait(s.monitor, s.active ? WAIT_PROGRESS_TICK_MS : IDLE_WAIT_MS);
        if (s.active) Redraw(s);
    }
}

// The clock's thread, started at the first wait shown; false when none runs.
bool ClockRunning() {
    static bool tried = false;
    if (!tried) {
        tried = true;
        gShared = new Shared{ConsoleMonitorCreate(), false, {}, 0, 0};
        if (!ConsoleThreadStart(Tick)) {
            delete gShared;
            gShared = nullptr;
        }
    }
    return gShared != nullptr;
}

}  // namespace

void WaitProgressShow(bool shown) { gShow = shown; }

bool WaitProgressBegin(const std::string& what) {
    if (!gShow || !ClockRunning()) return false;
    // A progress bar left open would hide the line until its end.
    StdoutTerminal().EndProgress();
    Shared& s = *gShared;
    ConsoleMonitorEnter(s.monitor);
    s.what = PrintableText(what);
    s.start = gClock.tickCount();
    s.shown = 0;
    s.active = Redraw(s);
    ConsoleMonitorNotifyAll(s.monitor);
    const bool shown = s.active;
    ConsoleMonitorLeave(s.monitor);
    return shown;
}

void WaitProgressEnd() {
    if (!gShared) return;
    Shared& s = *gShared;
    ConsoleMonitorEnter(s.monitor);
    if (s.active) ConsoleOutputStanding("");
    s.active = false;
    ConsoleMonitorLeave(s.monitor);
}

std::string WaitedWords(uint32_t elapsedMs) {
    const uint32_t seconds = elapsedMs / 1000;
    char text[48];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%u s", seconds);
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%u min %02u s", seconds / 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%u h %02u min %02u s", seconds / 3600, seconds / 60 % 60, seconds % 60);
    }
    return text;
}

std::string WaitProgressLine(const std::string& what, uint32_t elapsedMs, unsigned columns) {
    // The last column stays free: a line that fills it leaves the cursor
    // waiting to wrap, and some terminals wrap it there.
    const size_t width = (columns ? columns : ASSUMED_COLUMNS) - 1;
    const std::string time = ": " + WaitedWords(elapsedMs);
    if (Characters(what) + time.size() <= width) return what + time;
    static constexpr char MORE[] = "...";
    const size_t tail = time.size() + sizeof MORE - 1;
    if (tail >= width) return FirstCharacters(WaitedWords(elapsedMs), width);
    return FirstCharacters(what, width - tail) + MORE + time;
}

uint32_t WaitElapsedMs(uint32_t start, uint32_t now, uint32_t shown) {
    const uint32_t elapsed = now - start;
    // Less than shown, or "more" by half the counter: the count went back.
    return elapsed - shown > 0x7FFFFFFFu ? shown : elapsed;
}
