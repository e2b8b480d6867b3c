// A run over many files: the inputs gathered in order (the arguments, the list,
// the folders walked), N files read at once by worker threads, and their records
// printed in input order, with progress on a terminal.
#pragma once

#include <iosfwd>

#include "DumpOptions.h"
#include "DumpProcess.h"

// Dumps every input of options to out and err; the exit status.
int RunDumpJobs(const DumpOptions& options, std::ostream& out, std::ostream& err, const DumpProcess& process);
