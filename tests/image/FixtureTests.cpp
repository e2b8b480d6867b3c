// Real PE32 images made by the MinGW toolchain (tests/data/make-fixtures.sh),
// mapped from disk and read through the accessors. Every expected value below
// was read with i686-w64-mingw32-objdump -x (section VMAs less ImageBase, "File
// off", the data directory, the import and export tables) and with od for
// e_lfanew; none comes from this code.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "HeldImage.h"
#include "qorMap.h"
#include "qorPE.h"

#ifndef VORLIN_TEST_DATA
#error "VORLIN_TEST_DATA must name the folder of the fixture images"
#endif

namespace {

struct SectionFacts {
    const char* name;
    uint32_t virtualAddress;
    uint32_t pointerToRawData;
};

struct DescriptorFacts {
    uint32_t originalFirstThunk, timeDateStamp, forwarderChain, name, firstThunk;
    const char* dllName;
    uint32_t firstLookupEntry;
};

struct FixtureFacts {
    const char* file;
    uint64_t size;
    uint32_t lfanew;
    std::vector<SectionFacts> sections;
    uint32_t importRva, importOffset;
    DescriptorFacts firstImport;
    uint32_t exportRva, exportOffset; // 0 when there are no exports
};

const FixtureFacts kHello = {
    "hello.exe",
    2048,
    0x80,
    {{".text", 0x1000, 0x200}, {".rdata", 0x2000, 0x400}, {".idata", 0x3000, 0x600}},
    0x3000,
    0x600,
    {0x303C, 0, 0, 0x30BC, 0x3058, "KERNEL32.dll", 0x3074},
    0,
    0,
};

const FixtureFacts kSample = {
    "sample.dll",
    3072,
    0x80,
    {{".text", 0x1000, 0x400}, {".edata", 0x2000, 0x600}, {".idata", 0x3000, 0x800}, {".reloc", 0x4000, 0xA00}},
    0x3000,
    0x800,
    // helper.dll's only entry is its ordinal 7, with the ordinal flag set.
    {0x303C, 0, 0, 0x3070, 0x304C, "helper.dll", 0x80000007},
    0x2000,
    0x600,
};

std::string FixturePath(const char* file) {
    return std::string(VORLIN_TEST_DATA) + "/" + file;
}

// Owns a mapped fixture for the length of one test.
struct MappedFixture {
    explicit MappedFixture(const char* file) : view(MapFileView(FixturePath(file))) {}
    ~MappedFixture() { UnmapFileView(view); }
    MappedFixture(const MappedFixture&) = delete;
    MappedFixture& operator=(const MappedFixture&) = delete;
    ImageView* view;
};

uint64_t OffsetIn(const ImageView* view, const void* p) {
    const auto offset = OffsetOf(view, p);
    return offset ? *offset : UINT64_MAX;
}

std::string NameAtRva(const ImageView* view, uint32_t rva) {
    return NameIn(view, RvaToFilePointer(view, rva));
}

uint32_t U32AtRva(const ImageView* view, uint32_t rva) {
    const auto value = ReadU32(view, RvaToFilePointer(view, rva));
    return value ? *value : 0xDEADBEEF;
}

uint16_t U16AtRva(const ImageView* view, uint32_t rva) {
    const auto value = ReadU16(view, RvaToFilePointer(view, rva));
    return value ? *value : 0xBEEF;
}

TEST(Fixtures, HeadersSectionsAndDirectories) {
    for (const FixtureFacts* facts : {&kHello, &kSample}) {
        SCOPED_TRACE(facts->file);
        const MappedFixture fixture(facts->file);
        const ImageView* view = fixture.view;
        ASSERT_NE(view, nullptr) << FixturePath(facts->file);
        EXPECT_EQ(view->length, facts->size);
        EXPECT_TRUE(IsValidPE(view));
        EXPECT_EQ(OffsetIn(view, GetNtHeaders(view)), facts->lfanew);
        EXPECT_EQ(GetNumberOfRvaAndSizes(view), 16u);
        ASSERT_EQ(GetNumberOfSections(view), facts->sections.size());

        const auto* table = GetSectionTable(view);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(OffsetIn(view, table), facts->lfanew + 248);
        for (size_t i = 0; i < facts->sections.size(); ++i) {
            const SectionFacts& section = facts->sections[i];
            SCOPED_TRACE(section.name);
            ASSERT_TRUE(Contains(view, &table[i], sizeof(IMAGE_SECTION_HEADER)));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(table[i].Name), 8).c_str(), std::string(section.name));
            EXPECT_EQ(uint32_t{table[i].VirtualAddress}, section.virtualAddress);
            EXPECT_EQ(uint32_t{table[i].PointerToRawData}, section.pointerToRawData);
            // A section's first byte and one inside it translate to its raw data.
            EXPECT_EQ(OffsetIn(view, RvaToFilePointer(view, section.virtualAddress)), section.pointerToRawData);
            EXPECT_EQ(OffsetIn(view, RvaToFilePointer(view, section.virtualAddress + 0x10)),
                      section.pointerToRawData + 0x10);
        }
        // The headers lie below every section.
        EXPECT_EQ(RvaToFilePointer(view, 0x200), nullptr);

