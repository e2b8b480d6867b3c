#include "qorPE.h"

#include <algorithm>
#include <vector>

// The translation's section index: for every section header that lies wholly
// inside the view, its VirtualAddress and PointerToRawData, and, in ascending
// order of VirtualAddress, the highest table index among the sections whose
// VirtualAddress is not above that one. The last section in table order whose
// VirtualAddress is not above an RVA is then one binary search away.
struct SectionIndex {
    std::vector<uint32_t> virtualAddress;   // by table index
    std::vector<uint32_t> pointerToRawData; // by table index
    std::vector<uint32_t> sortedAddress;    // ascending
    std::vector<uint32_t> lastIndexUpTo;    // parallel to sortedAddress
};

ImageView::ImageView(const uint8_t* base, uint64_t length, ImageLayout layout)
    : base(base), length(length), layout(layout) {}
ImageView::~ImageView() = default;

namespace {

// The export entry is the data directory's first, the import entry its second.
constexpr uint32_t kExportEntry = 0;
constexpr uint32_t kImportEntry = 1;

// The size of the optional header's fixed part in the view's layout: the data
// directory follows it.
uint64_t FixedOptionalSize(const ImageView* view) {
    return view->layout == ImageLayout::Pe32Plus ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER);
}

// The offset of the optional header, when the whole fixed part of the view's layout
// lies inside the view.
std::optional<uint64_t> OptionalHeaderOffset(const ImageView* view) {
    const auto* dos = GetDosHeader(view);
    if (dos == nullptr)
        return std::nullopt;
    const uint64_t at = uint64_t(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS, OptionalHeader);
    if (!Fits(*view, at, FixedOptionalSize(view)))
        return std::nullopt;
    return at;
}

// Below this many sections a plain scan costs less than building the index.
constexpr uint32_t kIndexThreshold = 32;

// The number of section headers that lie wholly inside the view: a prefix of the table.
uint32_t UsableSectionCount(const ImageView* view, uint64_t tableOffset) {
    const uint32_t declared = GetNumberOfSections(view);
    if (tableOffset > view->length)
        return 0;
    const uint64_t fitting = (view->length - tableOffset) / sizeof(IMAGE_SECTION_HEADER);
    return uint32_t(std::min<uint64_t>(declared, fitting));
}

const IMAGE_SECTION_HEADER* SectionAt(const ImageView* view, uint64_t tableOffset, uint32_t i) {
    return StructAt<IMAGE_SECTION_HEADER>(view, tableOffset + uint64_t(i) * sizeof(IMAGE_SECTION_HEADER));
}

std::unique_ptr<const SectionIndex> BuildSectionIndex(const ImageView* view, uint64_t tableOffset, uint32_t count) {
    auto index = std::make_unique<SectionIndex>();
    index->virtualAddress.resize(count);
    index->pointerToRawData.resize(count);
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* section = SectionAt(view, tableOffset, i);
        index->virtualAddress[i] = section->VirtualAddress;
        index->pointerToRawData[i] = section->PointerToRawData;
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return index->virtualAddress[a] < index->virtualAddress[b]; });
    index->sortedAddress.resize(count);
    index->lastIndexUpTo.resize(count);
    uint32_t highest = 0;
    for (uint32_t j = 0; j < count; ++j) {
        highest = std::max(highest, order[j]);
        index->sortedAddress[j] = index->virtualAddress[order[j]];
        index->lastIndexUpTo[j] = highest;
    }
    return index;
}

const uint8_t* PointerAt(const ImageView* view, uint32_t offset) {
    return offset < view->length ? view->base + offset : nullptr;
}

// The RVA of the given data-directory entry; 0 when absent. Neither the entry's Size
// nor NumberOfRvaAndSizes is consulted.
uint32_t DirectoryRva(const ImageView* view, uint32_t entryIndex) {
    const auto optional = OptionalHeaderOffset(view);
    if (!optional)
        return 0;
    const uint64_t at = *optional + FixedOptionalSize(view) + uint64_t(entryIndex) * sizeof(IMAGE_DATA_DIRECTORY);
    const auto* entry = StructAt<IMAGE_DATA_DIRECTORY>(view, at);
    return entry ? entry->VirtualAddress : 0;
}

// SectionTableOffset for an optional header of type Optional, the view's layout's.
template <class Optional> std::optional<uint64_t> TableOffsetIn(const ImageView* view) {
    const auto* dos = GetDosHeader(view);
    if (dos == nullptr)
        return std::nullopt;
    // The count is read only to place the table, so the optional header must be there.
    const auto* optional =
        StructAt<Optional>(view, uint64_t(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS, OptionalHeader));
    if (optional == nullptr)
        return std::nullopt;
    // Computed in 32 bits, as the old reader did: a hostile e_lfanew or count wraps around.
    return uint32_t(dos->e_lfanew + uint32_t(offsetof(IMAGE_NT_HEADERS, OptionalHeader) + sizeof(Optional)) +
                    uint32_t(sizeof(IMAGE_DATA_DIRECTORY)) * optional->NumberOfRvaAndSizes);
}

// SectionTableOffset, which every translation asks for first: a function of this
// file's own, so that the translation has it inline.
inline std::optional<uint64_t> TableOffset(const ImageView* view) {
    if (view != nullptr && view->layout == ImageLayout::Pe32Plus)
        return TableOffsetIn<IMAGE_OPTIONAL_HEADER64>(view);
    return TableOffsetIn<IMAGE_OPTIONAL_HEADER>(view);
}

template <class T> const T* LocateDirectory(const ImageView* view, uint32_t entryIndex, bool translate) {
    const uint32_t rva = DirectoryRva(view, entryIndex);
    if (rva == 0)
        return nullptr;
    if (translate)
        return StructAt<T>(view, RvaToFilePointer(view, rva));
    // An image already in loaded layout: the RVA is an offset.
    return StructAt<T>(view, uint64_t(rva));
}

} // namespace

