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

// Runs the tool on args (the arguments after the program's name): the pages go to
// out, refusals, warnings, progress and the usage line to err. The result is the
// exit status. What it takes from its process besides is in process.
int RunDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const DumpProcess& process = {});