        const auto* import = GetImportDescriptors(view, true);
        ASSERT_NE(import, nullptr);
        EXPECT_EQ(uint32_t{GetDataDirectory(view)[1].VirtualAddress}, facts->importRva);
        EXPECT_EQ(OffsetIn(view, import), facts->importOffset);
        const DescriptorFacts& first = facts->firstImport;
        EXPECT_EQ(uint32_t{import->OriginalFirstThunk}, first.originalFirstThunk);
        EXPECT_EQ(uint32_t{import->TimeDateStamp}, first.timeDateStamp);
        EXPECT_EQ(uint32_t{import->ForwarderChain}, first.forwarderChain);
        EXPECT_EQ(uint32_t{import->Name}, first.name);
        EXPECT_EQ(uint32_t{import->FirstThunk}, first.firstThunk);
        EXPECT_EQ(NameAtRva(view, import->Name), first.dllName);
        EXPECT_EQ(U32AtRva(view, import->OriginalFirstThunk), first.firstLookupEntry);
        // Before binding, the address table holds the same entries.
        EXPECT_EQ(U32AtRva(view, import->FirstThunk), first.firstLookupEntry);

        const auto* exports = GetExportDirectory(view, true);
        if (facts->exportRva == 0) {
            EXPECT_EQ(exports, nullptr);
        } else {
            ASSERT_NE(exports, nullptr);
            EXPECT_EQ(OffsetIn(view, exports), facts->exportOffset);
        }
    }
}

