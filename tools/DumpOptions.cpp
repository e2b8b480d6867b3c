#include "DumpOptions.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string_view>

#include "DumpBudget.h"
#include "PathText.h"

#ifndef VORLIN_VERSION
#define VORLIN_VERSION "unknown"
#endif

const char kDumpUsageLine[] =
    "usage: vorlin-dump [--json | --rows] [--page PAGE]... [--layout LAYOUT] [-r] [--skip-non-pe] [-j N] "
    "[--memory SIZE] [--files-from LIST [-0]] [--quiet] [--verbose] [--] [FILE]...";

namespace {

constexpr char kHelpStart[] = "Prints pages of PE files as text or JSON: the seven the Vorlin window shows, and\n"
                              "the dump's own (digests, Rich header, debug directory, version, resources,\n"
                              "delay imports, TLS) when named with --page.\n"
                              "A FILE of - is standard input, and a FIFO named is read as it is: to its end, or\n"
                              "to its second byte when the first two are not \"MZ\".\n"
                              "\n"
                              "  --json              one JSON object per file and line instead of the text form\n"
                              "  --rows              one JSON object per row and line: the file's path, the page's\n"
                              "                      and the list's names, the row's index and its cells by key\n";

constexpr char kHelpEnd[] = "  --layout LAYOUT     magic (the default): an image whose optional header's Magic\n"
                            "                      is 0x20B in the PE32+ layout, every other in the PE32 one;\n"
                            "                      pe32: every image in the PE32 layout, as the window reads it\n"
                            "  --files-from LIST   also dump the paths in LIST, one a line, after those given\n"
                            "                      as arguments; LIST - is standard input\n"
                            "  -0, --null          the paths in LIST end with NUL bytes instead of newlines\n"
                            "  -r, --recursive     dump every regular file below a folder named, names in byte\n"
                            "                      order; symbolic links, FIFOs, devices and sockets below it\n"
                            "                      and files that do not begin with \"MZ\" are passed over\n"
                            "  --skip-non-pe       pass over a file named or listed that does not begin with\n"
                            "                      \"MZ\" as -r does\n"
                            "  -j N, --jobs N      read N files at once (default: one per core this process may\n"
                            "                      use); the output is the same for every N\n"
                            "      --memory SIZE   what the jobs and the records that wait for their turn may\n"
                            "                      hold in memory together (K, the default, M, G, T, b, or %\n"
                            "                      of the memory; default: half the process's lowest limit,\n"
                            "                      at most the memory available); records beyond it wait in\n"
                            "                      unlinked files in $TMPDIR (default /tmp)\n"
                            "  -q, --quiet         no progress line on standard error\n"
                            "  -v, --verbose       name on standard error each file or entry passed over\n"
                            "  -h, --help          this text\n"
                            "      --version       the version\n"
                            "\n"
                            "A file refused is named on standard error as \"vorlin-dump: PATH: REASON\", the\n"
                            "name's bytes escaped (\\xNN, \\\\). When standard error is a terminal, a progress\n"
                            "line is shown there.\n"
                            "Exit status:\n"
                            "  0  every file was dumped or passed over (a file that does not begin with MZ,\n"
                            "     met in a walk or named with --skip-non-pe)\n"
                            "  1  at least one file was refused; the others were dumped\n"
                            "  2  a usage error, and nothing was dumped; or records were lost: a list or a\n"
                            "     stream could not be read to its end, or the output could not be written\n"
                            "     (\"vorlin-dump: write error: REASON\"), or a file could not be dumped in\n"
                            "     the memory the process has, alone\n"
                            "SIGINT and SIGTERM stop the run after the record being printed (a second one at\n"
                            "once), and it ends by that signal; a closed output ends it by SIGPIPE. Past 50 ms\n"
                            "the stop ends at a row's end with --rows, a line's end in the text form, and with\n"
                            "--json may leave the last record's line without its end.\n";

// The --page lines of the help: the pages' numbers and names from their tables,
// wrapped under the option's text.
std::string PageHelp() {
    constexpr std::string_view kIndent = "                      ";
    constexpr size_t kWidth = 80;
    std::string help = "  --page PAGE         only that page, by number or name; repeatable; pages come in\n"
                       "                      page order; all: every page; by default the window's seven:\n";
    std::string line(kIndent);
    for (size_t page = 0; page < DumpPageCount(); ++page) {
        const std::string entry =
            std::to_string(page) + " " + DumpPageName(page) + (page + 1 < DumpPageCount() ? "," : "");
        if (line.size() > kIndent.size() && line.size() + 1 + entry.size() > kWidth) {
            help += line + "\n";
            line = kIndent;
        }
        line += (line.size() > kIndent.size() ? " " : "") + entry;
    }
    return help + line + "\n";
}

} // namespace

