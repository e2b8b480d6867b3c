#include "DumpOptions.h"

#include <algorithm>
#include <charconv>

#include "PathText.h"

#ifndef VORLIN_VERSION
#define VORLIN_VERSION "unknown"
#endif

const char kDumpUsageLine[] =
    "usage: vorlin-dump [--json | --rows] [--page PAGE]... [-r] [--skip-non-pe] [-j N] [--files-from LIST [-0]] "
    "[--quiet] [--verbose] [--] [FILE]...";

const char kDumpHelp[] = "Prints the seven pages of PE files, as the Vorlin window shows them, as text or JSON.\n"
                         "A FILE of - is standard input, read to its end.\n"
                         "\n"
                         "  --json              one JSON object per file and line instead of the text form\n"
                         "  --rows              one JSON object per row and line: the file's path, the page's\n"
                         "                      and the list's names, the row's index and its cells by key\n"
                         "  --page PAGE         only that page, by number (0 to 6) or name (dos, file,\n"
                         "                      optional, sections, directories, imports, exports);\n"
                         "                      repeatable; pages come in page order\n"
                         "  --files-from LIST   also dump the paths in LIST, one a line, after those given\n"
                         "                      as arguments; LIST - is standard input\n"
                         "  -0, --null          the paths in LIST end with NUL bytes instead of newlines\n"
                         "  -r, --recursive     dump every regular file below a folder named, names in byte\n"
                         "                      order; symbolic links below it are not followed, and a file\n"
                         "                      that does not begin with \"MZ\" is passed over silently\n"
                         "  --skip-non-pe       pass over a file named or listed that does not begin with\n"
                         "                      \"MZ\" as -r does\n"
                         "  -j N, --jobs N      read N files at once (default: one per core this process may\n"
                         "                      use); the output is the same for every N\n"
                         "  -q, --quiet         no progress line on standard error\n"
                         "  -v, --verbose       name on standard error each file passed over\n"
                         "  -h, --help          this text\n"
                         "      --version       the version\n"
                         "\n"
                         "A file refused is named on standard error as \"vorlin-dump: PATH: REASON\", the\n"
                         "name's bytes escaped (\\xNN, \\\\). When standard error is a terminal, a progress\n"
                         "line is shown there.\n"
                         "Exit status: 0 every file was dumped, 1 any was refused, 2 usage error.\n"
                         "SIGINT and SIGTERM stop the run after the record being printed (a second one at\n"
                         "once), and it ends by that signal; a closed output ends it by SIGPIPE.\n";

const char kDumpVersion[] = "vorlin-dump (Vorlin) " VORLIN_VERSION "\n";

namespace {

bool ParseNumber(const std::string& text, size_t& number) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && error == std::errc() && at == end;
}

// A page given by its number or its name.
bool ParsePage(const std::string& text, size_t& page) {
    if (ParseNumber(text, page))
        return page < kPageTable.size();
    for (page = 0; page < kPageTable.size(); ++page) {
        if (text == kPageTable[page].name)
            return true;
    }
    return false;
}

} // namespace

bool ParseDumpArguments(const std::vector<std::string>& args, DumpOptions& options, std::string& problem) {
    bool anyPage = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option's value follows it as the next argument or, for a long option,
        // after "=" (--jobs=8), for a short one right after it (-j8).
        std::string value;
        bool hasValue = false;
        auto takeValue = [&](const char* option) {
            if (hasValue)
                return true;
            if (i + 1 == args.size()) {
                problem = std::string(option) + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        std::string name = arg;
        if (!optionsEnded && arg.size() > 2 && arg.compare(0, 2, "--") == 0 && arg.find('=') != std::string::npos) {
            name = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            hasValue = true;
        } else if (!optionsEnded && arg.size() > 2 && arg.compare(0, 2, "-j") == 0 && arg[2] >= '0' && arg[2] <= '9') {
            name = "-j";
            value = arg.substr(2);
            hasValue = true;
        }

        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (name == "--json" && !hasValue) {
            options.form.json = true;
        } else if (name == "--rows" && !hasValue) {
            options.form.rows = true;
        } else if (name == "--skip-non-pe" && !hasValue) {
            options.skipNonPe = true;
        } else if (name == "--page") {
            size_t page = 0;
            if (!takeValue("--page") || !ParsePage(value, page)) {
                problem = "--page needs a page number from 0 to 6 or a page's name:";
                for (const PageRow& row : kPageTable)
                    problem += std::string(&row == &kPageTable.front() ? " " : ", ") + row.name;
                return false;
            }
            options.form.pages[page] = true;
            anyPage = true;
        } else if (name == "--files-from") {
            if (!takeValue("--files-from"))
                return false;
            if (options.hasList) {
                problem = "--files-from may be given once";
                return false;
            }
            options.hasList = true;
            options.list = value;
        } else if ((name == "-0" || name == "--null") && !hasValue) {
            options.nullSeparated = true;
        } else if ((name == "-r" || name == "--recursive") && !hasValue) {
            options.recursive = true;
        } else if (name == "-j" || name == "--jobs") {
            size_t jobs = 0;
            if (!takeValue("--jobs"))
                return false;
            if (!ParseNumber(value, jobs) || jobs == 0 || jobs > kMaxJobs) {
                problem = "--jobs needs a number from 1 to " + std::to_string(kMaxJobs);
                return false;
            }
            options.jobs = unsigned(jobs);
        } else if ((name == "-q" || name == "--quiet") && !hasValue) {
            options.quiet = true;
        } else if ((name == "-v" || name == "--verbose") && !hasValue) {
            options.form.verbose = true;
        } else if ((name == "-h" || name == "--help") && !hasValue) {
            options.action = DumpOptions::Action::Help;
        } else if (name == "--version" && !hasValue) {
            options.action = DumpOptions::Action::Version;
        } else {
            problem = "unknown option " + EscapedPath(arg);
            return false;
        }
    }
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
