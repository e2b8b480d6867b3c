// The PE image accessors: the only place that knows where things lie inside an
// image. Plain functions without state. A null view gives a null pointer, a zero
// count or false; a structure that does not lie wholly inside the view is absent.
//
// A view is read in its own layout (ImageView::layout), whatever its optional
// header's Magic says: the window reads every image in the PE32 layout, so a PE32+
// image is shown there through PE32 offsets. In either layout the section table is
// placed by NumberOfRvaAndSizes, never by SizeOfOptionalHeader.
#pragma once

#include <cstdint>

#include "ImageView.h"
#include "PeStructures.h"

// True when the view starts with "MZ" and e_lfanew leads to "PE\0\0".
bool IsValidPE(const ImageView* view);

const IMAGE_DOS_HEADER* GetDosHeader(const ImageView* view);
// The NT headers' 4-byte Signature; only those 4 bytes are known to lie inside the view.
const uint8_t* GetNtHeaders(const ImageView* view);
const IMAGE_FILE_HEADER* GetFileHeader(const ImageView* view);
// The 96-byte fixed PE32 part of the optional header, whatever the view's layout.
const IMAGE_OPTIONAL_HEADER* GetOptionalHeader(const ImageView* view);
// The 112-byte fixed PE32+ part of the optional header, whatever the view's layout.
const IMAGE_OPTIONAL_HEADER64* GetOptionalHeader64(const ImageView* view);
// The optional header's 16-bit Magic, or nothing when those two bytes lie outside the view.
std::optional<uint16_t> GetOptionalHeaderMagic(const ImageView* view);
uint16_t GetNumberOfSections(const ImageView* view);
// NumberOfRvaAndSizes in the view's layout (at optional header + 92, or + 108 in PE32+);
// 0 unless the layout's whole fixed part lies inside the view.
uint32_t GetNumberOfRvaAndSizes(const ImageView* view);
// The first section header (40 bytes checked); further headers are checked by their readers.
const IMAGE_SECTION_HEADER* GetSectionTable(const ImageView* view);
// The first data-directory entry (8 bytes checked), after the fixed part of the
// view's layout: at optional header + 96, or + 112 in PE32+.
const IMAGE_DATA_DIRECTORY* GetDataDirectory(const ImageView* view);
// The first import descriptor (20 bytes checked), or null.
const IMAGE_IMPORT_DESCRIPTOR* GetImportDescriptors(const ImageView* view, bool translate);
// The export directory (40 bytes checked), or null.
const IMAGE_EXPORT_DIRECTORY* GetExportDirectory(const ImageView* view, bool translate);
// The position in the view of a 32-bit RVA, or null when no section covers it
// from below or the position falls outside the view.
const uint8_t* RvaToFilePointer(const ImageView* view, uint32_t rva);

// The RVAs around one that RvaToFilePointer translates through the same section
// header, [first, end): those between the nearest VirtualAddress at or below it and
// the nearest above it, for which the same sections lie at or below. Unmapped when
// no section lies at or below them; else each RVA's offset in the file is
// RVA + delta, in 32-bit wrap-around arithmetic, as the translation computes it.
struct RvaSpan {
    uint32_t first = 0;
    uint64_t end = 0;
    bool mapped = false;
    uint32_t delta = 0;
};
RvaSpan RvaSpanOf(const ImageView* view, uint32_t rva);

// RvaToFilePointer for many RVAs of one view, the span of the last one kept: the
// names of one table (the export name table, the hint/name table) lie in one
// section, which is then looked up once for all of them instead of once per name.
class RvaTranslator {
public:
    explicit RvaTranslator(const ImageView* view) : view_(view) {}

    const uint8_t* PointerAt(uint32_t rva) {
        if (view_ == nullptr || rva == 0)
            return nullptr;
        if (rva < span_.first || rva >= span_.end)
            span_ = RvaSpanOf(view_, rva);
        if (!span_.mapped)
            return nullptr;
        const uint32_t offset = rva + span_.delta;
        return offset < view_->length ? view_->base + offset : nullptr;
    }

private:
    const ImageView* view_;
    RvaSpan span_;
};

// The offset of the section table from the start of the file: NT headers + 24 + the
// fixed part (96, or 112 in PE32+) + 8 × NumberOfRvaAndSizes, in 32-bit wrap-around
// arithmetic.
std::optional<uint64_t> SectionTableOffset(const ImageView* view);
