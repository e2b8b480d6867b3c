#include "Dump.h"

#include <QFile>

#include <ostream>

#include "DumpJobs.h"
#include "DumpRecord.h"
#include "PageText.h"
#include "Pages.h"
#include "qorMap.h"
#include "qorPE.h"

namespace {

// The window's own messages for a file it refuses.
constexpr const char* kMapFailed = "映射文件失败";
constexpr const char* kNotPe = "你拖入了非标准PE文件";

constexpr uint16_t kPe32PlusMagic = 0x20B;

QString ShownPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

DumpRecord RefusalRecord(const std::string& path, const std::string& message, const DumpForm& form) {
    DumpRecord record;
    record.refused = true;
    if (form.json) {
        record.out += "{\"path\":";
        AppendJsonString(record.out, ShownPath(path));
        record.out += ",\"error\":";
        AppendJsonString(record.out, QString::fromStdString(message));
        record.out += "}\n";
    }
    record.refusal = path + ": " + message + "\n";
    return record;
}

DumpRecord DumpFileRecord(const std::string& path, const DumpForm& form, const RecordDrain& drain) {
    ImageView* view = MapFileView(path);
    const bool valid = view != nullptr && IsValidPE(view);
    if (!valid) {
        UnmapFileView(view);
        return RefusalRecord(path, view == nullptr ? kMapFailed : kNotPe, form);
    }
    DumpRecord record;
    const IMAGE_OPTIONAL_HEADER* optional = GetOptionalHeader(view);
    if (optional != nullptr && optional->Magic == kPe32PlusMagic)
        record.warning = path + ": warning: Magic is 0x20B (PE32+); it is read in the PE32 layout, as the viewer reads every image\n";

    std::string& out = record.out;
    const TextDrain pageDrain = drain ? TextDrain([&](std::string&) { drain(record); }) : TextDrain();
    const QString shownPath = ShownPath(path);
    if (form.json) {
        out += "{\"path\":";
        AppendJsonString(out, shownPath);
        out += ",\"pages\":[";
    } else {
        AppendFileLineText(out, shownPath);
    }
    bool first = true;
    for (size_t kind = 0; kind < kPageTable.size(); ++kind) {
        if (!form.pages[kind])
            continue;
        // One page at a time: its lists are freed before the next page is filled.
        std::unique_ptr<TabSheet> sheet = BuildFilledPage(*view, int(kind));
        // What a page whose layout could not be built shows: its caption and no lists.
        if (sheet == nullptr)
            sheet = std::make_unique<TabSheet>(QString::fromUtf8(kPageTable[kind].caption));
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
    UnmapFileView(view);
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
