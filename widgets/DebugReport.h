// The memory report made for a developer who runs the program under a debugger:
// when the process is traced at start, the heap still in use, and any drop left
// unfinished or finished twice, is reported on standard error when the process
// ends. Otherwise no report is made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The tracer's process id from the text of /proc/self/status (its "TracerPid:"
// line); 0 when there is none or the line is missing or malformed.
long TracerPidFrom(std::string_view status);
// True when this process is traced now.
bool RunsUnderDebugger();
// The report's text for a number of bytes still in use.
std::string HeapReport(size_t bytesInUse);
// Asks for the report at exit when the process is traced; returns whether it did.
bool ReportMemoryAtExitUnderDebugger();
