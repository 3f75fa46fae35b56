/*
 * Keeps, for each device slot, a list of its stays on the simulated bus. TimelineStart copies the
 * library table into gInner and puts wrappers in its write and read rows, so it must run after the
 * bus's rows are in gUsb. The wrappers find the device behind a handle and fill in its current
 * stay. The bus's plug and unplug notices open and close stays. TimelinePrint shifts every time
 * from the bus's clock onto the monotonic clock as it prints.
 */
#include "console/bus_sim_timeline.h"

#include <chrono>
#include <string>
#include <vector>

#include "console/system/console_output.h"
#include "platform/seams.h"
#include "sim/sim_device.h"

namespace {

// One stay of a device on the bus; times on the bus's clock, 0: not seen.
struct Stay {
    // Each field stays 0 until its event is seen; Now() and the plug notices store a time of 0 as
    // 1, so a real event at tick 0 is never read as missing.
    uint32_t plugged = 0;
    uint32_t firstWrite = 0;
    uint32_t lastRead = 0;
    uint32_t unplugged = 0;
};

// Indexed by the device's slot, one Stay per plug-in, in order; Current grows it as slots appear.
std::vector<std::vector<Stay>> gStays;
// The table as it was before TimelineStart. The wrappers call through it, so any wrapping already
// in gUsb still runs.
UsbLibrary gInner;

// Makes the slot and an empty stay on demand, so a write or read with no plug notice before it
// still has a stay to mark.
Stay* Current(size_t slot) {
    if (slot >= gStays.size()) gStays.resize(slot + 1);
    if (gStays[slot].empty()) gStays[slot].emplace_back();
    return &gStays[slot].back();
}

// The device behind an open handle.
const SimDevice* Behind(DeviceHandle handle) {
    for (const SimDevice& d : gSimBus.devices)
        if (d.open && d.handle == handle) return &d;
    return nullptr;
}

// 0 is "not seen": a time of 0 is taken as 1.
uint32_t Now() {
    const uint32_t now = gClock.tickCount();
    return now == 0 ? 1 : now;
}

UsbStatus USB_CALL TimedWrite(DeviceHandle handle, void* buffer, uint32_t length, uint32_t* written, void* overlapped) {
    const UsbStatus status = gInner.write(handle, buffer, length, written, overlapped);
    const SimDevice* d = Behind(handle);
    if (status == USB_OK && d) {
        Stay* stay = Current(d->slot);
        // Only the first successful write of a stay is kept; later writes leave it alone.
        if (stay->firstWrite == 0) stay->firstWrite = Now();
    }
    return status;
}

UsbStatus USB_CALL TimedRead(DeviceHandle handle, void* buffer, uint32_t length, uint32_t* bytesRead,
                             void* overlapped) {
    const UsbStatus status = gInner.read(handle, buffer, length, bytesRead, overlapped);
    const SimDevice* d = Behind(handle);
    // Set again on every read that returns bytes, so it ends up holding the last reply of the
    // stay.
    if (status == USB_OK && d && bytesRead && *bytesRead > 0) Current(d->slot)->lastRead = Now();
    return status;
}

// The member pointer picks which field of every stay goes into the JSON array, one entry per stay,
// in order.
std::string Times(size_t slot, uint32_t Stay::*field, double offsetMs) {
    std::string list = "[";
    for (const Stay& stay : gStays[slot]) {
        if (list.size() > 1) list += ',';
        const uint32_t at = stay.*field;
        list += at == 0 ? "null" : std::to_string(offsetMs + at);
    }
    return list + "]";
}

}  // namespace

void TimelineStart() {
    gInner = gUsb;
    gUsb.write = TimedWrite;
    gUsb.read = TimedRead;
}

void TimelinePlugged(size_t slot, uint32_t at) {
    Current(slot);
    Stay stay;
    stay.plugged = at == 0 ? 1 : at;
    // A stay made only by Current (no plug, no write) is overwritten by the plug-in; otherwise the
    // plug-in opens a new stay.
    if (gStays[slot].back().plugged == 0 && gStays[slot].back().firstWrite == 0) {
        gStays[slot].back() = stay;
    } else {
        gStays[slot].push_back(stay);
    }
}

void TimelineUnplugged(size_t slot, uint32_t at) { Current(slot)->unplugged = at == 0 ? 1 : at; }

void TimelinePrint() {
    // The bus's clock counts from the program's start; the line gives
    // each time on the monotonic clock, in milliseconds.
    const double monotonicMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // Monotonic now minus the bus clock now: with 5000.0 and 1200 the offset is 3800, so a plug-in
    // at tick 300 prints as 4100.
    const double offsetMs = monotonicMs - gClock.tickCount();
    for (size_t slot = 0; slot < gStays.size(); ++slot) {
        const std::string line = "{\"sim_timeline\":" + std::to_string(slot) +
                                 ",\"plugged\":" + Times(slot, &Stay::plugged, offsetMs) +
                                 ",\"first_write\":" + Times(slot, &Stay::firstWrite, offsetMs) +
                                 ",\"last_read\":" + Times(slot, &Stay::lastRead, offsetMs) +
                                 ",\"unplugged\":" + Times(slot, &Stay::unplugged, offsetMs) + "}\n";
        ConsoleOutputPut(ConsoleStream::Err, line, false);
    }
}
