// A wait that a person watches. On a terminal (standard output a terminal,
// words, not -q) one line says what the program waits for and for how long,
// redrawn in place until the wait ends:
//
//     waiting for the device to restart into its bootloader: 3 s
//
// Every wait of the console program shows it alike: the restart into the
// bootloader, --wait-device, a station's wait for the next unit. The line
// ticks on a clock of its own (a thread that reads gClock), not on events: a
// wait that reports nothing while it runs shows its time all the same.
// Lines printed during the wait, on either stream, appear above it: the
// output's thread takes it off the screen first and draws it again after
// (ConsoleOutputStanding). JSON, the log, a pipe and a file get nothing of it:
// there a wait is said by its own lines and events.
#pragma once

#include <cstdint>
#include <string>

// How often the line is brought up to date. It shows whole seconds, so each
// second shows within a quarter of a second of its coming.
constexpr uint32_t WAIT_PROGRESS_TICK_MS = 250;

// Whether waits are shown: set once, before the first wait
// (console/report.cpp). Without it no wait is shown.
void WaitProgressShow(bool shown);

// Starts showing a wait for `what` (the program's words; any other text is
// shown through PrintableText): "<what>: <time>", the time counted from this
// call on gClock. A wait shown already is replaced, its time started again.
// True when the line is shown; false when waits are not shown (not a
// terminal, JSON, -q) or cannot be (no output thread, no thread for the
// clock): the caller then prints its plain line, as without a terminal.
// Call it, and WaitProgressEnd, on the thread that prints (the main thread).
bool WaitProgressBegin(const std::string& what);

// Ends the wait shown: its line is taken off the screen, nothing of it left,
// and the next line printed starts where it was (the caller prints a line
// that says how the wait ended, if it wants one). Does nothing when no wait
// is shown, so it may be called wherever a wait may have to end.
void WaitProgressEnd();

// The rest is how the line is made, for the tests.

// The time shown after `elapsedMs`, in whole seconds: "0 s", "59 s",
// "1 min 05 s", "2 h 00 min 09 s".
std::string WaitedWords(uint32_t elapsedMs);

// The line for `what` after `elapsedMs` on a terminal `columns` wide (0: not
// known, 80 taken): narrower than the terminal, so that it never wraps and
// "\r" always returns to its start; a `what` too long loses its end to "...",
// never the time.
std::string WaitProgressLine(const std::string& what, uint32_t elapsedMs, unsigned columns);

// The time to show at tick count `now` for a wait that began at `start`,
// when `shown` was shown last: the ticks between them, across the counter's
// wrap, and never less than `shown`. A count that went back (a clock that is
// not steady) leaves the time as it was, rather than jumping by weeks.
uint32_t WaitElapsedMs(uint32_t start, uint32_t now, uint32_t shown);