bool IsValidPE(const ImageView* view) {
    const auto* dos = GetDosHeader(view);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE)
        return false;
    const auto signature = ReadU32(view, GetNtHeaders(view));
    return signature && *signature == IMAGE_NT_SIGNATURE;
}

const IMAGE_DOS_HEADER* GetDosHeader(const ImageView* view) {
    return StructAt<IMAGE_DOS_HEADER>(view, uint64_t(0));
}

const uint8_t* GetNtHeaders(const ImageView* view) {
    const auto* dos = GetDosHeader(view);
    if (dos == nullptr || !Fits(*view, dos->e_lfanew, sizeof(uint32_t)))
        return nullptr;
    return view->base + dos->e_lfanew;
}

const IMAGE_FILE_HEADER* GetFileHeader(const ImageView* view) {
    const auto* dos = GetDosHeader(view);
    return dos ? StructAt<IMAGE_FILE_HEADER>(view, uint64_t(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS, FileHeader))
               : nullptr;
}

const IMAGE_OPTIONAL_HEADER* GetOptionalHeader(const ImageView* view) {
    const auto* dos = GetDosHeader(view);
    return dos ? StructAt<IMAGE_OPTIONAL_HEADER>(view,
                                                 uint64_t(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS, OptionalHeader))
               : nullptr;
}

uint16_t GetNumberOfSections(const ImageView* view) {
    const auto* header = GetFileHeader(view);
    return header ? header->NumberOfSections : 0;
}

const IMAGE_OPTIONAL_HEADER64* GetOptionalHeader64(const ImageView* view) {
    const auto* dos = GetDosHeader(view);
    return dos ? StructAt<IMAGE_OPTIONAL_HEADER64>(view,
                                                   uint64_t(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS, OptionalHeader))
               : nullptr;
}

std::optional<uint16_t> GetOptionalHeaderMagic(const ImageView* view) {
    const auto* dos = GetDosHeader(view);
    return dos ? ReadAt<uint16_t>(view, uint64_t(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS, OptionalHeader))
               : std::nullopt;
}

uint32_t GetNumberOfRvaAndSizes(const ImageView* view) {
    if (view != nullptr && view->layout == ImageLayout::Pe32Plus) {
        const auto* optional = GetOptionalHeader64(view);
        return optional ? optional->NumberOfRvaAndSizes : 0;
    }
    const auto* optional = GetOptionalHeader(view);
    return optional ? optional->NumberOfRvaAndSizes : 0;
}

std::optional<uint64_t> SectionTableOffset(const ImageView* view) {
    return TableOffset(view);
}

const IMAGE_SECTION_HEADER* GetSectionTable(const ImageView* view) {
    const auto offset = SectionTableOffset(view);
    return offset ? StructAt<IMAGE_SECTION_HEADER>(view, *offset) : nullptr;
}

const IMAGE_DATA_DIRECTORY* GetDataDirectory(const ImageView* view) {
    const auto optional = OptionalHeaderOffset(view);
    return optional ? StructAt<IMAGE_DATA_DIRECTORY>(view, *optional + FixedOptionalSize(view)) : nullptr;
}

const IMAGE_IMPORT_DESCRIPTOR* GetImportDescriptors(const ImageView* view, bool translate) {
    return LocateDirectory<IMAGE_IMPORT_DESCRIPTOR>(view, kImportEntry, translate);
}

const IMAGE_EXPORT_DIRECTORY* GetExportDirectory(const ImageView* view, bool translate) {
    return LocateDirectory<IMAGE_EXPORT_DIRECTORY>(view, kExportEntry, translate);
}

RvaSpan RvaSpanOf(const ImageView* view, uint32_t rva) {
    constexpr uint64_t kNoEnd = uint64_t(1) << 32;
    RvaSpan span{0, kNoEnd, false, 0};
    const auto tableOffset = view != nullptr ? TableOffset(view) : std::nullopt;
    if (!tableOffset)
        return span;
    const uint32_t count = UsableSectionCount(view, *tableOffset);

    if (count <= kIndexThreshold) {
        // The section is the last in table order whose VirtualAddress is not above
        // the RVA; its size is never consulted.
        for (uint32_t i = 0; i < count; ++i) {
            const auto* section = SectionAt(view, *tableOffset, i);
            const uint32_t address = section->VirtualAddress;
            if (address > rva) {
                span.end = std::min<uint64_t>(span.end, address);
            } else {
                span.first = std::max(span.first, address);
                span.mapped = true;
                span.delta = section->PointerToRawData - address;
            }
        }
        return span;
    }

    if (!view->sectionIndex)
        view->sectionIndex = BuildSectionIndex(view, *tableOffset, count);
    const SectionIndex& index = *view->sectionIndex;
    const auto above = std::upper_bound(index.sortedAddress.begin(), index.sortedAddress.end(), rva);
    if (above != index.sortedAddress.end())
        span.end = *above;
    if (above == index.sortedAddress.begin())
        return span;
    const size_t at = size_t(above - index.sortedAddress.begin()) - 1;
    const uint32_t i = index.lastIndexUpTo[at];
    span.first = index.sortedAddress[at];
    span.mapped = true;
    span.delta = index.pointerToRawData[i] - index.virtualAddress[i];
    return span;
}

const uint8_t* RvaToFilePointer(const ImageView* view, uint32_t rva) {
    if (view == nullptr || rva == 0)
        return nullptr;
    const RvaSpan span = RvaSpanOf(view, rva);
    return span.mapped ? PointerAt(view, rva + span.delta) : nullptr;
}
