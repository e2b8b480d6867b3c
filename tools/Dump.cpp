#include "Dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <vector>

#include "DumpJobs.h"
#include "DumpRecord.h"
#include "Pages.h"
#include "TextForm.h"
#include "qorMap.h"
#include "qorPE.h"

namespace {

// The window's own messages for a file it refuses.
constexpr const char* kMapFailed = "映射文件失败";
constexpr const char* kNotPe = "你拖入了非标准PE文件";

constexpr uint16_t kPe32PlusMagic = 0x20B;

// The bytes of one file while its record is formed. The dump reads many files on
// many threads at once, and unmapping a view makes every core that runs one of the
// process's threads flush its TLB, which stalls all of them: a regular file of up
// to kReadWhole bytes is read into a buffer its thread keeps for the next file, and
// only a larger one (or anything else) is mapped as the window maps it. A file
// that shrinks meanwhile gives the bytes the system still presents.
class FileBytes {
public:
    static constexpr off_t kReadWhole = off_t(1) << 20;

    explicit FileBytes(const std::string& path) {
        if (!Read(path))
            mapped_ = MapFileView(path);
    }
    ~FileBytes() { UnmapFileView(mapped_); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // Null when the file cannot be read, as MapFileView gives null.
    const ImageView* View() const { return mapped_ != nullptr ? mapped_ : read_ ? &*read_ : nullptr; }

private:
    // False when the file is not one to read here; an empty file read is no view.
    bool Read(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return false;
        struct stat status = {};
        const bool small =
            fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 && status.st_size <= kReadWhole;
        if (small) {
            thread_local std::vector<uint8_t> buffer;
            buffer.resize(size_t(status.st_size));
            size_t got = 0;
            while (got < buffer.size()) {
                const ssize_t n = pread(fd, buffer.data() + got, buffer.size() - got, off_t(got));
                if (n <= 0)
                    break;
                got += size_t(n);
            }
            if (got > 0)
                read_.emplace(buffer.data(), got);
        }
        close(fd);
        return small;
    }

    ImageView* mapped_ = nullptr;
    std::optional<ImageView> read_;
};

} // namespace

DumpRecord RefusalRecord(const std::string& path, const std::string& message, const DumpForm& form) {
    DumpRecord record;
    record.refused = true;
    if (form.json) {
        record.out += "{\"path\":";
        // The JSON string shows the name's bytes as UTF-8, each byte that is not part
        // of well-formed UTF-8 as U+FFFD.
        AppendJsonString(record.out, path);
        record.out += ",\"error\":";
        AppendJsonString(record.out, message);
        record.out += "}\n";
    }
    record.refusal = path + ": " + message + "\n";
    return record;
}

DumpRecord DumpFileRecord(const std::string& path, const DumpForm& form, const RecordDrain& drain) {
    const FileBytes file(path);
    const ImageView* view = file.View();
    if (view == nullptr || !IsValidPE(view))
        return RefusalRecord(path, view == nullptr ? kMapFailed : kNotPe, form);
    DumpRecord record;
    const IMAGE_OPTIONAL_HEADER* optional = GetOptionalHeader(view);
    if (optional != nullptr && optional->Magic == kPe32PlusMagic)
        record.warning =
            path +
            ": warning: Magic is 0x20B (PE32+); it is read in the PE32 layout, as the viewer reads every image\n";

    std::string& out = record.out;
    const TextDrain pageDrain = drain ? TextDrain([&](std::string&) { drain(record); }) : TextDrain();
    if (form.json) {
        out += "{\"path\":";
        AppendJsonString(out, path);
        out += ",\"pages\":[";
    } else {
        AppendFileLineText(out, path);
    }
    bool first = true;
    for (size_t kind = 0; kind < kPageTable.size(); ++kind) {
        if (!form.pages[kind])
            continue;
        // One page at a time: its lists are freed before the next page is filled.
        std::unique_ptr<TabSheet> sheet = BuildFilledPage(*view, int(kind));
        // What a page whose layout could not be built shows: its caption and no lists.
        if (sheet == nullptr)
            sheet = std::make_unique<TabSheet>(kPageTable[kind].caption);
        if (form.json) {
            if (!first)
                out.push_back(',');
            AppendPageJson(out, *sheet, pageDrain);
        } else {
            AppendPageText(out, *sheet, pageDrain);
        }
        first = false;
    }
    if (form.json)
        out += "]}\n";
    return record;
}

int RunDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const DumpProcess& process) {
    DumpOptions options;
    std::string problem;
    if (!ParseDumpArguments(args, options, problem)) {
        err << "vorlin-dump: " << problem << '\n' << kDumpUsageLine << '\n';
        return kDumpUsage;
    }
    if (options.action == DumpOptions::Action::Help) {
        out << kDumpUsageLine << "\n\n" << kDumpHelp;
        out.flush();
        return kDumpOk;
    }
    if (options.action == DumpOptions::Action::Version) {
        out << kDumpVersion;
        out.flush();
        return kDumpOk;
    }
    return RunDumpJobs(options, out, err, process);
}
