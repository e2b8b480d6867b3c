// vorlin-dump: the seven pages of PE files printed as text or JSON, made by the
// window's own code (the file view, IsValidPE, the layout builders and the
// fillers into report lists), with no display.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "DumpProcess.h"

constexpr int kDumpOk = 0;      // every file was dumped
constexpr int kDumpRefused = 1; // at least one file was refused; the others were dumped
constexpr int kDumpUsage = 2;   // the arguments make no sense; nothing was dumped
// Records were lost: a list or a stream could not be read to its end, or the
// output could not be written. What came before was printed. The status of a usage
// error as well, as grep's and sort's trouble is.
constexpr int kDumpLost = 2;

// Runs the tool on args (the arguments after the program's name): the pages go to
// out, refusals, warnings, progress and the usage line to err. The result is the
// exit status. What it takes from its process besides is in process.
int RunDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const DumpProcess& process = {});

// "vorlin-dump: write error: REASON" on err, the system's reason out failed with.
void ReportWriteError(const std::ostream& out, std::ostream& err);
