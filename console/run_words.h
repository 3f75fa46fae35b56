// A run read back from a log, written for --show-log: in a few lines of
// words for a person, or as its JSON lines. Every text from the log goes
// through PrintableText or the program's JSON writer.
#pragma once

#include <string>

#include "console/logged_run.h"

// The run in words, each line ending with a line end; the first unindented.
std::string RunWords(const LoggedRun& run);

// The run's result line and, when it has one, its unit_verdict line, as
// they were written again from the log; a killed run as one run_killed
// line.
std::string RunJson(const LoggedRun& run);
