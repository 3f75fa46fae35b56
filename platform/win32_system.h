// The Windows clock and lock that both Windows programs install: the
// millisecond tick count, Sleep, and a critical section for UsbLock; and
// the words of a Windows error.
#pragma once

#include <string>

#include "platform/seams.h"

extern const ClockSeam WIN32_CLOCK;
extern const LockSeam WIN32_CRITICAL_SECTION_LOCK;

// The system's message for error `code` (a DWORD), without its final dot,
// and the number: "Access is denied (Windows error 5)".
std::string WindowsError(unsigned long code);
