/*
 * Implements the monitor and thread start on Windows. A monitor pairs an SRW lock, taken
 * exclusively by Enter and Leave, with a condition variable that Wait sleeps on and NotifyAll
 * wakes. ConsoleThreadStart passes the thread's function in a heap block that the new thread
 * frees.
 */
#include <windows.h>

#include "console/system/console_thread.h"

struct ConsoleMonitor {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

ConsoleMonitor* ConsoleMonitorCreate() { return new ConsoleMonitor; }

void ConsoleMonitorEnter(ConsoleMonitor* monitor) { AcquireSRWLockExclusive(&monitor->lock); }

void ConsoleMonitorLeave(ConsoleMonitor* monitor) { ReleaseSRWLockExclusive(&monitor->lock); }

void ConsoleMonitorWait(ConsoleMonitor* monitor, uint32_t ms) {
    // Enter the monitor first: the lock is released while asleep and taken again on return,
    // whether woken or timed out, so callers test their condition again.
    SleepConditionVariableSRW(&monitor->changed, &monitor->lock, ms, 0);
}

void ConsoleMonitorNotifyAll(ConsoleMonitor* monitor) { WakeAllConditionVariable(&monitor->changed); }

namespace {

// What a thread runs, handed to it on its own: threads started one after the
// other never take each other's function.
struct ThreadStart {
    void (*run)();
};

DWORD WINAPI RunThread(LPVOID parameter) {
    // Copied before the delete, since the block belongs to this thread alone.
    const ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    start.run();
    return 0;
}

}  // namespace

bool ConsoleThreadStart(void (*run)()) {
    auto* start = new ThreadStart{run};
    const HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    // Closing the handle leaves the thread running; nothing joins it.
    CloseHandle(thread);
    return true;
}
