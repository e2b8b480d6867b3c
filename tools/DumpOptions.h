// vorlin-dump's arguments: the forms and pages printed, where the files come
// from, and how many are read at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DumpPages.h"
#include "Pages.h"

extern const char kDumpUsageLine[];
// The text of --help, its page lines made from the page tables.
std::string DumpHelp();
extern const char kDumpVersion[];

struct DumpForm {
    bool json = false;
    bool rows = false; // one JSON object per row instead of per file
    std::array<bool, kPageTable.size()> pages{};
    // The dump's own pages asked for, by their row of kDumpPages; none by default.
    std::vector<bool> dumpPages = std::vector<bool>(kDumpPages.size());
    bool verbose = false; // standard error names each file a walk passed over
    // --layout pe32: every image read in the PE32 layout, as the window reads it; by
    // default an image whose Magic is 0x20B is read in the PE32+ layout.
    bool layoutPe32 = false;
};

struct DumpOptions {
    enum class Action { Dump, Help, Version };
    Action action = Action::Dump;
    DumpForm form;
    std::vector<std::string> paths; // named on the command line, dumped first
    bool hasList = false;           // --files-from was given
    std::string list;               // its FILE; "-" is standard input
    bool nullSeparated = false;     // the list's paths end with NUL bytes, not newlines
    bool recursive = false;
    bool skipNonPe = false; // a file named that does not begin with "MZ" is passed over, as in a walk
    unsigned jobs = 0;      // 0: one per core the process may use
    uint64_t memory = 0;    // --memory: the budget of the jobs and the records that wait, in bytes; 0: the machine's
    bool quiet = false;
};

// The most files read at once. Each job holds one file view, and the views' table
// of live mappings has 256 slots, shared with the rest of the process.
constexpr unsigned kMaxJobs = 128;

// False, with the reason in problem, when the arguments are not a valid call.
bool ParseDumpArguments(const std::vector<std::string>& args, DumpOptions& options, std::string& problem);