// Made when asked for, so that a run that prints no help does not build it.
std::string DumpHelp() {
    return std::string(kHelpStart) + PageHelp() + kHelpEnd;
}

const char kDumpVersion[] = "vorlin-dump (Vorlin) " VORLIN_VERSION "\n";

namespace {

bool ParseNumber(const std::string& text, size_t& number) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && error == std::errc() && at == end;
}

// What --page takes besides a page's number or name: every page.
constexpr char kAllPages[] = "all";

// A page given by its number or its name: the window's seven are numbered from
// 0, the dump's own after them.
bool ParsePage(const std::string& text, size_t& page) {
    if (ParseNumber(text, page))
        return page < DumpPageCount();
    for (page = 0; page < DumpPageCount(); ++page) {
        if (text == DumpPageName(page))
            return true;
    }
    return false;
}

// "--page needs ...": the numbers and the names it takes, from the page tables.
std::string PageProblem() {
    std::string problem = "--page needs a page number from 0 to " + std::to_string(DumpPageCount() - 1) + ", " +
                          kAllPages + " or a page's name:";
    for (size_t page = 0; page < DumpPageCount(); ++page)
        problem += std::string(page == 0 ? " " : ", ") + DumpPageName(page);
    return problem;
}

void AskForPage(DumpForm& form, size_t page) {
    if (page < kPageTable.size())
        form.pages[page] = true;
    else
        form.dumpPages[page - kPageTable.size()] = true;
}

// What getopt_long returns for each option: its letter when it has a short form,
// else a code past every letter.
enum OptionCode : int {
    kOperand = 1, // an argument that is no option, returned in its place
    kJson = 256,
    kRows,
    kPage,
    kSkipNonPe,
    kLayout,
    kFilesFrom,
    kMemory,
    kVersion,
};

// Every option, as GNU getopt_long reads it: a long name may be shortened to any
// prefix that names no other, and takes its value as "--name=VALUE" or as the next
// argument; short ones may be bundled ("-rqj4").
constexpr option kLongOptions[] = {
    {"json", no_argument, nullptr, kJson},
    {"rows", no_argument, nullptr, kRows},
    {"page", required_argument, nullptr, kPage},
    {"layout", required_argument, nullptr, kLayout},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"recursive", no_argument, nullptr, 'r'},
    {"skip-non-pe", no_argument, nullptr, kSkipNonPe},
    {"jobs", required_argument, nullptr, 'j'},
    {"memory", required_argument, nullptr, kMemory},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// "-": operands come back in their places, as code 1, whatever POSIXLY_CORRECT says;
// ":": a missing value is told from an unknown option.
constexpr char kShortOptions[] = "-:0rj:qvh";

// "--jobs" for the code of --jobs or -j.
std::string OptionName(int code) {
    for (const option& entry : kLongOptions)
        if (entry.name != nullptr && entry.val == code)
            return std::string("--") + entry.name;
    return "-" + std::string(1, char(code));
}

// Why getopt_long refused an argument. code is its optopt: the option given a value
// it takes none, an unknown short option, or 0 for a long name that is unknown or
// the prefix of more than one.
std::string RefusedOption(int code, const std::string& arg) {
    for (const option& entry : kLongOptions)
        if (code != 0 && entry.name != nullptr && entry.val == code)
            return OptionName(code) + " takes no value";
    if (code != 0)
        return "unknown option " + EscapedPath("-" + std::string(1, char(code)));
    const std::string name = arg.substr(2, arg.find('=') - 2);
    std::string matches;
    for (const option& entry : kLongOptions) {
        if (entry.name != nullptr && std::string_view(entry.name).substr(0, name.size()) == name)
            matches += std::string(matches.empty() ? "" : ", ") + "--" + entry.name;
    }
    if (matches.find(',') != std::string::npos)
        return "option " + EscapedPath(arg.substr(0, arg.find('='))) + " is ambiguous: " + matches;
    return "unknown option " + EscapedPath(arg);
}

