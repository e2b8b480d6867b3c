#include "HostileImages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hostile {

namespace {

struct Bytes {
    std::vector<uint8_t> data;

    template <class T> void Put(uint64_t offset, T value) {
        if (data.size() < offset + sizeof(T))
            data.resize(offset + sizeof(T));
        std::memcpy(data.data() + offset, &value, sizeof(T));
    }
    void PutText(uint64_t offset, const std::string& text) {
        if (data.size() < offset + text.size())
            data.resize(offset + text.size());
        std::memcpy(data.data() + offset, text.data(), text.size());
    }
};

// The plain layout: headers for the given section count, and the single ".data"
// section over everything from kDataOffset to the end of a file of fileSize bytes
// (further sections are the caller's).
Bytes Headers(uint32_t fileSize, uint16_t sections = 1) {
    Bytes b;
    b.data.assign(fileSize, 0);
    b.Put<uint16_t>(0, 0x5A4D);
    b.Put<uint32_t>(60, kLfanew);
    b.Put<uint32_t>(kLfanew, 0x00004550);
    b.Put<uint16_t>(kLfanew + 4, 0x014C);
    b.Put<uint16_t>(kLfanew + 6, sections);
    b.Put<uint16_t>(kLfanew + 20, 0xE0);
    b.Put<uint16_t>(kLfanew + 22, 0x0102);
    b.Put<uint16_t>(kOptional, 0x010B);
    b.Put<uint32_t>(kOptional + 28, 0x00400000);
    b.Put<uint32_t>(kOptional + 32, 0x1000);
    b.Put<uint32_t>(kOptional + 36, 0x200);
    b.Put<uint32_t>(kOptional + 92, 16);
    const uint32_t rawSize = fileSize > kDataOffset ? fileSize - kDataOffset : 0;
    b.PutText(kSectionTable, ".data");
    b.Put<uint32_t>(kSectionTable + 8, rawSize);
    b.Put<uint32_t>(kSectionTable + 12, kDataRva);
    b.Put<uint32_t>(kSectionTable + 16, rawSize);
    b.Put<uint32_t>(kSectionTable + 20, kDataOffset);
    b.Put<uint32_t>(kSectionTable + 36, 0xC0000040);
    return b;
}

void SetDirectory(Bytes& b, int entry, uint32_t rva, uint32_t size) {
    b.Put<uint32_t>(kDirectories + 8 * entry, rva);
    b.Put<uint32_t>(kDirectories + 8 * entry + 4, size);
}

// A hint/name entry at offset: the hint, then the name and its terminator.
void PutByName(Bytes& b, uint32_t offset, uint16_t hint, const std::string& name) {
    b.Put<uint16_t>(offset, hint);
    b.PutText(offset + 2, name);
    b.Put<uint8_t>(offset + 2 + uint32_t(name.size()), 0);
}

} // namespace

std::vector<uint8_t> ManySections(uint32_t sections) {
    const uint32_t tableEnd = kSectionTable + 40 * sections;
    const uint32_t dataStart = (tableEnd + 0x1FF) & ~0x1FFu;
    // Enough raw data for the scattered PointerToRawData values; less for a small table.
    const uint32_t dataSize = sections > 1000 ? 0x10000 : 0x1000;
    Bytes b = Headers(dataStart + dataSize, uint16_t(sections));
    uint32_t previous = 0;
    for (uint32_t i = 0; i < sections; ++i) {
        const uint32_t at = kSectionTable + 40 * i;
        char name[16];
        // A third of the names fill all eight bytes and have no terminator.
        std::snprintf(name, sizeof name, i % 3 == 0 ? "S%07u" : ".s%u", i % 10000000);
        std::memset(b.data.data() + at, 0, 8);
        b.PutText(at, std::string(name).substr(0, 8));
        // An odd multiplier runs through all 65,536 slots in a scattered order.
        uint32_t va = 0x1000u * ((i * 40503u) & 0xFFFFu);
        if (i % 8 == 7)
            va = previous;
        if (i == sections / 2)
            va = 0;
        previous = va;
        b.Put<uint32_t>(at + 8, 0x1000);
        b.Put<uint32_t>(at + 12, va);
        b.Put<uint32_t>(at + 16, 0x200);
        b.Put<uint32_t>(at + 20, dataStart + (i * 0x40u) % dataSize);
        b.Put<uint32_t>(at + 36, 0x40000040);
    }
    // Directories into the scattered sections; the data they reach is zeros, so the
    // import walk meets its terminator at once and the export directory is empty.
    SetDirectory(b, 0, 0x1000u * 777 + 0x10, 40);
    SetDirectory(b, 1, 0x1000u * 12345 + 0x20, 20);
    return b.data;
}

