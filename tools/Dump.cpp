#include "Dump.h"

#include <QFile>

#include <array>
#include <charconv>
#include <ostream>

#include "PageText.h"
#include "Pages.h"
#include "qorMap.h"
#include "qorPE.h"

const char kDumpUsageLine[] = "usage: vorlin-dump [--json] [--page N]... [--] FILE...";

namespace {

// The window's own messages for a file it refuses.
constexpr const char* kMapFailed = "映射文件失败";
constexpr const char* kNotPe = "你拖入了非标准PE文件";


constexpr uint16_t kPe32PlusMagic = 0x20B;

struct Options {
    bool json = false;
    std::array<bool, kPageTable.size()> pages{};
    std::vector<std::string> files;
};

bool ParsePage(const std::string& text, size_t& page) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, page);
    return error == std::errc() && at == end && page < kPageTable.size();
}

// False, with the reason in problem, when the arguments are not a valid call.
bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& problem) {
    bool anyPage = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--page") {
            size_t page = 0;
            if (i + 1 == args.size() || !ParsePage(args[i + 1], page)) {
                problem = "--page needs a page number from 0 to 6";
                return false;
            }
            options.pages[page] = true;
            anyPage = true;
            ++i;
        } else {
            problem = "unknown option " + arg;
            return false;
        }
    }
    if (options.files.empty()) {
        problem = "no file given";
        return false;
    }
    if (!anyPage)
        options.pages.fill(true);
    return true;
}

class Dumper {
public:
    Dumper(const Options& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err), drain_([this](std::string&) { Flush(); }) {
        buffer_.reserve(2 * kDrainBytes);
    }
    ~Dumper() { Flush(); }

    // False when the file was refused.
    bool DumpFile(const std::string& path) {
        const QString shownPath = QFile::decodeName(QByteArray::fromStdString(path));
        ImageView* view = MapFileView(path);
        const bool valid = view != nullptr && IsValidPE(view);
        if (!valid) {
            Refuse(path, shownPath, view == nullptr ? kMapFailed : kNotPe);
            UnmapFileView(view);
            return false;
        }
        const IMAGE_OPTIONAL_HEADER* optional = GetOptionalHeader(view);
        if (optional != nullptr && optional->Magic == kPe32PlusMagic)
            Warn(path, "warning: Magic is 0x20B (PE32+); it is read in the PE32 layout, as the viewer reads every image");

        if (options_.json) {
            buffer_ += "{\"path\":";
            AppendJsonString(buffer_, shownPath);
            buffer_ += ",\"pages\":[";
        } else {
            AppendFileLineText(buffer_, shownPath);
        }
        bool first = true;
        for (size_t kind = 0; kind < kPageTable.size(); ++kind) {
            if (!options_.pages[kind])
                continue;
            // One page at a time: its lists are freed before the next page is filled.
            const std::unique_ptr<TabSheet> sheet = BuildFilledPage(*view, int(kind));
            const TabSheet& page = sheet != nullptr ? *sheet : EmptyPage(kind);
            if (options_.json) {
                if (!first)
                    buffer_.push_back(',');
                AppendPageJson(buffer_, page, drain_);
            } else {
                AppendPageText(buffer_, page, drain_);
            }
            first = false;
        }
        if (options_.json)
            buffer_ += "]}\n";
        UnmapFileView(view);
        Gathered();
        return true;
    }

private:
    // What a page whose layout could not be built shows: its caption and no lists.
    static const TabSheet& EmptyPage(size_t kind) {
        static std::array<std::unique_ptr<TabSheet>, kPageTable.size()> pages;
        if (pages[kind] == nullptr)
            pages[kind] = std::make_unique<TabSheet>(QString::fromUtf8(kPageTable[kind].caption));
        return *pages[kind];
    }

    // Small pieces are kept until a drain's worth has gathered, so that a thousand
    // small files do not cost a thousand writes.
    void Gathered() {
        if (buffer_.size() >= kDrainBytes)
            Flush();
    }

    void Flush() {
        out_.write(buffer_.data(), std::streamsize(buffer_.size()));
        buffer_.clear();
    }

    void Warn(const std::string& path, const char* message) {
        // What went to out before stays before the message, also in a terminal.
        Flush();
        out_.flush();
        err_ << path << ": " << message << '\n';
        err_.flush();
    }

    void Refuse(const std::string& path, const QString& shownPath, const char* message) {
        if (options_.json) {
            buffer_ += "{\"path\":";
            AppendJsonString(buffer_, shownPath);
            buffer_ += ",\"error\":";
            AppendJsonString(buffer_, QString::fromUtf8(message));
            buffer_ += "}\n";
        }
        Warn(path, message);
    }

    const Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    std::string buffer_;
    const TextDrain drain_;
};

}  // namespace

int RunDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    std::string problem;
    if (!ParseArguments(args, options, problem)) {
        err << "vorlin-dump: " << problem << '\n' << kDumpUsageLine << '\n';
        return kDumpUsage;
    }
    bool refused = false;
    {
        Dumper dumper(options, out, err);
        for (const std::string& path : options.files)
            refused |= !dumper.DumpFile(path);
    }
    out.flush();
    return refused ? kDumpRefused : kDumpOk;
}
