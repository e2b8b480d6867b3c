// What vorlin-dump takes from the process it runs in besides its arguments and
// its two output streams: standard input for a list, whether standard error is a
// terminal, the cores it may use, and the signals that end a run early.
#pragma once

#include <iosfwd>

#include "DumpOptions.h"

struct DumpProcess {
    std::istream* standardInput = nullptr; // where "--files-from -" reads; none: refused
    bool errIsTerminal = false;            // progress is shown on err
    bool outIsTerminal = false;            // the progress line is taken away before each record
    unsigned cores = 1;                    // the default number of jobs
    bool stopOnSignals = false;            // SIGINT, SIGTERM and SIGPIPE end the run early
};

// The process's own: std::cin, isatty(2), the cores of its affinity mask; installs
// the handlers for SIGINT, SIGTERM and SIGPIPE, which only note the signal.
DumpProcess ProcessOfMain();
