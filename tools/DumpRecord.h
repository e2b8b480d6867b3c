// One file's record: everything vorlin-dump prints for it, formed in memory so
// that files read at once are still printed whole and in their order.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "DumpInputs.h"
#include "DumpOptions.h"
#include "TabSheet.h"

struct DumpRecord {
    std::string warning; // standard error, before the record's output
    std::string out;     // standard output: the file's text block or JSON line
    std::string message; // standard error, after the record's output: "vorlin-dump: PATH: REASON\n"
    bool refused = false;
    bool skipped = false; // passed over as no PE file: no output, no refusal
    bool lost = false;    // refused, and a stream whose read failed: the run's status says so
    bool memory = false;  // refused for want of memory, or of address space for its mapping
};

// Takes a record's output so far, while its file is still being dumped: prints
// its warning and its out and empties them. So a large file at the front of the
// queue is printed while it is dumped, in a buffer that stays small.
using RecordDrain = std::function<void(DumpRecord& record)>;

// The record of one input: its pages, its refusal with the window's message as
// "error" and the tool's reason, or, for a file to be passed over that does not
// begin with "MZ", nothing. With drain, the record is handed there after each
// kDrainBytes of output.
DumpRecord DumpFileRecord(const DumpInput& input, const DumpForm& form, const RecordDrain& drain = {});

// The record of a path refused, without reading it: error for JSON's "error",
// reason for its "reason" and standard error.
DumpRecord RefusalRecord(const std::string& path, const std::string& error, const std::string& reason,
                         const DumpForm& form);
