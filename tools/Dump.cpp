#include "Dump.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>
#include <vector>

#include "DumpJobs.h"
#include "DumpOutput.h"
#include "DumpPages.h"
#include "DumpRecord.h"
#include "Pages.h"
#include "PathText.h"
#include "TextForm.h"
#include "WindowMessages.h"
#include "qorMap.h"
#include "qorPE.h"

namespace {

// "vorlin-dump: PATH: " with the name's bytes escaped, so that a message is one
// line and no byte of a name reaches a terminal raw.
std::string MessageStart(const std::string& path) {
    std::string line = "vorlin-dump: ";
    AppendEscapedPath(line, path);
    line += ": ";
    return line;
}

// "path" holds the name as text; a name that is not UTF-8 also gives its bytes,
// the key that tells it from every other.
void AppendJsonPath(std::string& out, const std::string& path) {
    out += "{\"path\":";
    AppendJsonString(out, path);
    if (!IsUtf8(path)) {
        out += ",\"path_bytes\":\"";
        AppendBase64(out, path);
        out.push_back('"');
    }
}

std::string FaultReason(const FileFault& fault) {
    switch (fault.kind) {
    case FileFault::Kind::None: break;
    case FileFault::Kind::CannotOpen: return std::strerror(fault.error);
    case FileFault::Kind::Folder: return kFolderReason;
    case FileFault::Kind::NotRegular:
        if (S_ISLNK(fault.type))
            return "is a symbolic link, not followed";
        if (S_ISFIFO(fault.type))
            return "is a FIFO, not a regular file";
        if (S_ISCHR(fault.type) || S_ISBLK(fault.type))
            return "is a device, not a regular file";
        if (S_ISSOCK(fault.type))
            return "is a socket, not a regular file";
        return "is not a regular file";
    case FileFault::Kind::Empty: return "is empty";
    case FileFault::Kind::ReadFailed:
        return fault.error != 0 ? std::string("read error: ") + std::strerror(fault.error) : "read error";
    case FileFault::Kind::CannotMap: return std::string("cannot be mapped: ") + std::strerror(fault.error);
    }
    return {};
}

bool BeginsWithMz(const ImageView& view) {
    return ReadAt<uint16_t>(&view, uint64_t(0)) == IMAGE_DOS_SIGNATURE;
}

// Why bytes that IsValidPE refuses are no PE image.
std::string NotPeReason(const ImageView& view) {
    if (!BeginsWithMz(view))
        return "no MZ signature";
    if (GetDosHeader(&view) == nullptr)
        return "cut short inside the DOS header";
    return "no PE signature at e_lfanew";
}

// A readable file that is no PE file, met in a walk or named under --skip-non-pe:
// no record, and under --verbose a line that names it.
DumpRecord SkippedRecord(const std::string& path, const std::string& reason, const DumpForm& form) {
    DumpRecord record;
    record.skipped = true;
    if (form.verbose)
        record.message = MessageStart(path) + "skipped: " + reason + "\n";
    return record;
}

// True when the image is to be read in the PE32+ layout: by default one whose Magic
// is 0x20B, every other in the PE32 layout; with --layout pe32 none, as the window
// reads every image. A Magic that names neither layout, or a PE32+ image read as
// PE32, gives warning its line.
bool ReadAsPe32Plus(const ImageView& view, const DumpForm& form, const std::string& path, std::string& warning) {
    if (form.layoutPe32) {
        const IMAGE_OPTIONAL_HEADER* optional = GetOptionalHeader(&view);
        if (optional != nullptr && optional->Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            warning = MessageStart(path) +
                      "warning: Magic is 0x20B (PE32+); it is read in the PE32 layout, as the viewer reads every "
                      "image\n";
        return false;
    }
    const std::optional<uint16_t> magic = GetOptionalHeaderMagic(&view);
    if (magic && *magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC && *magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        char shown[8];
        std::snprintf(shown, sizeof(shown), "0x%X", unsigned(*magic));
        warning = MessageStart(path) + "warning: Magic is " + shown +
                  ", neither PE32 (0x10B) nor PE32+ (0x20B); it is read in the PE32 layout\n";
    }
    return magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
}

} // namespace

void ReportWriteError(const std::ostream& out, std::ostream& err) {
    const std::string reason = OutputErrorText(out);
    err << "vorlin-dump: write error" << (reason.empty() ? "" : ": ") << reason << '\n';
}

DumpRecord RefusalRecord(const std::string& path, const std::string& error, const std::string& reason,
                         const DumpForm& form) {
    DumpRecord record;
    record.refused = true;
    if (form.json || form.rows) {
        AppendJsonPath(record.out, path);
        record.out += ",\"error\":";
        AppendJsonString(record.out, error);
        record.out += ",\"reason\":";
        AppendJsonString(record.out, reason);
        record.out += "}\n";
    }
    record.message = MessageStart(path) + reason + "\n";
    return record;
}

namespace {

// A stream kept in a file of our own, mapped for as long as its record is made.
struct StreamMapping {
    explicit StreamMapping(const StreamFile* file) {
        if (file == nullptr)
            return;
        void* address = mmap(nullptr, file->Size(), PROT_READ, MAP_PRIVATE, file->Fd(), 0);
        if (address == MAP_FAILED)
            error = errno;
        else
            base = static_cast<const uint8_t*>(address);
        length = file->Size();
    }
    ~StreamMapping() {
        if (base != nullptr)
            munmap(const_cast<uint8_t*>(base), length);
    }
    StreamMapping(const StreamMapping&) = delete;
    StreamMapping& operator=(const StreamMapping&) = delete;

