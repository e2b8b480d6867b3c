// The reading of an image that corpus tools share, for the values that must equal
// theirs (a section's raw data, the overlay, the import hash): the section table
// after SizeOfOptionalHeader, raw data offsets rounded down to 0x200 when
// FileAlignment is at least 0x200, and an RVA found in the first section by
// address that holds it, as the loader-minded libraries read them. The window's
// pages keep their own reading; this one is the dump's further pages'.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ImageView.h"
#include "PeStructures.h"

struct ReadSection {
    uint64_t headerOffset; // where its header lies in the file
    IMAGE_SECTION_HEADER header;
};

class PeReading {
public:
    // The reading of a view that IsValidPE accepts; a view it refuses reads as
    // an image with no section and no directory.
    explicit PeReading(const ImageView& view);

    const ImageView& View() const { return view_; }
    // The section headers in table order: each wholly inside the file, up to
    // NumberOfSections; the table ends early at a header of zeros.
    const std::vector<ReadSection>& Sections() const { return sections_; }
    // The data directory's entries, NumberOfRvaAndSizes of them but at most 16 and
    // only those inside the file, placed after the optional header's fixed part.
    const std::vector<IMAGE_DATA_DIRECTORY>& Directories() const { return directories_; }
    uint64_t OptionalHeaderOffset() const { return optionalOffset_; }
    uint16_t SizeOfOptionalHeader() const { return sizeOfOptionalHeader_; }

    // PointerToRawData as it is read: rounded down to a multiple of 0x200 when
    // FileAlignment is 0x200 or more.
    uint64_t RawStart(const IMAGE_SECTION_HEADER& header) const;
    // The section's raw data, within the file: from RawStart for SizeOfRawData
    // bytes, but no further than PointerToRawData + SizeOfRawData.
    std::string_view RawData(const IMAGE_SECTION_HEADER& header) const;

    // The file offset of rva: in the section that holds it, or, outside every
    // section, rva itself when it lies inside the file; else nothing.
    std::optional<uint64_t> OffsetOfRva(uint32_t rva) const;
    // Up to length bytes at rva, fewer where the section's raw data or the file
    // ends; nothing when the RVA is in no section and not inside the file.
    std::optional<std::string_view> BytesAtRva(uint32_t rva, uint64_t length) const;
    // The text at rva up to its NUL, at most maxLength bytes: within the section's
    // raw data for an RVA in a section, else within the file; empty outside it.
    std::string_view StringAtRva(uint32_t rva, uint64_t maxLength) const;

private:
    // The section whose addresses hold rva, first by VirtualAddress, or null.
    const IMAGE_SECTION_HEADER* SectionOfRva(uint32_t rva) const;
    std::string_view Slice(uint64_t begin, uint64_t end) const;

    const ImageView& view_;
    uint64_t optionalOffset_ = 0;
    uint16_t sizeOfOptionalHeader_ = 0;
    uint32_t fileAlignment_ = 0;
    uint32_t sectionAlignment_ = 0;
    // Where the headers end for an RVA outside every section: the lowest raw data
    // start, or the section table's end when that lies further.
    uint64_t headerLength_ = 0;
    std::vector<ReadSection> sections_;
    std::vector<IMAGE_DATA_DIRECTORY> directories_;
    // Each section's address range, by VirtualAddress; a range ends where the next
    // section begins.
    struct AddressRange {
        uint64_t begin;
        uint64_t end;
        const IMAGE_SECTION_HEADER* header;
    };
    std::vector<AddressRange> ranges_;
};
