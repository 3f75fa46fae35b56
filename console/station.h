// --station: a production line's loop in the program. Unit after unit, until
// Ctrl+C or the end of standard input: the unit's label (--label-prompt),
// an empty bus, the unit plugged in alone, one update with its own run in the
// log, a PASS, FAIL or CHECK line, and the unit unplugged while the bus is
// watched. A unit already attached when one is expected is never taken.
#pragma once

#include "console/options.h"
#include "runlog/run_record.h"
#include "runlog/run_writer.h"

// Runs the shift and returns its exit code: 0 when every unit passed, 1
// when any failed or is to be checked, 2 when the bus gave no count.
// `context` is the program's; each unit's run gets its own id and label.
int RunStation(const ConsoleOptions& options, RunContext& context, const RunRecord& record, int argc, char** argv);