    const uint8_t* base = nullptr;
    size_t length = 0;
    int error = 0;
};

DumpRecord FileRecord(const DumpInput& input, const DumpForm& form, const RecordDrain& drain) {
    const std::string& path = input.path;
    if (!input.problem.empty())
        return RefusalRecord(path, input.problem, input.problem, form);
    if (input.passedOver != 0)
        return SkippedRecord(path, FaultReason({FileFault::Kind::NotRegular, 0, input.passedOver}), form);
    std::optional<FileContents> file;
    std::optional<ImageView> held;
    FileFault fault = input.streamFault;
    const StreamMapping streamMapping(input.file.get());
    if (input.stream) {
        if (fault.kind == FileFault::Kind::None && streamMapping.base != nullptr)
            held.emplace(streamMapping.base, input.file->Size());
        else if (fault.kind == FileFault::Kind::None && input.file != nullptr)
            fault = {FileFault::Kind::CannotMap, streamMapping.error, 0};
        else if (fault.kind == FileFault::Kind::None && input.bytes.empty())
            fault = {FileFault::Kind::Empty, 0, 0};
        else if (fault.kind == FileFault::Kind::None)
            held.emplace(reinterpret_cast<const uint8_t*>(input.bytes.data()), input.bytes.size());
    } else {
        // Passing over a file that is no PE image needs no more than its first two bytes.
        const std::string_view prefix = input.passOverNonPe ? "MZ" : "";
        if (input.folder != nullptr)
            file.emplace(input.folder->Fd(), input.name, prefix);
        else
            file.emplace(path, prefix);
        fault = file->Fault();
        if (file->PassedOver())
            return SkippedRecord(path, "no MZ signature", form);
    }
    const ImageView* view = held ? &*held : file ? file->View() : nullptr;
    if (view == nullptr) {
        // An empty file is read well enough to know it holds no "MZ".
        if (input.passOverNonPe && fault.kind == FileFault::Kind::Empty)
            return SkippedRecord(path, FaultReason(fault), form);
        DumpRecord record = RefusalRecord(path, kMapFailedMessage, FaultReason(fault), form);
        // A stream cannot be read again: what a failed read lost is lost to the run.
        record.lost = input.stream && fault.kind == FileFault::Kind::ReadFailed;
        record.memory = fault.kind == FileFault::Kind::CannotMap && fault.error == ENOMEM;
        return record;
    }
    // A page of a mapped file that could not be read reads as zeros: whatever was
    // made of it, the file is refused with the read's error.
    const auto readError = [&] { return file ? ReadErrorOf(file->View()) : 0; };
    const auto unread = [&](int error) {
        return RefusalRecord(path, kMapFailedMessage, FaultReason({FileFault::Kind::ReadFailed, error, 0}), form);
    };
    const bool mz = BeginsWithMz(*view);
    const bool valid = (mz || !input.passOverNonPe) && IsValidPE(view);
    if (const int error = readError(); error != 0)
        return unread(error);
    if (input.passOverNonPe && !mz)
        return SkippedRecord(path, NotPeReason(*view), form);
    if (!valid)
        return RefusalRecord(path, kNotPeMessage, NotPeReason(*view), form);

    DumpRecord record;
    const bool pe32Plus = ReadAsPe32Plus(*view, form, path, record.warning);
    // The same bytes, read in the PE32+ layout.
    std::optional<ImageView> readAsPe32Plus;
    if (pe32Plus) {
        readAsPe32Plus.emplace(view->base, view->length, ImageLayout::Pe32Plus);
        view = &*readAsPe32Plus;
    }

    std::string& out = record.out;
    const TextDrain pageDrain = drain ? TextDrain([&](std::string&) { drain(record); }) : TextDrain();
    // The file's members: the JSON record begins with them, and so does each row's object.
    std::string head;
    if (form.json || form.rows) {
        AppendJsonPath(head, path);
        head += pe32Plus ? ",\"read_as\":\"PE32+\"" : ",\"read_as\":\"PE32\"";
    }
    if (form.json) {
        out += head;
        out += ",\"pages\":[";
    } else if (!form.rows) {
        AppendFileLineText(out, path);
    }
    bool first = true;
    for (size_t kind = 0; kind < DumpPageCount(); ++kind) {
        const bool own = kind >= kPageTable.size();
        if (own ? !form.dumpPages[kind - kPageTable.size()] : !form.pages[kind])
            continue;
        // One page at a time: its lists are freed before the next page is filled.
        std::unique_ptr<TabSheet> sheet;
        if (own) {
            PageWarnings warnings;
            sheet = BuildFilledDumpPage(*view, kind - kPageTable.size(), warnings);
            // Said before the page, on standard error; the page shows what could be read.
            for (const std::string& warning : warnings)
                record.warning += MessageStart(path) + "warning: " + warning + "\n";
        } else {
            sheet = BuildFilledPage(*view, int(kind));
        }
        if (const int error = readError(); error != 0)
            return unread(error);
        // What a page whose layout could not be built shows: its caption and no lists.
        if (sheet == nullptr)
            sheet = std::make_unique<TabSheet>(PageRowFor(*view, kind).caption, PageRowFor(*view, kind).name);
        if (form.rows) {
            AppendPageRows(out, head, *sheet, pageDrain);
        } else if (form.json) {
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
    // A file changed while it was read is no one state of it: zeros where it shrank.
    if (const FileChange change = file ? ChangeUnder(file->View()) : FileChange::None; change != FileChange::None)
        return RefusalRecord(
            path, kMapFailedMessage,
            change == FileChange::Shrank ? "shrank while it was dumped" : "changed while it was dumped", form);
    return record;
}

} // namespace

DumpRecord DumpFileRecord(const DumpInput& input, const DumpForm& form, const RecordDrain& drain) {
    try {
        return FileRecord(input, form, drain);
    } catch (const std::bad_alloc&) {
        // Its lists and output are freed by now; the other files go on.
        DumpRecord record = RefusalRecord(input.path, kMapFailedMessage, std::strerror(ENOMEM), form);
        record.memory = true;
        return record;
    }
}

int RunDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const DumpProcess& process) {
    DumpOptions options;
    std::string problem;
    if (!ParseDumpArguments(args, options, problem)) {
        err << "vorlin-dump: " << problem << '\n' << kDumpUsageLine << '\n';
        return kDumpUsage;
    }
    if (options.action == DumpOptions::Action::Dump)
        return RunDumpJobs(options, out, err, process);
    if (options.action == DumpOptions::Action::Help)
        out << kDumpUsageLine << "\n\n" << DumpHelp();
    else
        out << kDumpVersion;
    out.flush();
    if (!out) {
        ReportWriteError(out, err);
        return kDumpLost;
    }
    return kDumpOk;
}