std::vector<uint8_t> MaxDirectoryCount() {
    Bytes b = Headers(0x400, 2);
    b.Put<uint32_t>(kOptional + 92, 0xFFFFFFFF);
    // The table now starts at LoaderFlags (optional header + 88); section 0's
    // VirtualAddress is entry 0's Size and its PointerToRawData entry 1's Size.
    b.Put<uint32_t>(kOptional + 88, 0x6F6C6F6F); // section 0's name: "oolo" and four 0xFF
    const uint32_t imports = kDataRva + 0x10;
    SetDirectory(b, 0, 0, kDataRva);
    SetDirectory(b, 1, imports, kDataOffset);
    // Section 1 begins at entry 4; its VirtualAddress (entry 5's Size) lies far
    // above every RVA used, so section 0 translates them.
    SetDirectory(b, 5, 0, 0xF0000000);
    // One descriptor of "a.dll" with two imports by name, at imports.
    const uint32_t d = OffsetOfRva(imports);
    const uint32_t thunks = kDataRva + 0x40;
    b.Put<uint32_t>(d + 0, thunks);
    b.Put<uint32_t>(d + 12, kDataRva + 0x80);
    b.Put<uint32_t>(d + 16, thunks);
    b.Put<uint32_t>(OffsetOfRva(thunks), kDataRva + 0x90);
    b.Put<uint32_t>(OffsetOfRva(thunks) + 4, kDataRva + 0xA0);
    b.PutText(OffsetOfRva(kDataRva + 0x80), "a.dll");
    PutByName(b, OffsetOfRva(kDataRva + 0x90), 1, "First");
    PutByName(b, OffsetOfRva(kDataRva + 0xA0), 2, "Second");
    return b.data;
}

std::vector<uint8_t> FarLfanew() {
    Bytes b = Headers(0x400);
    b.Put<uint32_t>(60, 0xFFFFFFF0u);
    return b.data;
}

std::vector<uint8_t> SharedThunkTable(uint32_t fileSize, uint32_t descriptors) {
    const uint32_t descriptorsAt = kDataOffset;
    const uint32_t nameAt = descriptorsAt + 20 * (descriptors + 1);
    const uint32_t byNameAt = nameAt + 16;
    const uint32_t tableAt = (byNameAt + 8 + 7) & ~7u;
    // An even number of entries, so that every pass over the table alternates alike.
    fileSize = tableAt + ((fileSize > tableAt ? fileSize - tableAt : 8) & ~7u);
    Bytes b = Headers(fileSize);
    SetDirectory(b, 1, RvaOfOffset(descriptorsAt), 20 * (descriptors + 1));
    for (uint32_t i = 0; i < descriptors; ++i) {
        const uint32_t d = descriptorsAt + 20 * i;
        b.Put<uint32_t>(d + 0, RvaOfOffset(tableAt));
        b.Put<uint32_t>(d + 4, i);
        b.Put<uint32_t>(d + 12, RvaOfOffset(nameAt));
        b.Put<uint32_t>(d + 16, RvaOfOffset(tableAt));
    }
    b.PutText(nameAt, "shared.dll");
    PutByName(b, byNameAt, 0x1A2, "f");
    for (uint32_t at = tableAt, i = 0; at + 4 <= fileSize; at += 4, ++i)
        b.Put<uint32_t>(at, i % 2 == 0 ? RvaOfOffset(byNameAt) : 0x80000000u | i);
    return b.data;
}

std::vector<uint8_t> HeaderOverlap(uint32_t fileSize) {
    Bytes b = Headers(fileSize);
    // RVAs are offsets from 0x10 on.
    b.Put<uint32_t>(kSectionTable + 12, 0x10);
    b.Put<uint32_t>(kSectionTable + 20, 0x10);
    b.Put<uint32_t>(kSectionTable + 8, fileSize - 0x10);
    b.Put<uint32_t>(kSectionTable + 16, fileSize - 0x10);
    SetDirectory(b, 0, kLfanew, 40);
    SetDirectory(b, 1, 0x10, 40);
    // The first descriptor is the DOS header from e_sp on: its lookup table is the
    // optional header from SizeOfCode on, its name the NT signature ("PE"), and its
    // address table starts right after the section table and runs to the end of the file.
    b.Put<uint32_t>(0x10, kOptional + 4);
    b.Put<uint32_t>(0x1C, kLfanew);
    b.Put<uint32_t>(0x20, kSectionTable + 40);
    // The export directory's three tables are SizeOfCode, SizeOfInitializedData and
    // SizeOfUninitializedData; its NumberOfNames is Magic with the linker versions.
    b.Put<uint32_t>(kOptional + 4, 0x10);
    b.Put<uint32_t>(kOptional + 8, kLfanew);
    b.Put<uint32_t>(kOptional + 12, 0x14);
    b.Put<uint8_t>(kOptional + 2, 0x0E);
    b.Put<uint8_t>(kOptional + 3, 0x7F);
    // After the section table, words that are neither zero nor an RVA inside the file.
    for (uint32_t at = kSectionTable + 40; at + 4 <= fileSize; at += 4)
        b.Put<uint32_t>(at, 0x7E7E7E7Eu);
    return b.data;
}