// One option and its value into options; false, with the reason in problem, when
// the value is not one the option takes.
bool TakeOption(int code, const std::string& value, DumpOptions& options, bool& anyPage, std::string& problem) {
    switch (code) {
    case kOperand: options.paths.push_back(value); return true;
    case kJson: options.form.json = true; return true;
    case kRows: options.form.rows = true; return true;
    case kPage: {
        size_t page = 0;
        if (value == kAllPages) {
            for (page = 0; page < DumpPageCount(); ++page)
                AskForPage(options.form, page);
        } else if (ParsePage(value, page)) {
            AskForPage(options.form, page);
        } else {
            problem = PageProblem();
            return false;
        }
        anyPage = true;
        return true;
    }
    case kLayout:
        if (value != "magic" && value != "pe32") {
            problem = "--layout needs magic or pe32";
            return false;
        }
        options.form.layoutPe32 = value == "pe32";
        return true;
    case kFilesFrom:
        if (options.hasList) {
            problem = "--files-from may be given once";
            return false;
        }
        options.hasList = true;
        options.list = value;
        return true;
    case '0': options.nullSeparated = true; return true;
    case 'r': options.recursive = true; return true;
    case kSkipNonPe: options.skipNonPe = true; return true;
    case 'j': {
        size_t jobs = 0;
        if (!ParseNumber(value, jobs) || jobs == 0 || jobs > kMaxJobs) {
            problem = "--jobs needs a number from 1 to " + std::to_string(kMaxJobs);
            return false;
        }
        options.jobs = unsigned(jobs);
        return true;
    }
    case kMemory:
        if (!ParseMemorySize(value, MemoryOfMachine().total, options.memory)) {
            problem = "--memory needs a size above 0: a number and K, M, G, T, b or %";
            return false;
        }
        return true;
    case 'q': options.quiet = true; return true;
    case 'v': options.form.verbose = true; return true;
    case 'h': options.action = DumpOptions::Action::Help; return true;
    case kVersion: options.action = DumpOptions::Action::Version; return true;
    default: break;
    }
    problem = "unknown option";
    return false;
}

// getopt_long keeps its place in globals: one parse at a time.
std::mutex parsing;

} // namespace

bool ParseDumpArguments(const std::vector<std::string>& args, DumpOptions& options, std::string& problem) {
    // getopt_long reads a C argument vector, the program's name first.
    std::vector<std::string> storage{"vorlin-dump"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (std::string& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = int(storage.size());

    std::lock_guard lock(parsing);
    optind = 0; // starts glibc's getopt afresh, as if no argument had been read
    opterr = 0; // the messages are ours
    bool anyPage = false;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (code == -1)
            break;
        if (code == ':') {
            problem = OptionName(optopt) + " needs a value";
            return false;
        }
        if (code == '?') {
            problem = RefusedOption(optopt, storage[size_t(optind - 1)]);
            return false;
        }
        if (!TakeOption(code, optarg != nullptr ? optarg : "", options, anyPage, problem))
            return false;
    }
    // What follows "--" is operands only.
    for (int i = optind; i < argc; ++i)
        options.paths.push_back(storage[size_t(i)]);
    if (options.action != DumpOptions::Action::Dump)
        return true;
    // Each is a form of its own.
    if (options.form.json && options.form.rows) {
        problem = "--json and --rows are two forms; give one";
        return false;
    }
    if (options.nullSeparated && !options.hasList) {
        problem = "--null applies to --files-from, which was not given";
        return false;
    }
    // Both would read standard input to its end, and the second would find nothing.
    if (options.hasList && options.list == "-" &&
        std::find(options.paths.begin(), options.paths.end(), "-") != options.paths.end()) {
        problem = "- and --files-from - both read standard input";
        return false;
    }
    if (options.paths.empty() && !options.hasList) {
        problem = "no file given";
        return false;
    }
    if (!anyPage)
        options.form.pages.fill(true);
    return true;
}
