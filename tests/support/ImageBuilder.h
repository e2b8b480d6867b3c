// A small in-code builder of PE32 and PE32+ images for tests, benchmarks and the
// fuzz seed corpus: DOS header, NT headers, a section table, and import and export
// tables laid out in one table section. Malformed cases start from a good image and poke
// one field, using the offsets the result reports.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ImportThunk {
    std::string name; // empty for an import by ordinal
    uint16_t hint = 0;
    uint32_t ordinal = 0; // used when name is empty; bit 31 (PE32+: 63) is set by the builder

    static ImportThunk ByName(std::string name, uint16_t hint = 0) { return {std::move(name), hint, 0}; }
    static ImportThunk ByOrdinal(uint32_t ordinal) { return {{}, 0, ordinal}; }
};

struct ImportDll {
    std::string name;
    std::vector<ImportThunk> thunks;
    bool withLookupTable = true; // false: OriginalFirstThunk is 0
    uint32_t timeDateStamp = 0;
    uint32_t forwarderChain = 0;
};

struct ExportName {
    std::string name;
    uint16_t ordinalIndex;
};

struct Exports {
    std::string dllName = "test.dll";
    uint32_t base = 1;
    std::vector<uint32_t> functions; // the function table, indexed by ordinal index
    std::vector<ExportName> names;   // name table and name-ordinal table, in this order
    uint32_t characteristics = 0;
    uint32_t timeDateStamp = 0;
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 0;
};

struct BuilderSection {
    std::string name; // up to 8 bytes are written
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    std::vector<uint8_t> data; // its raw data, placed after the previous section's
    uint32_t characteristics = 0x40000040;
};

// One tool's entry of a Rich header: its product, its build and how many objects
// it made.
struct RichTool {
    uint16_t productId;
    uint16_t build;
    uint32_t count;
};

struct BuiltImage {
    std::vector<uint8_t> bytes;
    uint32_t ntOffset = 0;           // NT headers (the signature)
    uint32_t optionalOffset = 0;     // optional header
    uint32_t sectionTableOffset = 0; // first section header
    uint32_t tablesRva = 0;          // the table section
    uint32_t tablesFileOffset = 0;
    uint32_t richOffset = 0; // the Rich header's DanS; 0 without one
    uint32_t importRva = 0;  // 0 when there are no imports
    uint32_t exportRva = 0;  // 0 when there are no exports

    // The file offset of an RVA inside the table section.
    uint32_t Offset(uint32_t rva) const { return rva - tablesRva + tablesFileOffset; }

    template <class T> void Poke(uint64_t offset, T value) { std::memcpy(bytes.data() + offset, &value, sizeof(T)); }
    template <class T> T Peek(uint64_t offset) const {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
};

struct ImageBuilder {
    uint32_t lfanew = 0x80;
    uint16_t machine = 0x014C;
    uint16_t characteristics = 0x0102;
    uint16_t magic = 0x010B;
    // The PE32+ layout: a 112-byte fixed optional header (imageBase64, no BaseOfData)
    // and 8-byte thunks. Magic is still magic's; Pe32Plus() sets both.
    bool pe32Plus = false;
    uint64_t imageBase64 = 0x0000000140000000;
    uint32_t timeDateStamp = 0x5F000000;
    uint32_t imageBase = 0x00400000;
    uint32_t numberOfRvaAndSizes = 16; // at most 16 entries are written
    // SizeOfOptionalHeader as stored; the viewer never uses it to place the table.
    uint16_t sizeOfOptionalHeader = 0xE0;
    bool withCodeSection = true;               // ".text" at 0x1000
    bool withTableSection = true;              // ".rdata" at 0x2000, holding the import and export tables
    std::vector<BuilderSection> extraSections; // after those two
    std::vector<ImportDll> imports;
    // A Rich header at 0x80, as a linker writes it after the DOS stub: DanS, the
    // tools and "Rich", XORed with the checksum of the DOS header and the tools.
    // The NT headers then follow it, wherever lfanew says.
    std::vector<RichTool> rich;
    bool withExports = false;
    Exports exports;

    BuiltImage Build() const;

    // A builder of PE32+ images: the layout and its Magic, 0x20B, for x86-64.
    static ImageBuilder Pe32Plus() {
        ImageBuilder b;
        b.pe32Plus = true;
        b.magic = 0x020B;
        b.machine = 0x8664;
        b.sizeOfOptionalHeader = 0xF0;
        return b;
    }
};