std::vector<uint8_t> HugeExportCounts(uint32_t fileSize) {
    Bytes b = Headers(fileSize);
    const uint32_t directory = kDataOffset;
    SetDirectory(b, 0, kDataRva, 40);
    b.Put<uint32_t>(directory + 12, kDataRva + 0x28);
    b.Put<uint32_t>(directory + 16, 0xFFFFFFF0u);
    b.Put<uint32_t>(directory + 20, 0xFFFFFFFFu);
    b.Put<uint32_t>(directory + 24, 0xFFFFFFFFu);
    b.Put<uint32_t>(directory + 28, kHugeTables);
    b.Put<uint32_t>(directory + 32, kHugeTables);
    b.Put<uint32_t>(directory + 36, kHugeTables);
    b.PutText(OffsetOfRva(kDataRva + 0x28), "huge.dll");
    b.PutText(OffsetOfRva(kHugeName), "n");
    for (uint32_t at = OffsetOfRva(kHugeTables); at + 4 <= fileSize; at += 4)
        b.Put<uint32_t>(at, kHugeName);
    return b.data;
}

uint32_t UnterminatedTailOffset(const std::vector<uint8_t>& image, uint32_t tailSize) {
    return uint32_t(image.size()) - tailSize;
}

std::vector<uint8_t> UnterminatedNames(uint32_t tailSize, uint32_t exportNames) {
    const uint32_t directory = kDataOffset;
    const uint32_t descriptors = directory + 40;
    const uint32_t thunks = descriptors + 40;
    const uint32_t names = thunks + 12;
    const uint32_t ordinals = names + 4 * exportNames;
    const uint32_t functions = ordinals + 2 * exportNames;
    // Room before the tail for the hint of the import-by-name entry that names it.
    const uint32_t tail = ((functions + 4 + 15) & ~15u) + 16;
    Bytes b = Headers(tail + tailSize);
    b.PutText(kSectionTable, ".untermd"); // all eight bytes, no terminator
    const uint32_t tailRva = RvaOfOffset(tail);

    SetDirectory(b, 0, RvaOfOffset(directory), 40);
    b.Put<uint32_t>(directory + 12, tailRva);
    b.Put<uint32_t>(directory + 16, 1);
    b.Put<uint32_t>(directory + 20, 1);
    b.Put<uint32_t>(directory + 24, exportNames);
    b.Put<uint32_t>(directory + 28, RvaOfOffset(functions));
    b.Put<uint32_t>(directory + 32, RvaOfOffset(names));
    b.Put<uint32_t>(directory + 36, RvaOfOffset(ordinals));
    b.Put<uint32_t>(functions, 0x1234);
    for (uint32_t i = 0; i < exportNames; ++i) {
        const uint32_t start = i < exportNames / 2 ? 0 : (i * 97u) % tailSize;
        b.Put<uint32_t>(names + 4 * i, tailRva + start);
    }

    // One descriptor; its two thunks both name the tail (their hint lies just before it).
    SetDirectory(b, 1, RvaOfOffset(descriptors), 40);
    b.Put<uint32_t>(descriptors + 0, RvaOfOffset(thunks));
    b.Put<uint32_t>(descriptors + 12, tailRva);
    b.Put<uint32_t>(descriptors + 16, RvaOfOffset(thunks));
    b.Put<uint32_t>(thunks, tailRva - 2);
    b.Put<uint32_t>(thunks + 4, tailRva - 2);
    b.Put<uint16_t>(tail - 2, 0x0102);

    // Name bytes: ASCII letters with GBK pairs among them, and a lead byte last.
    for (uint32_t i = 0; i < tailSize; ++i)
        b.Put<uint8_t>(tail + i, i % 16 == 14 ? 0xB4 : i % 16 == 15 ? 0xFA : uint8_t('A' + i % 26));
    b.Put<uint8_t>(tail + tailSize - 2, 'Z');
    b.Put<uint8_t>(tail + tailSize - 1, 0xC2);
    return b.data;
}

