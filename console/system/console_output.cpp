#include "console/system/console_output.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>

#include "console/system/console_platform.h"
#include "console/system/console_thread.h"
#include "console/system/standing_line.h"

namespace {

struct Text {
    ConsoleStream stream;
    std::string text;
};

// What the thread shares with the callers, under `monitor`. Made once and
// never destroyed: the thread outlives main's return.
struct Shared {
    ConsoleMonitor* monitor;
    std::deque<Text> queue;
    size_t backlog = 0;  // bytes queued or being written
    bool writing = false;
    std::chrono::steady_clock::time_point moved;  // when the output last took a text
    uint32_t dropped = 0;
    StandingLine standing;  // drawn by the thread alone
};
Shared* gShared = nullptr;  // set once the thread runs

std::FILE* FileOf(ConsoleStream stream) { return stream == ConsoleStream::Out ? stdout : stderr; }

// Writes and flushes; a failure of standard output is noted once on
// standard error (which has nowhere to note its own).
void Write(const Text& item) {
    static bool noted = false;
    std::FILE* file = FileOf(item.stream);
    ConsoleWrite(file, item.text.c_str());
    if (std::fflush(file) == 0 && !std::ferror(file)) return;
    const int error = errno;
    std::clearerr(file);
    if (item.stream != ConsoleStream::Out || noted) return;
    noted = true;
    ConsoleWrite(stderr, (std::string("lumaris-update: standard output cannot be written (") + std::strerror(error) +
                          "): the update goes on; its exit code tells the result\n")
                             .c_str());
    std::fflush(stderr);
}

// Brings the standing line up to date, with the lock held on entry and exit.
void DrawStanding(Shared& s) {
    const std::string draw = s.standing.Draw();
    if (draw.empty()) return;
    s.writing = true;
    ConsoleMonitorLeave(s.monitor);
    Write(Text{ConsoleStream::Out, draw});
    ConsoleMonitorEnter(s.monitor);
    s.writing = false;
    ConsoleMonitorNotifyAll(s.monitor);
}

void WriteQueued() {
    Shared& s = *gShared;
    ConsoleMonitorEnter(s.monitor);
    for (;;) {
        while (s.queue.empty() && !s.standing.Due()) ConsoleMonitorWait(s.monitor, 1000);
        // The standing line is drawn only once nothing else waits.
        if (s.queue.empty()) {
            DrawStanding(s);
            continue;
        }
        Text item = std::move(s.queue.front());
        s.queue.pop_front();
        const size_t size = item.text.size();
        const bool out = item.stream == ConsoleStream::Out;
        const std::string clear = s.standing.Clear();
        s.standing.Wrote(out, item.text);
        s.writing = true;
        ConsoleMonitorLeave(s.monitor);
        // The standing line leaves the screen before the text, in the same
        // write when the text goes to standard output.
        if (out) {
            item.text.insert(0, clear);
        } else if (!clear.empty()) {
            Write(Text{ConsoleStream::Out, clear});
        }
        Write(item);
        ConsoleMonitorEnter(s.monitor);
        s.writing = false;
        s.backlog -= size;
        s.moved = std::chrono::steady_clock::now();
        ConsoleMonitorNotifyAll(s.monitor);
    }
}

}  // namespace

void ConsoleOutputStart() {
    if (gShared) return;
    gShared = new Shared{ConsoleMonitorCreate(), {}, 0, false, std::chrono::steady_clock::now(), 0, {}};
    if (ConsoleThreadStart(WriteQueued)) return;
    delete gShared;  // no thread: the callers write themselves
    gShared = nullptr;
}

bool ConsoleOutputPut(ConsoleStream stream, const std::string& text, bool progress) {
    if (!gShared) {
        Write(Text{stream, text});
        return true;
    }
    Shared& s = *gShared;
    ConsoleMonitorEnter(s.monitor);
    const bool late = s.backlog > 0 &&
                      std::chrono::steady_clock::now() - s.moved >= std::chrono::milliseconds(CONSOLE_OUTPUT_LATE_MS);
    const bool dropped = progress && (late || s.backlog >= CONSOLE_OUTPUT_BACKLOG);
    if (dropped) {
        ++s.dropped;
    } else {
        // Nothing queued before it (a standing line being drawn is not):
        // its wait for the reader starts now.
        if (s.backlog == 0) s.moved = std::chrono::steady_clock::now();
        s.queue.push_back(Text{stream, text});
        s.backlog += text.size();
        ConsoleMonitorNotifyAll(s.monitor);
    }
    ConsoleMonitorLeave(s.monitor);
    return !dropped;
}

uint32_t ConsoleOutputDropped() {
    if (!gShared) return 0;
    ConsoleMonitorEnter(gShared->monitor);
    const uint32_t dropped = gShared->dropped;
    ConsoleMonitorLeave(gShared->monitor);
    return dropped;
}

bool ConsoleOutputStanding(const std::string& text) {
    if (!gShared) return false;
    ConsoleMonitorEnter(gShared->monitor);
    if (gShared->standing.Set(text)) ConsoleMonitorNotifyAll(gShared->monitor);
    ConsoleMonitorLeave(gShared->monitor);
    return true;
}

bool ConsoleOutputDrain(bool (*giveUp)()) {
    if (!gShared) return true;
    Shared& s = *gShared;
    ConsoleMonitorEnter(s.monitor);
    // Nothing is left standing below the last line.
    if (s.standing.Set("")) ConsoleMonitorNotifyAll(s.monitor);
    bool written = true;
    while (s.writing || !s.queue.empty() || s.standing.Due()) {
        ConsoleMonitorWait(s.monitor, 50);
        const auto still = std::chrono::steady_clock::now() - s.moved;
        if (still >= std::chrono::milliseconds(CONSOLE_OUTPUT_STUCK_MS) && giveUp()) {
            written = false;
            break;
        }
    }
    ConsoleMonitorLeave(s.monitor);
    return written;
}
