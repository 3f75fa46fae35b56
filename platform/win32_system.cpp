/*
 * Puts the Windows tick count, Sleep and one critical section into the ClockSeam and LockSeam
 * tables, so the same four lock calls always act on gUsbSection, and turns a Windows error code
 * into words with its number.
 */
#include "platform/win32_system.h"

#include <windows.h>

#include <cstdio>

namespace {

CRITICAL_SECTION gUsbSection;

uint32_t TickCount() { return GetTickCount(); }
void SleepFor(uint32_t milliseconds) { Sleep(milliseconds); }

void LockInitialise() { InitializeCriticalSection(&gUsbSection); }
void LockEnter() { EnterCriticalSection(&gUsbSection); }
void LockLeave() { LeaveCriticalSection(&gUsbSection); }
void LockRemove() { DeleteCriticalSection(&gUsbSection); }

}  // namespace

const ClockSeam WIN32_CLOCK = {.tickCount = TickCount, .sleep = SleepFor};
const LockSeam WIN32_CRITICAL_SECTION_LOCK = {
    .initialise = LockInitialise,
    .enter = LockEnter,
    .leave = LockLeave,
    .remove = LockRemove,
};

std::string WindowsError(unsigned long code) {
    char text[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    // FormatMessageA returns 0 when it finds no message, so the text is then empty and only "
    // (Windows error N)" remains; the loop strips trailing CR, LF and dots, turning "Access is
    // denied.\r\n" into "Access is denied".
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, " (Windows error %lu)", code);
    return message + number;
}
