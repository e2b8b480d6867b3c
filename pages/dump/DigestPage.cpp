/*
 * Computes the digests of the whole image and of each section's raw data. CreateDigestPage lays
 * out a list of fixed fields and a table of sections; LoadDigestPage then sets the fields by their
 * row number and adds a row per section. The field rows exist before the load, while the section
 * rows are cleared and built anew by it.
 */
#include "DigestPage.h"

#include <cstdio>

#include "DumpLists.h"
#include "Formats.h"
#include "Hashes.h"
#include "ImportHash.h"
#include "PeReading.h"
#include "RichHeader.h"

namespace {

// These are row numbers in the "file" list, so their order must match the names passed to
// CreateFieldsList; a new field has to go into both at the same place.
enum FileField : size_t { kSize, kMd5, kSha1, kSha256, kImphash, kRichHash, kOverlayOffset, kOverlaySize, kEntropy };
constexpr size_t kCertificateTable = 4;

// Where the data appended to the image begins: the furthest end, within the file,
// of the optional header, the sections' raw data and the data directories (the
// certificate table left out, which is appended by design); nothing when the file
// ends there.
std::optional<uint64_t> OverlayStart(const PeReading& image) {
    const uint64_t length = image.View().length;
    uint64_t furthest = 0;
    // A range that passes the end of the file is left out whole, not cut. In a file of 0x1400
    // bytes whose furthest range is a section at 0x400 of size 0xC00, the overlay starts at 0x1000
    // and holds 1024 bytes.
    const auto take = [&](uint64_t offset, uint64_t size) {
        if (offset + size <= length && offset + size > furthest)
            furthest = offset + size;
    };
    take(image.OptionalHeaderOffset(), image.SizeOfOptionalHeader());
    for (const ReadSection& section : image.Sections())
        take(section.header.PointerToRawData, section.header.SizeOfRawData);
    const auto& directories = image.Directories();
    for (size_t i = 0; i < directories.size(); ++i) {
        // This directory's address is also a file offset and not an RVA, so the lookup below would
        // not suit it.
        if (i == kCertificateTable)
            continue;
        if (const std::optional<uint64_t> offset = image.OffsetOfRva(directories[i].VirtualAddress))
            take(*offset, directories[i].Size);
    }
    if (length > furthest)
        return furthest;
    return std::nullopt;
}

} // namespace

bool CreateDigestPage(TabSheet* sheet) {
    if (CreateFieldsList(sheet, "file",
                         {"size", "md5", "sha1", "sha256", "imphash", "rich_hash", "overlay_offset", "overlay_size",
                          "entropy"}) == nullptr)
        return false;
    if (CreateTableList(sheet, "sections", {"Name", "offset", "size", "entropy", "md5"}) == nullptr) {
        sheet->FreeControl(sheet->Control(0));
        return false;
    }
    return true;
}

void LoadDigestPage(const ImageView* view, TabSheet& page, PageWarnings& warnings) {
    if (view == nullptr || page.ControlCount() < 2)
        return;
    ReportList& file = *page.Control(0);
    ReportList& sections = *page.Control(1);
    const std::string_view bytes(reinterpret_cast<const char*>(view->base), size_t(view->length));
    FileDigests digests = DigestsOf(bytes);
    const PeReading image(*view);
    SetField(file, kSize, DecimalText(view->length));
    SetField(file, kMd5, std::move(digests.md5));
    SetField(file, kSha1, std::move(digests.sha1));
    SetField(file, kSha256, std::move(digests.sha256));
    SetField(file, kImphash, ImportHash(image));
    const std::optional<std::string> rich = RichHashData(*view);
    // When RichHashData gives nothing, the field is left empty, not set to the MD5 of empty input.
    SetField(file, kRichHash, rich ? Md5Hex(*rich) : std::string());
    // Without an overlay neither field is set, and on a fresh page both keep the empty text they
    // were created with.
    if (const std::optional<uint64_t> overlay = OverlayStart(image)) {
        SetField(file, kOverlayOffset, OffsetText(*overlay));
        SetField(file, kOverlaySize, DecimalText(view->length - *overlay));
    }
    SetField(file, kEntropy, std::move(digests.entropy));

    sections.BeginUpdate();
    sections.Clear();
    for (size_t i = 0; i < image.Sections().size(); ++i) {
        const IMAGE_SECTION_HEADER& header = image.Sections()[i].header;
        const std::string_view raw = image.RawData(header);
        // Summed in 64 bits: 0xFFFFFE00 + 0x400 would wrap to 0x200 in 32 bits and pass as inside
        // the file. The warning counts sections from 1, and the row is still added.
        if (uint64_t(header.PointerToRawData) + header.SizeOfRawData > view->length) {
            char line[96];
            std::snprintf(line, sizeof(line), "the raw data of section %zu runs past the end of the file", i + 1);
            warnings.emplace_back(line);
        }
        const auto* name = reinterpret_cast<const char*>(header.Name);
        const std::string offset = OffsetText(image.RawStart(header));
        // The size of the bytes actually hashed, which need not equal the header's SizeOfRawData.
        const std::string size = DecimalText(raw.size());
        const std::string entropy = EntropyText(raw);
        const std::string md5 = Md5Hex(raw);
        // A name of eight characters fills the field with no terminator, so the length is bounded
        // by the field.
        const std::string shown = NameText({name, strnlen(name, sizeof(header.Name))});
        sections.AddItem(shown, {offset, size, entropy, md5});
    }
    sections.EndUpdate();
}
