// --sim-timeline: when each unit of a simulated shift came and went, and
// when the program first wrote to it and last read a reply from it, on the
// machine's monotonic clock, so that a benchmark can set the station's lines
// (read as they come) against what the units did.
#pragma once

#include <cstddef>
#include <cstdint>

// Wraps the library table's write and read to note their times.
void TimelineStart();
// Device `slot` is on the bus from `at` (the bus's clock) / off it from `at`.
void TimelinePlugged(size_t slot, uint32_t at);
void TimelineUnplugged(size_t slot, uint32_t at);
// One JSON line per device on standard error.
void TimelinePrint();
