#include "sim/sim_hands.h"

#include "sim/sim_device.h"

namespace {

// Off the bus for good, whatever it was doing: a handle open on it fails
// from now on, and a restart under way never ends.
void Unplug(SimDevice* d, uint32_t count) {
    d->present = false;
    d->open = false;
    d->backAt = 0;
    d->leavesAt = 0;
    d->hands.idleCounts = 0;
    d->hands.unpluggedAt = count;
}

// Plugged in: it powers up in the mode it was given, with nothing queued.
void PlugIn(SimDevice* d) {
    d->hands.waiting = false;
    d->present = true;
    d->backInMode = d->mode;
    d->keyAccepted = false;
    d->selectedPage = -1;
    d->queueHead = d->queueLength = 0;
}

bool UnplugDue(const SimDevice* d, uint32_t count) {
    const SimHands& h = d->hands;
    if (h.waiting || h.unpluggedAt != 0) return false;
    if (h.unplugAfterCount != 0 && count > h.unplugAfterCount) return true;
    return h.unplugWhenIdle != 0 && h.idleCounts >= h.unplugWhenIdle;
}

// Every rule it has must have come due.
bool PlugInDue(const SimDevice* d, const SimDevice* before, uint32_t count) {
    const SimHands& h = d->hands;
    if (h.plugInAfterCount != 0 && count <= h.plugInAfterCount) return false;
    if (h.plugInAfterUnplug != 0) {
        if (!before || before->hands.unpluggedAt == 0) return false;
        if (count - before->hands.unpluggedAt < h.plugInAfterUnplug) return false;
    }
    return true;
}

}  // namespace

void SimSetHands(SimDevice* d, const SimHands& rules) {
    d->hands = SimHands{};
    d->hands.plugInAfterCount = rules.plugInAfterCount;
    d->hands.plugInAfterUnplug = rules.plugInAfterUnplug;
    d->hands.unplugAfterCount = rules.unplugAfterCount;
    d->hands.unplugWhenIdle = rules.unplugWhenIdle;
    if (rules.plugInAfterCount != 0 || rules.plugInAfterUnplug != 0) {
        d->hands.waiting = true;
        d->present = false;
        d->backAt = 0;
    }
}

void SimHandsBeforeCount(uint32_t count) {
    const SimDevice* before = nullptr;
    for (SimDevice& device : gSimBus.devices) {
        SimDevice* d = &device;
        if (!d->gone) {
            if (UnplugDue(d, count)) Unplug(d, count);
            if (d->hands.waiting && PlugInDue(d, before, count)) PlugIn(d);
        }
        before = d;
    }
}

void SimHandsAfterCount() {
    for (SimDevice& d : gSimBus.devices) {
        const bool idle = d.hands.used && d.present && !d.open && !d.gone;
        d.hands.idleCounts = idle ? d.hands.idleCounts + 1 : 0;
    }
}

void SimHandsOpened(SimDevice* d) {
    d->hands.used = true;
    d->hands.idleCounts = 0;
}
