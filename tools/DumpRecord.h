// One file's record: everything vorlin-dump prints for it, formed in memory so
// that files read at once are still printed whole and in their order.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "DumpOptions.h"
#include "TabSheet.h"

struct DumpRecord {
    std::string warning; // standard error, before the record's output
    std::string out;     // standard output: the file's text block or JSON line
    std::string refusal; // standard error, after the record's output: "PATH: MESSAGE\n"
    bool refused = false;
};

// Takes a record's output so far, while its file is still being dumped: prints
// its warning and its out and empties them. So a large file at the front of the
// queue is printed while it is dumped, in a buffer that stays small.
using RecordDrain = std::function<void(DumpRecord& record)>;

// The record of the file at path: its pages, or its refusal with the window's
// message. With drain, the record is handed there after each kDrainBytes of output.
DumpRecord DumpFileRecord(const std::string& path, const DumpForm& form, const RecordDrain& drain = {});

// The record of a path refused with message, without reading it.
DumpRecord RefusalRecord(const std::string& path, const std::string& message, const DumpForm& form);
