// What vorlin-dump takes from the process it runs in besides its arguments and
// its two output streams: standard input for a list, whether standard error is a
// terminal, the cores it may use, and the signals that end a run early.
#pragma once

#include <iosfwd>

#include "DumpOptions.h"

struct DumpProcess {
    int standardInput = -1;     // where "--files-from -" and "-" read; -1: none, a read fails
    bool errIsTerminal = false; // progress is shown on err
    bool outIsTerminal = false; // the progress line is taken away before each record
    unsigned cores = 1;         // the default number of jobs
    bool stopOnSignals = false; // SIGINT and SIGTERM end the run early
};

// The process's own: descriptor 0, isatty(2), the cores of its affinity mask. Starts a
// thread that takes SIGINT and SIGTERM: the first notes the signal and gives the
// run a few tens of milliseconds to end after the record being printed, then ends
// the process by that signal wherever it is; a second ends it at once. SIGPIPE
// keeps its default action.
DumpProcess ProcessOfMain();

// When a signal stopped the run, ends the process by that signal; else returns.
// Called once the output is flushed.
void EndByStopSignal();
