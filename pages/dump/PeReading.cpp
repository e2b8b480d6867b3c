#include "PeReading.h"

#include <algorithm>
#include <cstring>

#include "qorPE.h"

namespace {

// At most this many section headers are read: the table's own bound in the
// libraries whose values these pages reproduce.
constexpr size_t kMaxSections = 0x800;
constexpr size_t kMaxDirectories = 16;
// Raw data starts are rounded down to this when FileAlignment is at least as large.
constexpr uint32_t kSectorSize = 0x200;
// A SectionAlignment below a page is taken to be FileAlignment.
constexpr uint32_t kPageSize = 0x1000;

bool IsZero(const IMAGE_SECTION_HEADER& header) {
    IMAGE_SECTION_HEADER zero{};
    return std::memcmp(&header, &zero, sizeof(header)) == 0;
}

} // namespace

PeReading::PeReading(const ImageView& view) : view_(view) {
    if (!IsValidPE(&view))
        return;
    const IMAGE_FILE_HEADER* file = GetFileHeader(&view);
    const std::optional<uint64_t> nt = OffsetOf(&view, GetNtHeaders(&view));
    if (file == nullptr || !nt)
        return;
    optionalOffset_ = *nt + 4 + sizeof(IMAGE_FILE_HEADER);
    sizeOfOptionalHeader_ = file->SizeOfOptionalHeader;
    // FileAlignment and SectionAlignment lie at the same place in both layouts.
    if (const IMAGE_OPTIONAL_HEADER* optional = GetOptionalHeader(&view)) {
        fileAlignment_ = optional->FileAlignment;
        sectionAlignment_ = optional->SectionAlignment;
    }

    const uint64_t fixedPart =
        view.layout == ImageLayout::Pe32Plus ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER);
    const size_t directories = std::min<size_t>(GetNumberOfRvaAndSizes(&view), kMaxDirectories);
    for (size_t i = 0; i < directories; ++i) {
        const auto* entry = StructAt<IMAGE_DATA_DIRECTORY>(&view, optionalOffset_ + fixedPart + 8 * i);
        if (entry == nullptr)
            break;
        directories_.push_back(*entry);
    }

    const uint64_t table = optionalOffset_ + sizeOfOptionalHeader_;
    const size_t count = std::min<size_t>(file->NumberOfSections, kMaxSections);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t at = table + sizeof(IMAGE_SECTION_HEADER) * i;
        const std::optional<IMAGE_SECTION_HEADER> header = ReadAt<IMAGE_SECTION_HEADER>(&view, at);
        if (!header || IsZero(*header))
            break;
        sections_.push_back({at, *header});
    }

    // An RVA outside every section reads from the headers while it is below the
    // first raw data (or the end of the section table, whichever is further).
    const uint64_t tableEnd = table + sizeof(IMAGE_SECTION_HEADER) * sections_.size();
    uint64_t lowest = 0;
    for (const ReadSection& section : sections_) {
        if (section.header.PointerToRawData == 0)
            continue;
        const uint64_t start = RawStart(section.header);
        lowest = lowest == 0 ? start : std::min(lowest, start);
    }
    headerLength_ = std::min<uint64_t>(lowest == 0 || lowest < tableEnd ? tableEnd : lowest, view.length);

    // Sections by address, the order kept among equal addresses; each range ends
    // where the next section's begins.
    std::vector<const IMAGE_SECTION_HEADER*> byAddress;
    for (const ReadSection& section : sections_)
        byAddress.push_back(&section.header);
    std::stable_sort(byAddress.begin(), byAddress.end(),
                     [](const auto* a, const auto* b) { return a->VirtualAddress < b->VirtualAddress; });
    const uint32_t alignment = sectionAlignment_ < kPageSize ? fileAlignment_ : sectionAlignment_;
    for (size_t i = 0; i < byAddress.size(); ++i) {
        const IMAGE_SECTION_HEADER& header = *byAddress[i];
        uint64_t begin = header.VirtualAddress;
        if (alignment != 0 && begin % alignment != 0)
            begin -= begin % alignment;
        // A section whose raw data the file cannot hold is as large as its
        // VirtualSize; any other as the larger of its two sizes.
        const uint64_t start = RawStart(header);
        uint64_t size = start > view.length || view.length - start < header.SizeOfRawData
                            ? header.VirtualSize
                            : std::max(header.SizeOfRawData, header.VirtualSize);
        if (i + 1 < byAddress.size()) {
            const uint64_t next = byAddress[i + 1]->VirtualAddress;
            if (next > header.VirtualAddress && begin + size > next)
                size = next - begin;
        }
        ranges_.push_back({begin, begin + size, &header});
    }
}

uint64_t PeReading::RawStart(const IMAGE_SECTION_HEADER& header) const {
    if (fileAlignment_ < kSectorSize)
        return header.PointerToRawData;
    return uint64_t(header.PointerToRawData / kSectorSize) * kSectorSize;
}

std::string_view PeReading::Slice(uint64_t begin, uint64_t end) const {
    end = std::min(end, view_.length);
    if (begin >= end)
        return {};
    return {reinterpret_cast<const char*>(view_.base) + begin, size_t(end - begin)};
}

std::string_view PeReading::RawData(const IMAGE_SECTION_HEADER& header) const {
    const uint64_t start = RawStart(header);
    const uint64_t end =
        std::min(start + header.SizeOfRawData, uint64_t(header.PointerToRawData) + header.SizeOfRawData);
    return Slice(start, end);
}

const IMAGE_SECTION_HEADER* PeReading::SectionOfRva(uint32_t rva) const {
    for (const AddressRange& range : ranges_) {
        if (range.begin <= rva && rva < range.end)
            return range.header;
    }
    return nullptr;
}

std::optional<uint64_t> PeReading::OffsetOfRva(uint32_t rva) const {
    for (const AddressRange& range : ranges_) {
        if (range.begin <= rva && rva < range.end)
            return rva - range.begin + RawStart(*range.header);
    }
    if (rva < view_.length)
        return rva;
    return std::nullopt;
}

std::optional<std::string_view> PeReading::BytesAtRva(uint32_t rva, uint64_t length) const {
    for (const AddressRange& range : ranges_) {
        if (range.begin <= rva && rva < range.end) {
            const IMAGE_SECTION_HEADER& header = *range.header;
            const uint64_t offset = rva - range.begin + RawStart(header);
            const uint64_t end = std::min(offset + length, uint64_t(header.PointerToRawData) + header.SizeOfRawData);
            return Slice(offset, end);
        }
    }
    if (rva < headerLength_)
        return Slice(rva, std::min(uint64_t(rva) + length, headerLength_));
    if (rva < view_.length)
        return Slice(rva, uint64_t(rva) + length);
    return std::nullopt;
}

std::string_view PeReading::StringAtRva(uint32_t rva, uint64_t maxLength) const {
    std::string_view bytes;
    if (SectionOfRva(rva) != nullptr)
        bytes = *BytesAtRva(rva, maxLength);
    else
        bytes = Slice(rva, uint64_t(rva) + maxLength);
    return bytes.substr(0, bytes.find('\0'));
}
