/*
 * Fills two tables from an image's debug directory: one row per entry read, and one row per
 * CodeView record that could be parsed. CreateDebugPage has to run before LoadDebugPage, which
 * finds its lists by position, entries at 0 and codeview at 1. The loader walks the directory by
 * RVA, while AddCodeView reaches a record by its raw file offset. Damage met on the way becomes a
 * line in the warnings, and the rows read before it stay.
 */
#include "DebugPage.h"

#include <cstdio>
#include <cstring>

#include "DumpLists.h"
#include "Formats.h"
#include "PathText.h"
#include "PeReading.h"

namespace {

#pragma pack(push, 1)
// Packed to the 28 bytes an entry takes in the file, since the loader copies entries straight into
// it and steps by its size.
struct IMAGE_DEBUG_DIRECTORY {
    uint32_t Characteristics;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t Type;
    uint32_t SizeOfData;
    uint32_t AddressOfRawData;
    uint32_t PointerToRawData;
};
#pragma pack(pop)
static_assert(sizeof(IMAGE_DEBUG_DIRECTORY) == 28);

constexpr size_t kDebugDirectory = 6;
constexpr uint32_t kCodeView = 2;
// An RSDS record: signature, GUID, age, then the path; an NB10 one: signature,
// offset, a 32-bit signature (a time), age, then the path.
constexpr size_t kRsdsHeader = 24;
constexpr size_t kNb10Header = 16;

// The IMAGE_DEBUG_TYPE_ names of the types by number.
const char* TypeName(uint32_t type) {
    // The position is the type number, so the order must hold: 2 gives CODEVIEW, 20 the last name,
    // and 21 or more an empty text.
    static constexpr const char* kNames[] = {
        "UNKNOWN",    "COFF",        "CODEVIEW",
        "FPO",        "MISC",        "EXCEPTION",
        "FIXUP",      "OMAP_TO_SRC", "OMAP_FROM_SRC",
        "BORLAND",    "RESERVED10",  "CLSID",
        "VC_FEATURE", "POGO",        "ILTCG",
        "MPX",        "REPRO",       "EMBEDDED_PORTABLE_PDB",
        "SPGO",       "PDBCHECKSUM", "EX_DLLCHARACTERISTICS",
    };
    return type < std::size(kNames) ? kNames[type] : "";
}

// The format must hold exactly one conversion, and that for an unsigned long long, to which the
// offset is cast.
void Warn(PageWarnings& warnings, const char* format, uint64_t offset) {
    char line[128];
    std::snprintf(line, sizeof(line), format, static_cast<unsigned long long>(offset));
    warnings.emplace_back(line);
}

// The copy allows an unaligned offset. Nothing is checked here: the caller must know that bytes
// reaches at least to at + 4.
uint32_t Dword(std::string_view bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The GUID of an RSDS record at bytes + 4, as {8-4-4-4-12}: its first three
// fields are little-endian numbers, the last eight bytes in their order.
std::string GuidText(std::string_view bytes) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + 4);
    uint16_t data2;
    uint16_t data3;
    std::memcpy(&data2, b + 4, 2);
    std::memcpy(&data3, b + 6, 2);
    // The text is 38 characters, 32 digits with four dashes and two braces, so it fits with its
    // terminator.
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Dword(bytes, 4),
                  unsigned(data2), unsigned(data3), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// The CodeView record of entry number index at its file offset: a row of the
// codeview list, or none for a record of another signature.
void AddCodeView(const ImageView& view, const IMAGE_DEBUG_DIRECTORY& entry, size_t index, ReportList& list,
                 PageWarnings& warnings) {
    const uint64_t offset = entry.PointerToRawData;
    if (offset >= view.length) {
        Warn(warnings, "the CodeView record at 0x%08llX lies outside the file", offset);
        return;
    }
    // The offset is below the length here, so the subtraction cannot wrap. In a file of 0x1000
    // bytes, a record at 0xFF0 with a SizeOfData of 0x40 is cut to 0x10 bytes; an RSDS record is
    // then also shorter than its header and gives no row.
    const uint64_t available = std::min<uint64_t>(entry.SizeOfData, view.length - offset);
    if (available < entry.SizeOfData)
        Warn(warnings, "the CodeView record at 0x%08llX runs past the end of the file", offset);
    const std::string_view record(reinterpret_cast<const char*>(view.base) + offset, size_t(available));
    std::string guid;
    std::string signature;
    size_t header = 0;
    if (record.substr(0, 4) == "RSDS" && record.size() >= kRsdsHeader) {
        header = kRsdsHeader;
        guid = GuidText(record);
    } else if (record.substr(0, 4) == "NB10" && record.size() >= kNb10Header) {
        header = kNb10Header;
        signature = Hex8(Dword(record, 8));
    } else {
        // Only a known signature that is cut short earns a warning; other CodeView data is passed
        // over silently.
        if (record.substr(0, 4) == "RSDS" || record.substr(0, 4) == "NB10")
            Warn(warnings, "the CodeView record at 0x%08llX is shorter than its header", offset);
        return;
    }
    // The size checks above keep header within the record, so substr cannot throw. A record that
    // ends with its header leaves an empty path and the warning below.
    const std::string_view rest = record.substr(header);
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos)
        Warn(warnings, "the CodeView record at 0x%08llX ends before its path does", offset);
    const std::string_view path = rest.substr(0, nul);
    // A path that is not UTF-8 is also given as its bytes, as a file's name is.
    std::string bytes;
    if (!IsUtf8(path))
        AppendBase64(bytes, path);
    // Both layouts keep the age in the last four bytes before the path: header - 4 is 20 for RSDS
    // and 12 for NB10. The index equals the entry's row in the entries list, which ties the two
    // tables together.
    list.AddItem(DecimalText(index), {std::string_view(record.data(), 4), guid, signature,
                                      DecimalText(Dword(record, header - 4)), path, bytes});
}

} // namespace

