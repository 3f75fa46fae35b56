// The bus as a station watches it between units: it takes a unit only on a
// bus that was empty of Lumaris devices, one unit at a time, and it keeps
// watching while the unit just updated leaves, since a device that turns up
// then means the unit programmed may not be the one meant.
#pragma once

#include <cstdint>
#include <string>

enum class WatchEnd { Done, Stopped, NoCount };

// What a wait came to, and how long it took.
struct Watched {
    WatchEnd end = WatchEnd::Done;
    uint32_t waitedMs = 0;
    size_t lumaris = 0;  // Lumaris devices on the bus at the end
};

// How often the bus is looked at while a station waits: a unit's arrival
// and removal are answered within a few hundredths of a second.
constexpr uint32_t STATION_POLL_MS = 10;
// A bus seen without Lumaris devices this long is empty: a device whose
// enumeration flickers is not taken for gone.
constexpr uint32_t STATION_EMPTY_MS = 30;
// After the first Lumaris device arrives, how long the station looks for a
// second one before it acts (one that comes later meets the run's own
// watch of the bus).
constexpr uint32_t STATION_SETTLE_MS = 30;

// The number of Lumaris devices on the bus now; false when the bus gives no
// count.
bool CountLumaris(size_t* count);

// Waits until the bus holds no Lumaris device. `tick` is called on each look
// with the milliseconds waited so far.
Watched AwaitEmptyBus(void (*tick)(uint32_t waitedMs));

// Waits on an empty bus until a Lumaris device arrives, then looks a moment
// longer: `lumaris` tells whether one came, or more.
Watched AwaitArrival(void (*tick)(uint32_t waitedMs));

// The unit just updated, as the station expects it to leave.
struct LeavingUnit {
    bool restarts;           // it was told to start (or restart) at the end of its run: it leaves the bus and returns
    uint32_t returnLimitMs;  // how long it may stay away before it counts as unplugged
    bool passed;             // its run passed: a device that turns up now puts that in doubt
};

// What was seen while the unit left.
struct UnitLeft {
    Watched watched;
    bool doubt = false;  // a device turned up that puts the unit's run in doubt
    std::string why;     // what it was, in words
};

// Waits until the unit has left and the bus is empty. A unit that restarts
// is gone once it was back and left again, or stayed away returnLimitMs.
// After a pass, more than one Lumaris device at once, or one in its
// bootloader after the unit's restart, is a doubt.
UnitLeft AwaitUnitLeft(const LeavingUnit& unit, void (*tick)(uint32_t waitedMs));
