/*
 * Decides once, at start, whether the process is traced, and if so registers an exit handler that
 * prints the heap figure together with the drop faults counted by DropHandle. A debugger attached
 * later brings no report.
 */
#include "DebugReport.h"

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "DropHandle.h"

namespace {

void ReportHeapInUse() {
    // uordblks: the bytes of the allocations not yet freed.
    const std::string report = HeapReport(mallinfo2().uordblks) + DropHandle::DropFaultReport(DropHandle::Totals());
    std::fputs(report.c_str(), stderr);
}

} // namespace

long TracerPidFrom(std::string_view status) {
    constexpr std::string_view kKey = "TracerPid:";
    size_t at = 0;
    while (at < status.size()) {
        // A last line without a newline makes find return npos; the minimum then ends it at the
        // text's end, and the step past it stops the loop.
        const size_t end = std::min(status.find('\n', at), status.size());
        std::string_view line = status.substr(at, end - at);
        if (line.starts_with(kKey)) {
            line.remove_prefix(kKey.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            long pid = 0;
            const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
            // "TracerPid:\t4242" gives 4242; a 0, a failed parse or a negative number all give 0,
            // which RunsUnderDebugger takes as untraced.
            return error == std::errc() && pid > 0 ? pid : 0;
        }
        at = end + 1;
    }
    return 0;
}

bool RunsUnderDebugger() {
    std::ifstream file("/proc/self/status");
    if (!file)
        return false;
    const std::string status{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return TracerPidFrom(status) != 0;
}

std::string HeapReport(size_t bytesInUse) {
    return "vorlin: " + std::to_string(bytesInUse) + " bytes of heap still in use at exit\n";
}

bool ReportMemoryAtExitUnderDebugger() {
    if (!RunsUnderDebugger())
        return false;
    // main calls this, so the handler runs before file-scope objects are destroyed, and heap they
    // still hold is counted.
    std::atexit(ReportHeapInUse);
    return true;
}