bool CreateDebugPage(TabSheet* sheet) {
    if (CreateTableList(sheet, "entries",
                        {"Characteristics", "TimeDateStamp", "MajorVersion", "MinorVersion", "Type", "type_name",
                         "SizeOfData", "AddressOfRawData", "PointerToRawData"}) == nullptr)
        return false;
    if (CreateTableList(sheet, "codeview",
                        {"entry", "CvSignature", "Guid", "Signature", "Age", "PdbFileName", "PdbFileName_bytes"}) ==
        nullptr) {
        // The entries list was built already, so it is freed before the failure is reported.
        // Control(0) is that list only if the sheet came in empty.
        sheet->FreeControl(sheet->Control(0));
        return false;
    }
    return true;
}

void LoadDebugPage(const ImageView* view, TabSheet& page, PageWarnings& warnings) {
    if (view == nullptr || page.ControlCount() < 2)
        return;
    ReportList& entries = *page.Control(0);
    ReportList& codeview = *page.Control(1);
    entries.BeginUpdate();
    codeview.BeginUpdate();
    entries.Clear();
    codeview.Clear();
    const PeReading image(*view);
    if (image.Directories().size() > kDebugDirectory && image.Directories()[kDebugDirectory].VirtualAddress != 0) {
        const IMAGE_DATA_DIRECTORY& directory = image.Directories()[kDebugDirectory];
        // Sections may map many addresses onto the same bytes: the rows are also
        // bounded by the entries the file could hold.
        const size_t count = std::min<uint64_t>(directory.Size, view->length) / sizeof(IMAGE_DEBUG_DIRECTORY);
        // A directory Size of 60 gives two entries; the 4 bytes left over are ignored.
        for (size_t i = 0; i < count; ++i) {
            // Added in 64 bits, so that an address past the 32-bit range is seen and refused below
            // instead of wrapping to a low RVA.
            const uint64_t rva = uint64_t(directory.VirtualAddress) + i * sizeof(IMAGE_DEBUG_DIRECTORY);
            const std::optional<std::string_view> bytes =
                rva > UINT32_MAX ? std::nullopt : image.BytesAtRva(uint32_t(rva), sizeof(IMAGE_DEBUG_DIRECTORY));
            if (!bytes || bytes->size() < sizeof(IMAGE_DEBUG_DIRECTORY)) {
                Warn(warnings, "the debug directory's entry at RVA 0x%08llX lies outside the file", rva);
                // Leaves the loop only, so that both lists still get their EndUpdate.
                break;
            }
            IMAGE_DEBUG_DIRECTORY entry;
            std::memcpy(&entry, bytes->data(), sizeof(entry));
            entries.AddItem(Hex8(entry.Characteristics),
                            {Hex8(entry.TimeDateStamp), Hex8(entry.MajorVersion), Hex8(entry.MinorVersion),
                             DecimalText(entry.Type), TypeName(entry.Type), Hex8(entry.SizeOfData),
                             Hex8(entry.AddressOfRawData), Hex8(entry.PointerToRawData)});
            if (entry.Type == kCodeView)
                AddCodeView(*view, entry, i, codeview, warnings);
        }
    }
    codeview.EndUpdate();
    entries.EndUpdate();
}
