// Hands that plug simulated devices in and take them out as an operator at
// a station would, without a word from the program. Every rule is moved on
// by the bus's device counts, the program's looks at the bus, never by the
// clock: a slow or loaded PC changes when a device comes or goes, not what
// the program has seen of it by then.
#pragma once

#include <cstdint>

struct SimDevice;

struct SimHands {
    // Rules; 0 leaves a rule out.
    uint32_t plugInAfterCount = 0;   // off the bus for the bus's first N device counts
    uint32_t plugInAfterUnplug = 0;  // off the bus until the device added before it is unplugged by a rule,
                                     // and for the first N device counts after that
    uint32_t unplugAfterCount = 0;   // unplugged for good after the bus's Nth device count
    uint32_t unplugWhenIdle = 0;     // once it has been opened: unplugged for good after N device counts in
                                     // a row found it idle (on the bus, closed, not restarting)

    // State.
    bool waiting = false;      // off the bus until a plug-in rule brings it
    bool used = false;         // opened at least once
    uint32_t idleCounts = 0;   // device counts in a row that found it idle since it was last opened
    uint32_t unpluggedAt = 0;  // the first device count that no longer saw it (0: not unplugged)
};

// Gives `d` its rules; a plug-in rule takes it off the bus until its count.
void SimSetHands(SimDevice* d, const SimHands& rules);

// Called by every device count, before it counts (`count` is its number,
// 1-based): unplugs and plugs in the devices whose count has come.
void SimHandsBeforeCount(uint32_t count);

// Called after a device count that succeeded: notes which devices it found
// idle.
void SimHandsAfterCount();

// Called when `d` is opened: it has been used, and is no longer idle.
void SimHandsOpened(SimDevice* d);