// hello.exe imports by name: each lookup entry is the RVA of a hint and a name.
TEST(Fixtures, HelloImportsByName) {
    const MappedFixture fixture("hello.exe");
    const ImageView* view = fixture.view;
    ASSERT_NE(view, nullptr);
    const auto* import = GetImportDescriptors(view, true);
    ASSERT_NE(import, nullptr);

    struct Dll {
        const char* name;
        std::vector<std::pair<uint16_t, const char*>> functions; // hint, name
    };
    const Dll dlls[] = {
        {"KERNEL32.dll", {{355, "ExitProcess"}, {732, "GetStdHandle"}, {1542, "WriteFile"}}},
        {"msvcrt.dll", {{1047, "puts"}, {1084, "strlen"}}},
    };
    for (size_t d = 0; d < std::size(dlls); ++d) {
        SCOPED_TRACE(dlls[d].name);
        ASSERT_TRUE(Contains(view, &import[d], sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        EXPECT_EQ(NameAtRva(view, import[d].Name), dlls[d].name);
        const uint32_t lookup = import[d].OriginalFirstThunk;
        for (size_t i = 0; i < dlls[d].functions.size(); ++i) {
            const uint32_t entry = U32AtRva(view, lookup + 4 * uint32_t(i));
            ASSERT_EQ(entry & IMAGE_ORDINAL_FLAG32, 0u);
            EXPECT_EQ(U16AtRva(view, entry), dlls[d].functions[i].first);
            EXPECT_EQ(NameAtRva(view, entry + 2), dlls[d].functions[i].second);
        }
        EXPECT_EQ(U32AtRva(view, lookup + 4 * uint32_t(dlls[d].functions.size())), 0u);
    }
    // The descriptor array ends with an all-zero descriptor.
    ASSERT_TRUE(Contains(view, &import[2], sizeof(IMAGE_IMPORT_DESCRIPTOR)));
    EXPECT_EQ(uint32_t{import[2].Name}, 0u);
    EXPECT_EQ(uint32_t{import[2].FirstThunk}, 0u);
}

// sample.dll: the name table is sorted by name, and the name-ordinal table
// parallel to it points into the function table out of ordinal order; ordinal
// 4 has no name at all.
TEST(Fixtures, SampleExportsAndOrdinalImport) {
    const MappedFixture fixture("sample.dll");
    const ImageView* view = fixture.view;
    ASSERT_NE(view, nullptr);
    const auto* exports = GetExportDirectory(view, true);
    ASSERT_NE(exports, nullptr);
    EXPECT_EQ(uint32_t{exports->Characteristics}, 0u);
    EXPECT_EQ(uint32_t{exports->TimeDateStamp}, 0u);
    EXPECT_EQ(uint32_t{exports->MajorVersion}, 0u);
    EXPECT_EQ(uint32_t{exports->MinorVersion}, 0u);
    EXPECT_EQ(uint32_t{exports->Name}, 0x204Au);
    EXPECT_EQ(NameAtRva(view, exports->Name), "sample.dll");
    EXPECT_EQ(uint32_t{exports->Base}, 1u);
    EXPECT_EQ(uint32_t{exports->NumberOfFunctions}, 4u);
    EXPECT_EQ(uint32_t{exports->NumberOfNames}, 3u);
    EXPECT_EQ(uint32_t{exports->AddressOfFunctions}, 0x2028u);
    EXPECT_EQ(uint32_t{exports->AddressOfNames}, 0x2038u);
    EXPECT_EQ(uint32_t{exports->AddressOfNameOrdinals}, 0x2044u);
    // The tables lie in .edata, raw data at 0x600.
    EXPECT_EQ(OffsetIn(view, RvaToFilePointer(view, exports->AddressOfFunctions)), 0x628u);

    const uint32_t functions[] = {0x1000, 0x1009, 0x1012, 0x1035};
    for (uint32_t i = 0; i < std::size(functions); ++i) {
        SCOPED_TRACE("ordinal " + std::to_string(i + 1));
        EXPECT_EQ(U32AtRva(view, exports->AddressOfFunctions + 4 * i), functions[i]);
    }
    const std::pair<const char*, uint16_t> names[] = {{"Alpha", 2}, {"Middle", 1}, {"Zeta", 0}};
    for (uint32_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i].first);
        EXPECT_EQ(NameAtRva(view, U32AtRva(view, exports->AddressOfNames + 4 * i)), names[i].first);
        EXPECT_EQ(U16AtRva(view, exports->AddressOfNameOrdinals + 2 * i), names[i].second);
    }

    // The second descriptor imports GetTickCount from KERNEL32.dll by name.
    const auto* import = GetImportDescriptors(view, true);
    ASSERT_NE(import, nullptr);
    ASSERT_TRUE(Contains(view, &import[1], sizeof(IMAGE_IMPORT_DESCRIPTOR)));
    EXPECT_EQ(NameAtRva(view, import[1].Name), "KERNEL32.dll");
    const uint32_t entry = U32AtRva(view, import[1].OriginalFirstThunk);
    EXPECT_EQ(entry, 0x305Cu);
    EXPECT_EQ(U16AtRva(view, entry), 786);
    EXPECT_EQ(NameAtRva(view, entry + 2), "GetTickCount");
}

} // namespace
