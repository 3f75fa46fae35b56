// The hands that plug simulated devices in and out by the program's looks
// at the bus: what each device count sees, however much time passes
// between the looks.
#include <gtest/gtest.h>

#include <vector>

#include "tests/test_support.h"

namespace {

const uint8_t MODE_SWITCH[32] = {0x00, 0x16, 0xA8, 0x00, 0x00, 0x15, 'B', 'o', 'o', 't', 'l',
                                 'o',  'a',  'd',  ' ',  'e',  'n',  'a', 'b', 'l', 'e', 'd'};

// One device count, after `pauseMs` of a slow PC.
uint32_t Look(uint32_t pauseMs = 0) {
    gFake.now += pauseMs;
    uint32_t count = 99;
    EXPECT_EQ(gUsb.getDeviceCount(&count), USB_OK);
    return count;
}

std::vector<uint32_t> Looks(int n, uint32_t pauseMs) {
    std::vector<uint32_t> seen;
    for (int i = 0; i < n; ++i) seen.push_back(Look(pauseMs));
    return seen;
}

void OpenAndClose(uint32_t index) {
    DeviceHandle handle = NO_DEVICE;
    ASSERT_EQ(gUsb.open(index, &handle), USB_OK);
    ASSERT_EQ(gUsb.close(handle), USB_OK);
}

TEST(SimHands, AShiftOfTwoUnitsPlaysTheSameOnAFastAndASlowPc) {
    for (const uint32_t pauseMs : {0u, 25u, 60000u}) {
        SCOPED_TRACE(pauseMs);
        InstallTestWorld();
        SimDevice* first = SimAddDevice();
        SimDevice* second = SimAddDevice();
        SimSetHands(first, SimHands{.plugInAfterCount = 1, .unplugWhenIdle = 2});
        SimSetHands(second, SimHands{.plugInAfterUnplug = 2});
        EXPECT_EQ(Looks(2, pauseMs), (std::vector<uint32_t>{0, 1})) << "the first look is of an empty bus";
        // Never opened: it waits as long as the program looks.
        EXPECT_EQ(Looks(5, pauseMs), (std::vector<uint32_t>(5, 1)));
        OpenAndClose(0);
        // Two looks find it idle, then it is gone; the second unit follows
        // two looks at the empty bus later, and stays.
        EXPECT_EQ(Looks(7, pauseMs), (std::vector<uint32_t>{1, 1, 0, 0, 1, 1, 1}));
        EXPECT_FALSE(first->present);
        EXPECT_TRUE(second->present);
    }
}

TEST(SimHands, AUnitIsIdleOnlyWhileClosedAndBackFromItsRestart) {
    InstallTestWorld();
    SimDevice* d = SimAddDevice();
    d->mode = d->backInMode = SimMode::Application;
    d->rebootDelayMs = 300;
    SimSetHands(d, SimHands{.unplugWhenIdle = 1});
    DeviceHandle handle = NO_DEVICE;
    ASSERT_EQ(gUsb.open(0, &handle), USB_OK);
    EXPECT_EQ(Looks(3, 25), (std::vector<uint32_t>(3, 1))) << "open: in use";
    uint32_t written = 0;
    ASSERT_EQ(gUsb.write(handle, const_cast<uint8_t*>(MODE_SWITCH), sizeof MODE_SWITCH, &written, nullptr), USB_OK);
    ASSERT_EQ(gUsb.close(handle), USB_OK);
    EXPECT_EQ(Looks(3, 25), (std::vector<uint32_t>(3, 0))) << "restarting: off the bus, not idle";
    gFake.now += 300;
    // Back in its bootloader: one look finds it idle, the next one misses it.
    EXPECT_EQ(Looks(3, 25), (std::vector<uint32_t>{1, 0, 0}));
    EXPECT_EQ(d->mode, SimMode::Bootloader);
    EXPECT_NE(gUsb.open(0, &handle), USB_OK);
}

TEST(SimHands, UnpluggedAfterItsCountEvenWhileOpen) {
    InstallTestWorld();
    SimAddDevice();
    SimSetHands(&gSimBus.devices[0], SimHands{.unplugAfterCount = 2});
    DeviceHandle handle = NO_DEVICE;
    ASSERT_EQ(gUsb.open(0, &handle), USB_OK);
    EXPECT_EQ(Looks(4, 0), (std::vector<uint32_t>{1, 1, 0, 0}));
    uint32_t waiting = 0, status = 0;
    EXPECT_NE(gUsb.queryRxQueue(handle, &waiting, &status), USB_OK) << "its handle is dead";
}

TEST(SimHands, AUnitWhoseForerunnerStaysNeverComes) {
    InstallTestWorld();
    SimAddDevice();
    SimDevice* next = SimAddDevice();
    SimSetHands(next, SimHands{.plugInAfterUnplug = 1});
    EXPECT_EQ(Looks(20, 1000), (std::vector<uint32_t>(20, 1)));
    EXPECT_FALSE(next->present);
}

}  // namespace
