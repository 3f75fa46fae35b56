/*
 * Watches the bus between units by polling the device survey every STATION_POLL_MS, keeping just
 * enough state per wait to tell a flicker from a real change. Each Await loop asks Look first,
 * which ends the wait on a stop request or a failed survey; otherwise the loop breaks once its own
 * condition has held long enough. tick gets the time waited on each look that does not end the
 * wait.
 */
#include "console/station_watch.h"

#include <vector>

#include "console/device_survey.h"
#include "console/interrupt.h"
#include "platform/seams.h"

namespace {

uint32_t Since(uint32_t start) { return gClock.tickCount() - start; }

// One look: false ends the wait (a stop request, no count) with `end` set.
bool Look(std::vector<SeenDevice>* bus, WatchEnd* end) {
    if (InterruptRequested()) {
        *end = WatchEnd::Stopped;
        return false;
    }
    if (!SurveyDevices(bus)) {
        *end = WatchEnd::NoCount;
        return false;
    }
    return true;
}

}  // namespace

// One look and no settling: a count taken in the middle of a flicker is returned as it is.
bool CountLumaris(size_t* count) {
    std::vector<SeenDevice> bus;
    if (!SurveyDevices(&bus)) return false;
    *count = LumarisDevices(bus).size();
    return true;
}

Watched AwaitEmptyBus(void (*tick)(uint32_t waitedMs)) {
    Watched watched;
    const uint32_t start = gClock.tickCount();
    // Empty counts only once looks without a device span STATION_EMPTY_MS; any device seen starts
    // it over. The first empty look sets emptySince, and with 10 ms polls the wait ends at the
    // earliest on the fourth look.
    bool empty = false;
    uint32_t emptySince = 0;
    std::vector<SeenDevice> bus;
    for (;;) {
        if (!Look(&bus, &watched.end)) break;
        watched.lumaris = LumarisDevices(bus).size();
        if (watched.lumaris > 0) {
            empty = false;
        } else if (!empty) {
            empty = true;
            emptySince = gClock.tickCount();
        } else if (Since(emptySince) >= STATION_EMPTY_MS) {
            break;
        }
        tick(Since(start));
        gClock.sleep(STATION_POLL_MS);
    }
    watched.waitedMs = Since(start);
    return watched;
}

Watched AwaitArrival(void (*tick)(uint32_t waitedMs)) {
    Watched watched;
    const uint32_t start = gClock.tickCount();
    bool arrived = false;
    uint32_t arrivedAt = 0;
    std::vector<SeenDevice> bus;
    for (;;) {
        if (!Look(&bus, &watched.end)) break;
        const size_t lumaris = LumarisDevices(bus).size();
        if (!arrived && lumaris > 0) {
            arrived = true;
            arrivedAt = gClock.tickCount();
            // Reset on each new arrival, so devices seen before an earlier arrival went away do
            // not count toward the most seen.
            watched.lumaris = 0;
        }
        // The most seen at once while it settles.
        if (lumaris > watched.lumaris) watched.lumaris = lumaris;
        if (arrived && Since(arrivedAt) >= STATION_SETTLE_MS) {
            if (lumaris > 0) break;
            arrived = false;  // it came and went: wait on
        }
        tick(Since(start));
        // Looks twice as often while settling, so a second device is more likely to be seen within
        // the window.
        gClock.sleep(arrived ? STATION_POLL_MS / 2 : STATION_POLL_MS);
    }
    watched.waitedMs = Since(start);
    return watched;
}

UnitLeft AwaitUnitLeft(const LeavingUnit& unit, void (*tick)(uint32_t waitedMs)) {
    UnitLeft left;
    const uint32_t start = gClock.tickCount();
    // A unit that restarts is first seen away (its restart), then back,
    // then away for good; one that does not is gone at its first absence.
    bool away = false, wasAway = !unit.restarts, back = !unit.restarts;
    uint32_t awaySince = 0;
    std::vector<SeenDevice> bus;
    for (;;) {
        if (!Look(&bus, &left.watched.end)) break;
        const auto lumaris = LumarisDevices(bus);
        left.watched.lumaris = lumaris.size();
        // A doubt is looked for only after a pass, and only once: the first reason found is kept.
        if (unit.passed && !left.doubt) {
            if (lumaris.size() > 1) {
                left.doubt = true;
                left.why = std::to_string(lumaris.size()) + " Lumaris devices were attached before this unit left";
            } else if (unit.restarts && wasAway && !lumaris.empty() &&
                       lumaris.front()->kind == DeviceKind::Bootloader) {
                left.doubt = true;
                left.why = "a device in its bootloader turned up after this unit was told to start";
            }
        }
        if (lumaris.empty()) {
            if (!away) awaySince = gClock.tickCount();
            away = wasAway = true;
            // Before the unit is seen back, an absence may be its restart and has to last
            // returnLimitMs; once it came back, or when it does not restart, STATION_EMPTY_MS of
            // absence is enough.
            const uint32_t needed = back ? STATION_EMPTY_MS : unit.returnLimitMs;
            if (Since(awaySince) >= needed) break;
        } else {
            if (away) back = true;
            away = false;
        }
        tick(Since(start));
        gClock.sleep(STATION_POLL_MS);
    }
    left.watched.waitedMs = Since(start);
    return left;
}