std::vector<uint8_t> SectionTableCut(uint32_t wholeHeaders) {
    const uint32_t end = kSectionTable + 40 * wholeHeaders + 20;
    Bytes b = Headers(end, 0xFFFF);
    // The single section of the plain layout would reach past this short file; the
    // further headers are copies of it at increasing VirtualAddresses.
    for (uint32_t i = 1; i < wholeHeaders; ++i) {
        const uint32_t at = kSectionTable + 40 * i;
        std::memcpy(b.data.data() + at, b.data.data() + kSectionTable, 40);
        b.Put<uint32_t>(at + 12, kDataRva + 0x1000 * i);
    }
    // Half of the cut header: its name and VirtualAddress are there, its PointerToRawData is not.
    const uint32_t cut = kSectionTable + 40 * wholeHeaders;
    b.PutText(cut, ".cut");
    b.Put<uint32_t>(cut + 12, 0x10);
    b.data.resize(end);
    return b.data;
}

std::vector<uint8_t> ResourceFanOut(uint32_t fileSize) {
    Bytes b = Headers(fileSize);
    // The tree starts at offset 0x200 (RVA 0x1000); each directory holds as many id
    // entries as fit a third of the rest.
    const uint32_t count = std::min<uint32_t>((fileSize - kDataOffset - 64) / 3 / 8, 0xFFFF);
    const uint32_t root = 0;
    const uint32_t type = 16 + 8 * count;
    const uint32_t name = type + 16 + 8 * count;
    const uint32_t data = name + 16 + 8 * count;
    SetDirectory(b, 2, kDataRva, data + 16);
    const uint32_t directories[] = {root, type, name};
    for (int level = 0; level < 3; ++level) {
        const uint32_t at = kDataOffset + directories[level];
        b.Put<uint16_t>(at + 14, uint16_t(count));
        for (uint32_t i = 0; i < count; ++i) {
            b.Put<uint32_t>(at + 16 + 8 * i, i + 1);
            b.Put<uint32_t>(at + 20 + 8 * i, level < 2 ? 0x80000000u | directories[level + 1] : data);
        }
    }
    b.Put<uint32_t>(kDataOffset + data, kDataRva);
    b.Put<uint32_t>(kDataOffset + data + 4, 16);
    return b.data;
}

std::vector<uint8_t> EndlessTlsCallbacks(uint32_t fileSize) {
    Bytes b = Headers(fileSize);
    SetDirectory(b, 9, kDataRva, 24);
    const uint32_t array = kDataRva + 0x20;
    b.Put<uint32_t>(kDataOffset + 12, 0x00400000 + array);
    for (uint32_t at = OffsetOfRva(array); at + 4 <= fileSize; at += 4)
        b.Put<uint32_t>(at, 0x00401000);
    return b.data;
}

std::vector<uint8_t> SharedDelayNameTable(uint32_t fileSize, uint32_t descriptors) {
    Bytes b = Headers(fileSize);
    SetDirectory(b, 13, kDataRva, 32 * (descriptors + 1));
    const uint32_t name = kDataRva + 32 * (descriptors + 1);
    const uint32_t byName = name + 16;
    const uint32_t table = byName + 16;
    b.PutText(OffsetOfRva(name), "shared.dll");
    PutByName(b, OffsetOfRva(byName), 0x01A2, "f");
    for (uint32_t d = 0; d < descriptors; ++d) {
        const uint32_t at = kDataOffset + 32 * d;
        b.Put<uint32_t>(at, 1);
        b.Put<uint32_t>(at + 4, name);
        b.Put<uint32_t>(at + 12, table);
        b.Put<uint32_t>(at + 16, table);
    }
    for (uint32_t at = OffsetOfRva(table), i = 0; at + 4 <= fileSize; at += 4, ++i)
        b.Put<uint32_t>(at, i % 2 == 0 ? byName : 0x80000000u | i);
    return b.data;
}

std::vector<Image> PageTables(Scale scale) {
    const bool full = scale == Scale::Full;
    return {
        {"resource-fan-out", ResourceFanOut(full ? 1u << 20 : 0x1000)},
        {"endless-tls-callbacks", EndlessTlsCallbacks(full ? 1u << 20 : 0x800)},
        {"shared-delay-name-table", full ? SharedDelayNameTable(1u << 20, 4096) : SharedDelayNameTable(0x1000, 16)},
    };
}

std::vector<Image> All(Scale scale) {
    const bool full = scale == Scale::Full;
    return {
        {"many-sections", ManySections(full ? 65535 : 100)},
        {"max-directory-count", MaxDirectoryCount()},
        {"far-lfanew", FarLfanew()},
        {"shared-thunk-table", full ? SharedThunkTable(1u << 20, 4096) : SharedThunkTable(0x1000, 16)},
        {"header-overlap", HeaderOverlap(full ? 1u << 20 : 0x800)},
        {"huge-export-counts", HugeExportCounts(full ? 1u << 20 : 0x800)},
        {"unterminated-names", full ? UnterminatedNames(256u << 10, 4096) : UnterminatedNames(0x400, 16)},
        {"section-table-cut", SectionTableCut(full ? 10000 : 3)},
    };
}

} // namespace hostile
