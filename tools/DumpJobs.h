// A run over many files: the inputs gathered in order (the arguments, the list,
// the folders walked), up to N files dumped at once by worker threads within a
// memory budget, and their records printed in input order, with progress on a
// terminal.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "DumpOptions.h"
#include "DumpProcess.h"

// What a run held of its budget: when it ended (all it took is given back: 0),
// the most at once, and the budget.
struct DumpRunMemory {
    int64_t heldAtEnd = 0;
    int64_t mostHeld = 0;
    int64_t budget = 0;
};

// Dumps every input of options to out and err; the exit status. With memory, what
// the run held of its budget is told there.
int RunDumpJobs(const DumpOptions& options, std::ostream& out, std::ostream& err, const DumpProcess& process,
                DumpRunMemory* memory = nullptr);
