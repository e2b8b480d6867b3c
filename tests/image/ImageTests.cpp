// The PE image accessors against in-code images: validity, where each header and
// table is found, RVA translation, directory lookups, the bounded helpers, and
// every truncation of a good image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HeldImage.h"
#include "ImageBuilder.h"
#include "qorPE.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Poke = std::function<void(BuiltImage&)>;

// A good image with imports (by name and by ordinal) and exports.
ImageBuilder GoodBuilder() {
    ImageBuilder builder;
    builder.imports = {
        {"kernel32.dll", {ImportThunk::ByName("ExitProcess", 0x11), ImportThunk::ByName("GetLastError", 0x22)}},
        {"msvcrt.dll", {ImportThunk::ByOrdinal(7), ImportThunk::ByName("printf", 0x33)}, true, 0x1234, 0x5678},
    };
    builder.withExports = true;
    builder.exports.dllName = "good.dll";
    builder.exports.base = 5;
    builder.exports.functions = {0x1000, 0x1004, 0x1008};
    builder.exports.names = {{"Beta", 2}, {"Alpha", 0}};
    builder.exports.timeDateStamp = 0xABCD0123;
    return builder;
}

// The address that offset bytes into the view stands for, as accessors return it.
const uint8_t* At(const HeldImage& image, uint64_t offset) {
    return image.at(offset);
}

// ---------------------------------------------------------------------------
// Validity

TEST(IsValidPE, SignaturesAndNtOffset) {
    struct Case {
        const char* name;
        Poke poke;
        bool valid;
        bool ntFound; // the 4 signature bytes lie inside the view
    };
    auto signature = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        return [=](BuiltImage& image) {
            const uint8_t bytes[4] = {a, b, c, d};
            std::memcpy(image.bytes.data() + image.ntOffset, bytes, 4);
        };
    };
    // Moves the NT headers to offset from the end of the file (or to an absolute
    // position when fromEnd is false), writing as much of "PE\0\0" as fits there.
    auto lfanew = [](int64_t offset, bool fromEnd) {
        return [=](BuiltImage& image) {
            const uint64_t at = fromEnd ? uint64_t(int64_t(image.bytes.size()) + offset) : uint64_t(offset);
            image.Poke<uint32_t>(60, uint32_t(at));
            const uint8_t pe[4] = {'P', 'E', 0, 0};
            for (uint64_t i = 0; i < 4 && at + i < image.bytes.size(); ++i)
                image.bytes[at + i] = pe[i];
        };
    };
    const Case cases[] = {
        {"a good image", [](BuiltImage&) {}, true, true},
        {"MZ without PE: zeros at e_lfanew", signature(0, 0, 0, 0), false, true},
        {"\"PE\" then 0, 1", signature('P', 'E', 0, 1), false, true},
        {"\"PE\" then 1, 0", signature('P', 'E', 1, 0), false, true},
        {"\"PE\" then two spaces", signature('P', 'E', ' ', ' '), false, true},
        {"lower-case \"pe\"", signature('p', 'e', 0, 0), false, true},
        // Only the validity test looks at signatures; the locators follow e_lfanew.
        {"\"ZM\" instead of \"MZ\"", [](BuiltImage& i) { i.Poke<uint16_t>(0, 0x4D5A); }, false, true},
        {"\"M\" alone", [](BuiltImage& i) { i.Poke<uint16_t>(0, 0x004D); }, false, true},
        {"e_lfanew 0 reads \"MZ\" as the signature", lfanew(0, false), false, true},
        {"signature ends exactly at the view's end", lfanew(-4, true), true, true},
        {"signature cut by one byte", lfanew(-3, true), false, false},
        {"e_lfanew at the view's end", lfanew(0, true), false, false},
        {"e_lfanew one past the end", lfanew(1, true), false, false},
        {"e_lfanew 0x80000000", lfanew(0x80000000, false), false, false},
        {"e_lfanew 0xFFFFFFFC: + 4 wraps to 0 in 32 bits", lfanew(0xFFFFFFFC, false), false, false},
        {"e_lfanew 0xFFFFFFFE", lfanew(0xFFFFFFFE, false), false, false},
        {"e_lfanew 0xFFFFFFFF", lfanew(0xFFFFFFFF, false), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltImage built = GoodBuilder().Build();
        c.poke(built);
        const HeldImage image(built.bytes);
        EXPECT_EQ(IsValidPE(image.view()), c.valid);
        const uint8_t* nt = GetNtHeaders(image.view());
        EXPECT_EQ(nt != nullptr, c.ntFound);
        if (nt != nullptr) {
            EXPECT_EQ(nt, At(image, GetDosHeader(image.view())->e_lfanew));
            ReadWhole(nt, 4);
        }
    }
}

// The smallest PE image is 64 bytes: the DOS header whose e_lfanew (0x38) points
// at "PE\0\0" in its own e_res2. No shorter prefix of it is an image.
TEST(IsValidPE, FilesShorterThanTheDosHeader) {
    Bytes tiny(64, 0);
    PutLE<uint16_t>(tiny, 0, IMAGE_DOS_SIGNATURE);
    PutLE<uint32_t>(tiny, 0x38, IMAGE_NT_SIGNATURE);
    PutLE<uint32_t>(tiny, 60, 0x38);
    for (size_t size = 0; size <= tiny.size(); ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        const HeldImage image(tiny, size);
        const bool whole = size == 64;
        EXPECT_EQ(IsValidPE(image.view()), whole);
        EXPECT_EQ(GetDosHeader(image.view()) != nullptr, whole);
        EXPECT_EQ(GetNtHeaders(image.view()) != nullptr, whole);
        // Everything past the signature is missing even in the whole file.
        EXPECT_EQ(GetFileHeader(image.view()), nullptr);
        EXPECT_EQ(GetOptionalHeader(image.view()), nullptr);
        EXPECT_EQ(GetSectionTable(image.view()), nullptr);
        EXPECT_EQ(GetNumberOfSections(image.view()), 0);
        EXPECT_EQ(RvaToFilePointer(image.view(), 0x38), nullptr);
    }
}

// ---------------------------------------------------------------------------
// Locating the headers

// Each locator returns its structure exactly when all of it lies inside the
// view, and a count is 0 when its header is missing. e_lfanew near UINT32_MAX
// must not wrap into the start of the file.
TEST(Locators, StructureEndsAtTheViewsEnd) {
    struct Case {
        const char* name;
        uint32_t lfanew;
        uint64_t size;
        bool nt, file, optional, directory, table;
    };
    constexpr uint32_t nt = 0x40;
    const Case cases[] = {
        {"signature only", nt, nt + 4, true, false, false, false, false},
        {"file header cut by one byte", nt, nt + 23, true, false, false, false, false},
        {"file header ends at the end", nt, nt + 24, true, true, false, false, false},
        {"optional header cut by one byte", nt, nt + 119, true, true, false, false, false},
        {"optional header ends at the end", nt, nt + 120, true, true, true, false, false},
        {"first directory entry cut by one byte", nt, nt + 127, true, true, true, false, false},
        {"first directory entry ends at the end", nt, nt + 128, true, true, true, true, false},
        {"first section header cut by one byte", nt, nt + 287, true, true, true, true, false},
        {"first section header ends at the end", nt, nt + 288, true, true, true, true, true},
        {"e_lfanew 0xFFFFFFFC: file header would wrap to 0", 0xFFFFFFFC, 0x200, false, false, false, false, false},
        {"e_lfanew 0xFFFFFFE8: optional header would wrap to 0", 0xFFFFFFE8, 0x200, false, false, false, false, false},
        {"e_lfanew 0xFFFFFF88: section table would wrap to 0x80", 0xFFFFFF88, 0x200, false, false, false, false, false},
        {"e_lfanew 0xFFFFFFFF", 0xFFFFFFFF, 0x200, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes(c.size, 0);
        PutLE<uint16_t>(bytes, 0, IMAGE_DOS_SIGNATURE);
        PutLE<uint32_t>(bytes, 60, c.lfanew);
        if (c.nt) {
            PutLE<uint32_t>(bytes, c.lfanew, IMAGE_NT_SIGNATURE);
        } else {
            // What a 32-bit sum would find at the start of the file: a plausible
            // NumberOfSections and NumberOfRvaAndSizes.
            PutLE<uint16_t>(bytes, 2, 3);
            PutLE<uint32_t>(bytes, 92, 16);
        }
        if (c.file)
            PutLE<uint16_t>(bytes, c.lfanew + 6, 3);
        if (c.optional)
            PutLE<uint32_t>(bytes, c.lfanew + 24 + 92, 16);
        bytes.resize(c.size);
        const HeldImage image(bytes);
        const ImageView* view = image.view();

        EXPECT_EQ(IsValidPE(view), c.nt);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetDosHeader(view)), At(image, 0));
        EXPECT_EQ(GetNtHeaders(view), c.nt ? At(image, c.lfanew) : nullptr);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetFileHeader(view)), c.file ? At(image, c.lfanew + 4) : nullptr);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetOptionalHeader(view)),
                  c.optional ? At(image, c.lfanew + 24) : nullptr);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetDataDirectory(view)),
                  c.directory ? At(image, c.lfanew + 120) : nullptr);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetSectionTable(view)),
                  c.table ? At(image, c.lfanew + 248) : nullptr);
        EXPECT_EQ(GetNumberOfSections(view), c.file ? 3 : 0);
        EXPECT_EQ(GetNumberOfRvaAndSizes(view), c.optional ? 16u : 0u);
        EXPECT_EQ(GetImportDescriptors(view, true), nullptr);
        EXPECT_EQ(GetExportDirectory(view, true), nullptr);
    }
}

// The section table follows the 96-byte fixed optional header and exactly
// NumberOfRvaAndSizes directory entries, in 32-bit arithmetic; SizeOfOptionalHeader
// plays no part.
// A good image in the PE32+ layout, with the same tables as GoodBuilder's.
ImageBuilder GoodPe32PlusBuilder() {
    ImageBuilder builder = ImageBuilder::Pe32Plus();
    const ImageBuilder good = GoodBuilder();
    builder.imports = good.imports;
    builder.withExports = true;
    builder.exports = good.exports;
    return builder;
}

TEST(Locators, SectionTableIsPlacedByNumberOfRvaAndSizes) {
    struct Case {
        const char* name;
        ImageLayout layout;
        uint32_t numberOfRvaAndSizes;
        uint16_t sizeOfOptionalHeader;
        uint32_t tableOffset; // from the start of the file; the NT headers are at 0x80
        bool builderAgrees;   // the builder wrote the table where the viewer looks
    };
    constexpr ImageLayout kPe32 = ImageLayout::Pe32;
    constexpr ImageLayout kPe32Plus = ImageLayout::Pe32Plus;
    const Case cases[] = {
        {"16 entries", kPe32, 16, 0xE0, 0x80 + 248, true},
        {"16 entries, SizeOfOptionalHeader claims 10", kPe32, 16, 0xB0, 0x80 + 248, true},
        {"16 entries, SizeOfOptionalHeader 0", kPe32, 16, 0, 0x80 + 248, true},
        {"10 entries, SizeOfOptionalHeader claims 16", kPe32, 10, 0xE0, 0x80 + 200, true},
        {"10 entries, SizeOfOptionalHeader 0xFFFF", kPe32, 10, 0xFFFF, 0x80 + 200, true},
        {"2 entries", kPe32, 2, 0xE0, 0x80 + 136, true},
        {"0xFFFFFFFF entries wrap to NT + 112", kPe32, 0xFFFFFFFF, 0xE0, 0x80 + 112, false},
        {"0x20000000 entries: 8 x n wraps to 0", kPe32, 0x20000000, 0xE0, 0x80 + 120, false},
        {"0x1FFFFFE1 entries wrap to the start of the file", kPe32, 0x1FFFFFE1, 0xE0, 0, false},
        // PE32+: the fixed part is 112 bytes, so everything lies 16 bytes further.
        {"PE32+, 16 entries", kPe32Plus, 16, 0xF0, 0x80 + 264, true},
        {"PE32+, 16 entries, SizeOfOptionalHeader 0", kPe32Plus, 16, 0, 0x80 + 264, true},
        {"PE32+, 10 entries, SizeOfOptionalHeader claims 16", kPe32Plus, 10, 0xF0, 0x80 + 216, true},
        {"PE32+, 2 entries", kPe32Plus, 2, 0xF0, 0x80 + 152, true},
        {"PE32+, 0xFFFFFFFF entries wrap to NT + 128", kPe32Plus, 0xFFFFFFFF, 0xF0, 0x80 + 128, false},
        {"PE32+, 0x1FFFFFDF entries wrap to the start of the file", kPe32Plus, 0x1FFFFFDF, 0xF0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder builder = c.layout == kPe32Plus ? GoodPe32PlusBuilder() : GoodBuilder();
        builder.numberOfRvaAndSizes = c.numberOfRvaAndSizes;
        builder.sizeOfOptionalHeader = c.sizeOfOptionalHeader;
        const BuiltImage built = builder.Build();
        const HeldImage image(built.bytes, c.layout);
        EXPECT_EQ(GetNumberOfRvaAndSizes(image.view()), c.numberOfRvaAndSizes);
        EXPECT_EQ(SectionTableOffset(image.view()), std::optional<uint64_t>(c.tableOffset));
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetSectionTable(image.view())), At(image, c.tableOffset));
        if (c.builderAgrees) {
            // Translation reads the table at the same place.
            EXPECT_EQ(RvaToFilePointer(image.view(), built.importRva), At(image, built.Offset(built.importRva)));
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetImportDescriptors(image.view(), true)),
                      At(image, built.Offset(built.importRva)));
        }
    }
}

// ---------------------------------------------------------------------------
// RVA translation

struct Section {
    uint32_t virtualAddress;
    uint32_t pointerToRawData;
};

constexpr uint32_t kNt = 0x40;
constexpr uint32_t kTable = kNt + 248;

// Headers only: NT headers at 0x40 with 16 directory entries, then the given
// section headers (VirtualSize 0x10 each: the size must never matter), then
// zeros up to size.
Bytes ImageWithSections(const std::vector<Section>& sections, size_t size, int declared = -1) {
    Bytes bytes(std::max<size_t>(size, kTable + 40 * sections.size()), 0);
    PutLE<uint16_t>(bytes, 0, IMAGE_DOS_SIGNATURE);
    PutLE<uint32_t>(bytes, 60, kNt);
    PutLE<uint32_t>(bytes, kNt, IMAGE_NT_SIGNATURE);
    PutLE<uint16_t>(bytes, kNt + 6, uint16_t(declared < 0 ? sections.size() : size_t(declared)));
    PutLE<uint16_t>(bytes, kNt + 24, 0x10B);
    PutLE<uint32_t>(bytes, kNt + 24 + 92, 16);
    for (size_t i = 0; i < sections.size(); ++i) {
        const size_t at = kTable + 40 * i;
        std::memcpy(bytes.data() + at, ".sect", 5);
        PutLE<uint32_t>(bytes, at + 8, 0x10);
        PutLE<uint32_t>(bytes, at + 12, sections[i].virtualAddress);
        PutLE<uint32_t>(bytes, at + 16, 0x10);
        PutLE<uint32_t>(bytes, at + 20, sections[i].pointerToRawData);
    }
    return bytes;
}

TEST(RvaToFilePointer, FollowsTheLastSectionNotAboveTheRva) {
    constexpr int64_t null = -1;
    struct Case {
        const char* name;
        std::vector<Section> sections;
        uint32_t rva;
        int64_t offset; // expected file offset, or null
        size_t size = 0x3000;
        int declared = -1;
    };
    const std::vector<Section> two = {{0x1000, 0x400}, {0x2000, 0x800}};
    const Case cases[] = {
        {"in the headers", two, 0x10, null},
        {"just below the smallest VirtualAddress", two, 0xFFF, null},
        {"at the first section", two, 0x1000, 0x400},
        {"inside the first section", two, 0x1001, 0x401},
        {"past the first section's size, below the second", two, 0x1FFF, 0x13FF},
        {"at the second section", two, 0x2000, 0x800},
        {"past the last section's end", two, 0x2FFF, 0x17FF},
        {"far past the last section: outside the view", two, 0xFFFFFFFF, null},
        {"unsorted: the later entry wins", {{0x2000, 0x800}, {0x1000, 0x400}}, 0x2010, 0x1410},
        {"unsorted: only the earlier entry qualifies",
         {{0x1000, 0x400}, {0x2000, 0x800}, {0x3000, 0x100}},
         0x2010,
         0x810},
        {"equal VirtualAddress: the later entry wins", {{0x1000, 0x400}, {0x1000, 0x800}}, 0x1004, 0x804},
        {"equal VirtualAddress, three times", {{0x1000, 0x400}, {0x1000, 0x800}, {0x1000, 0x200}}, 0x1004, 0x204},
        {"no sections", {}, 0x1000, null},
        {"no sections, RVA 0xFFFFFFFF", {}, 0xFFFFFFFF, null},
        {"RVA 0 with a section at VirtualAddress 0", {{0, 0x200}}, 0, null},
        {"RVA 1 with a section at VirtualAddress 0", {{0, 0x200}}, 1, 0x201},
        {"the view's last byte", {{0x1000, 0x2F00}}, 0x10FF, 0x2FFF},
        {"the view's end", {{0x1000, 0x2F00}}, 0x1100, null},
        {"the offset wraps in 32 bits to the file's start", {{0x1000, 0xFFFFF000}}, 0x2000, 0},
        {"the offset wraps in 32 bits to the file's last byte", {{0x1000, 0xFFFFF000}}, 0x4FFF, 0x2FFF},
        // Two close sections so that both results lie inside the short view.
        {"second header whole", {{0x1000, 0x10}, {0x1040, 0x20}}, 0x1050, 0x30, kTable + 80},
        {"second header cut by the view's end is skipped", {{0x1000, 0x10}, {0x1040, 0x20}}, 0x1050, 0x60, kTable + 79},
        {"NumberOfSections beyond the headers in the file",
         {{0x1000, 0x10}, {0x1040, 0x20}},
         0x1050,
         0x30,
         kTable + 80,
         40},
        {"NumberOfSections hides the later header", {{0x1000, 0x10}, {0x1040, 0x20}}, 0x1050, 0x60, 0x3000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = ImageWithSections(c.sections, c.size, c.declared);
        const HeldImage image(bytes, c.size);
        const uint8_t* p = RvaToFilePointer(image.view(), c.rva);
        EXPECT_EQ(p, c.offset == null ? nullptr : At(image, uint64_t(c.offset)));
        if (p != nullptr)
            ReadWhole(p, 1);
    }
}

// ---------------------------------------------------------------------------
// Directory lookups

TEST(Directories, GoodImageFindsBothTablesAndTheirFields) {
    const BuiltImage built = GoodBuilder().Build();
    const HeldImage image(built.bytes);
    const ImageView* view = image.view();

    const auto* import = GetImportDescriptors(view, true);
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(import), At(image, built.Offset(built.importRva)));
    EXPECT_EQ(NameIn(view, RvaToFilePointer(view, import[0].Name)), "kernel32.dll");
    ASSERT_TRUE(Contains(view, &import[1], sizeof(IMAGE_IMPORT_DESCRIPTOR)));
    EXPECT_EQ(NameIn(view, RvaToFilePointer(view, import[1].Name)), "msvcrt.dll");
    EXPECT_EQ(uint32_t{import[1].TimeDateStamp}, 0x1234u);
    EXPECT_EQ(uint32_t{import[1].ForwarderChain}, 0x5678u);
    const auto firstThunk = ReadU32(view, RvaToFilePointer(view, import[0].OriginalFirstThunk));
    ASSERT_TRUE(firstThunk);
    EXPECT_EQ(NameIn(view, RvaToFilePointer(view, *firstThunk + 2)), "ExitProcess");

    const auto* exports = GetExportDirectory(view, true);
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(exports), At(image, built.Offset(built.exportRva)));
    EXPECT_EQ(NameIn(view, RvaToFilePointer(view, exports->Name)), "good.dll");
    EXPECT_EQ(uint32_t{exports->Base}, 5u);
    EXPECT_EQ(uint32_t{exports->NumberOfFunctions}, 3u);
    EXPECT_EQ(uint32_t{exports->NumberOfNames}, 2u);
    EXPECT_EQ(uint32_t{exports->TimeDateStamp}, 0xABCD0123u);
}

// Pokes of the directory entries: the entry's RVA is followed as it is, its
// Size is never consulted, and the located structure must fit whole.
TEST(Directories, LookupFollowsTheEntryAndChecksTheWholeStructure) {
    constexpr int64_t null = -1;
    constexpr int64_t sameAsBuilt = -2;
    struct Case {
        const char* name;
        Poke poke;
        int64_t importOffset;
        int64_t exportOffset;
    };
    // The RVA inside the table section that lands at the file's end minus back bytes.
    auto fromEnd = [](const BuiltImage& i, uint32_t back) {
        return uint32_t(i.bytes.size() - back - i.tablesFileOffset + i.tablesRva);
    };
    auto importEntry = [](uint32_t rva) {
        return [=](BuiltImage& i) { i.Poke<uint32_t>(i.optionalOffset + 104, rva); };
    };
    auto exportEntry = [](uint32_t rva) {
        return [=](BuiltImage& i) { i.Poke<uint32_t>(i.optionalOffset + 96, rva); };
    };
    auto bothEntries = [&](uint32_t importRva, uint32_t exportRva) {
        return [=](BuiltImage& i) {
            importEntry(importRva)(i);
            exportEntry(exportRva)(i);
        };
    };
    auto sizesZero = [](BuiltImage& i) {
        i.Poke<uint32_t>(i.optionalOffset + 100, 0);
        i.Poke<uint32_t>(i.optionalOffset + 108, 0);
    };
    const BuiltImage reference = GoodBuilder().Build();
    const auto size = int64_t(reference.bytes.size());
    const Case cases[] = {
        {"as built", [](BuiltImage&) {}, sameAsBuilt, sameAsBuilt},
        {"both RVAs 0", bothEntries(0, 0), null, null},
        {"Size fields 0 are ignored", sizesZero, sameAsBuilt, sameAsBuilt},
        {"RVAs in the headers", bothEntries(0x100, 0x180), null, null},
        {"descriptor ends at the view's end", importEntry(fromEnd(reference, 20)), size - 20, sameAsBuilt},
        {"descriptor cut by one byte", importEntry(fromEnd(reference, 19)), null, sameAsBuilt},
        {"export directory ends at the view's end", exportEntry(fromEnd(reference, 40)), sameAsBuilt, size - 40},
        {"export directory cut by one byte", exportEntry(fromEnd(reference, 39)), sameAsBuilt, null},
        {"RVAs translated far outside the view", bothEntries(0x7FFFFFFF, 0xFFFFFFFF), null, null},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltImage built = GoodBuilder().Build();
        c.poke(built);
        const HeldImage image(built.bytes);
        auto expected = [&](int64_t offset, uint32_t builtRva) -> const uint8_t* {
            if (offset == null)
                return nullptr;
            return At(image, offset == sameAsBuilt ? built.Offset(builtRva) : uint64_t(offset));
        };
        const auto* import = reinterpret_cast<const uint8_t*>(GetImportDescriptors(image.view(), true));
        const auto* exports = reinterpret_cast<const uint8_t*>(GetExportDirectory(image.view(), true));
        EXPECT_EQ(import, expected(c.importOffset, built.importRva));
        EXPECT_EQ(exports, expected(c.exportOffset, built.exportRva));
        if (import != nullptr)
            ReadWhole(import, sizeof(IMAGE_IMPORT_DESCRIPTOR));
        if (exports != nullptr)
            ReadWhole(exports, sizeof(IMAGE_EXPORT_DIRECTORY));
    }
}

// Without translation the RVA is an offset into the view (an image already in
// loaded layout); the structure must still fit whole.
TEST(Directories, UntranslatedRvaIsAnOffset) {
    struct Case {
        const char* name;
        uint32_t importRva;
        bool found;
    };
    const BuiltImage reference = GoodBuilder().Build();
    const auto size = uint32_t(reference.bytes.size());
    const Case cases[] = {
        {"inside the headers", 0x100, true},   {"ends at the view's end", size - 20, true},
        {"cut by one byte", size - 19, false}, {"the table section's RVA, past the file", reference.importRva, false},
        {"0 stays absent", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltImage built = GoodBuilder().Build();
        built.Poke<uint32_t>(built.optionalOffset + 104, c.importRva);
        const HeldImage image(built.bytes);
        const auto* import = reinterpret_cast<const uint8_t*>(GetImportDescriptors(image.view(), false));
        EXPECT_EQ(import, c.found ? At(image, c.importRva) : nullptr);
        if (import != nullptr)
            ReadWhole(import, sizeof(IMAGE_IMPORT_DESCRIPTOR));
    }
    // 0x100 lies in the headers, below every section: translated, it is absent.
    BuiltImage built = GoodBuilder().Build();
    built.Poke<uint32_t>(built.optionalOffset + 104, 0x100);
    const HeldImage image(built.bytes);
    EXPECT_EQ(GetImportDescriptors(image.view(), true), nullptr);
}

// With fewer than 2 directory entries the lookups still read optional header + 96
// and + 104 (PE32+: + 112 and + 120), which then lie inside the section table.
TEST(Directories, FewerThanTwoEntriesStillReadTheFixedPositions) {
    for (const ImageLayout layout : {ImageLayout::Pe32, ImageLayout::Pe32Plus})
        for (const uint32_t entries : {0u, 1u}) {
            const bool plus = layout == ImageLayout::Pe32Plus;
            SCOPED_TRACE(std::string(plus ? "PE32+, " : "PE32, ") + "NumberOfRvaAndSizes " + std::to_string(entries));
            ImageBuilder builder = plus ? GoodPe32PlusBuilder() : GoodBuilder();
            builder.numberOfRvaAndSizes = entries;
            BuiltImage built = builder.Build();
            const uint32_t directory = built.optionalOffset + (plus ? 112 : 96);
            // The builder placed the table where the viewer expects it.
            ASSERT_EQ(built.sectionTableOffset, directory + 8 * entries);
            const uint32_t first = built.sectionTableOffset;
            if (entries == 0) {
                // The export entry is the first header's Name, the import entry its VirtualSize.
                built.Poke<uint32_t>(first + 0, built.exportRva);
                built.Poke<uint32_t>(first + 8, built.importRva);
            } else {
                // The export entry is the one real entry; the import entry is the first header's Name.
                EXPECT_EQ(built.Peek<uint32_t>(directory), built.exportRva);
                built.Poke<uint32_t>(first + 0, built.importRva);
            }
            const HeldImage image(built.bytes, layout);
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetImportDescriptors(image.view(), true)),
                      At(image, built.Offset(built.importRva)));
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetExportDirectory(image.view(), true)),
                      At(image, built.Offset(built.exportRva)));
        }

    // As built, with 0 entries the export RVA is ".tex", the first four bytes of
    // the name ".text": 0x7865742E, far past the file.
    ImageBuilder builder = GoodBuilder();
    builder.numberOfRvaAndSizes = 0;
    const BuiltImage built = builder.Build();
    ASSERT_EQ(built.Peek<uint32_t>(built.optionalOffset + 96), 0x7865742Eu);
    const HeldImage image(built.bytes);
    EXPECT_EQ(GetExportDirectory(image.view(), true), nullptr);
}

// A PE32+ image is read through PE32 offsets: the four bytes at optional header
// + 92 are the upper half of SizeOfHeapReserve, + 96 the lower half of
// SizeOfHeapCommit, + 104 LoaderFlags.
TEST(Directories, Pe32PlusIsReadWithPe32Offsets) {
    ImageBuilder builder = GoodBuilder();
    builder.magic = 0x20B;
    builder.machine = 0x8664;
    builder.sizeOfOptionalHeader = 0xF0;
    BuiltImage built = builder.Build();
    const uint32_t opt = built.optionalOffset;
    built.Poke<uint64_t>(opt + 88, 0x0000000000100000); // SizeOfHeapReserve
    built.Poke<uint64_t>(opt + 96, 0x0000000000001000); // SizeOfHeapCommit
    built.Poke<uint32_t>(opt + 104, 0);                 // LoaderFlags
    built.Poke<uint32_t>(opt + 108, 16);                // NumberOfRvaAndSizes in PE32+
    const HeldImage image(built.bytes);
    const ImageView* view = image.view();
    EXPECT_TRUE(IsValidPE(view));
    EXPECT_EQ(uint32_t{GetOptionalHeader(view)->Magic}, 0x20Bu);
    EXPECT_EQ(GetNumberOfRvaAndSizes(view), 0u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetSectionTable(view)), At(image, built.ntOffset + 120));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetDataDirectory(view)), At(image, opt + 96));
    EXPECT_EQ(uint32_t{GetDataDirectory(view)->VirtualAddress}, 0x1000u);
    EXPECT_EQ(GetImportDescriptors(view, true), nullptr); // LoaderFlags 0
    // The "section table" at NT + 120 overlays the directory area. Its second
    // header reads VirtualAddress 0 and PointerToRawData 0 there, so the export
    // RVA 0x1000 becomes offset 0x1000, past the end of this small file.
    const uint32_t second = built.ntOffset + 120 + 40;
    ASSERT_EQ(built.Peek<uint32_t>(second + 12), 0u);
    ASSERT_EQ(built.Peek<uint32_t>(second + 20), 0u);
    ASSERT_LT(built.bytes.size(), 0x1000u);
    EXPECT_EQ(GetExportDirectory(view, true), nullptr);
    // Untranslated, 0x1000 is equally outside.
    EXPECT_EQ(GetExportDirectory(view, false), nullptr);
}

// ---------------------------------------------------------------------------
// A null view and the bounded helpers

// In the PE32+ layout the optional header's fixed part is 112 bytes: NumberOfRvaAndSizes
// lies at + 108, the directory at + 112, and the section table 16 bytes further than
// in PE32. The same bytes read in the PE32 layout find none of it.
TEST(Directories, Pe32PlusLayoutReadsItsOwnOffsets) {
    BuiltImage built = GoodPe32PlusBuilder().Build();
    const uint32_t opt = built.optionalOffset;
    ASSERT_EQ(built.sectionTableOffset, built.ntOffset + 264);
    const HeldImage image(built.bytes, ImageLayout::Pe32Plus);
    const ImageView* view = image.view();
    EXPECT_TRUE(IsValidPE(view));
    EXPECT_EQ(GetOptionalHeaderMagic(view), std::optional<uint16_t>(0x20B));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetOptionalHeader64(view)), At(image, opt));
    EXPECT_EQ(GetOptionalHeader64(view)->ImageBase, 0x0000000140000000u);
    EXPECT_EQ(GetNumberOfRvaAndSizes(view), 16u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetDataDirectory(view)), At(image, opt + 112));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetSectionTable(view)), At(image, built.sectionTableOffset));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetImportDescriptors(view, true)),
              At(image, built.Offset(built.importRva)));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetExportDirectory(view, true)),
              At(image, built.Offset(built.exportRva)));

    // Read in the PE32 layout, NumberOfRvaAndSizes is the high half of SizeOfHeapReserve.
    const HeldImage asPe32(built.bytes);
    EXPECT_EQ(GetNumberOfRvaAndSizes(asPe32.view()), 0u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetDataDirectory(asPe32.view())), At(asPe32, opt + 96));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetSectionTable(asPe32.view())), At(asPe32, built.ntOffset + 120));
}

TEST(NullView, EveryAccessorGivesNothing) {
    const ImageView* none = nullptr;
    EXPECT_FALSE(IsValidPE(none));
    EXPECT_EQ(GetDosHeader(none), nullptr);
    EXPECT_EQ(GetNtHeaders(none), nullptr);
    EXPECT_EQ(GetFileHeader(none), nullptr);
    EXPECT_EQ(GetOptionalHeader(none), nullptr);
    EXPECT_EQ(GetNumberOfSections(none), 0);
    EXPECT_EQ(GetNumberOfRvaAndSizes(none), 0u);
    EXPECT_EQ(GetSectionTable(none), nullptr);
    EXPECT_EQ(GetDataDirectory(none), nullptr);
    EXPECT_EQ(SectionTableOffset(none), std::nullopt);
    for (const bool translate : {true, false}) {
        EXPECT_EQ(GetImportDescriptors(none, translate), nullptr);
        EXPECT_EQ(GetExportDirectory(none, translate), nullptr);
    }
    for (const uint32_t rva : {0u, 1u, 0x1000u, 0xFFFFFFFFu})
        EXPECT_EQ(RvaToFilePointer(none, rva), nullptr);

    const uint8_t byte = 0;
    EXPECT_EQ(OffsetOf(none, &byte), std::nullopt);
    EXPECT_FALSE(Contains(none, &byte, 0));
    EXPECT_EQ(StructAt<uint32_t>(none, uint64_t(0)), nullptr);
    EXPECT_EQ(StructAt<uint32_t>(none, &byte), nullptr);
    EXPECT_EQ(ReadU16(none, &byte), std::nullopt);
    EXPECT_EQ(ReadU32(none, &byte), std::nullopt);
}

TEST(Helpers, FitsIsWrittenAgainstOverflow) {
    struct Case {
        const char* name;
        uint64_t length, offset, size;
        bool fits;
    };
    const Case cases[] = {
        {"ends exactly at the end", 16, 8, 8, true},
        {"one byte past the end", 16, 8, 9, false},
        {"empty range at the end", 16, 16, 0, true},
        {"empty range past the end", 16, 17, 0, false},
        {"the whole view", 16, 0, 16, true},
        {"empty view, empty range", 0, 0, 0, true},
        {"empty view, one byte", 0, 0, 1, false},
        {"offset + size wraps", 16, UINT64_MAX - 2, 4, false},
        {"size + offset wraps", 16, 4, UINT64_MAX - 2, false},
        {"offset just below 2^32 on a 4 GiB view", 0x100000000, 0xFFFFFFFC, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageView view(nullptr, c.length);
        EXPECT_EQ(Fits(view, c.offset, c.size), c.fits);
    }
}

TEST(Helpers, BoundedReadsStopAtTheViewsEnd) {
    const Bytes bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 'a', 'b', 'c'};
    const HeldImage image(bytes);
    const ImageView* view = image.view();
    const uint8_t* end = image.base() + bytes.size();

    EXPECT_EQ(ReadU32(view, image.at(0)), std::optional<uint32_t>(0x44332211));
    EXPECT_EQ(ReadU32(view, end - 4), std::optional<uint32_t>(0x63626166));
    EXPECT_EQ(ReadU32(view, end - 3), std::nullopt);
    EXPECT_EQ(ReadU16(view, end - 2), std::optional<uint16_t>(0x6362));
    EXPECT_EQ(ReadU16(view, end - 1), std::nullopt);
    EXPECT_EQ(ReadU16(view, end), std::nullopt);
    EXPECT_EQ(ReadU32(view, nullptr), std::nullopt);
    // A pointer before the view, compared as an integer address, is outside.
    EXPECT_EQ(OffsetOf(view, reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(image.base()) - 1)),
              std::nullopt);
    EXPECT_EQ(OffsetOf(view, end), std::nullopt);
    EXPECT_EQ(OffsetOf(view, end - 1), std::optional<uint64_t>(bytes.size() - 1));

    EXPECT_TRUE(Contains(view, end - 3, 3));
    EXPECT_FALSE(Contains(view, end - 3, 4));
    EXPECT_EQ(StructAt<uint32_t>(view, uint64_t(bytes.size() - 4)), reinterpret_cast<const uint32_t*>(end - 4));
    EXPECT_EQ(StructAt<uint32_t>(view, uint64_t(bytes.size() - 3)), nullptr);
    EXPECT_EQ(StructAt<uint32_t>(view, end - 3), nullptr);
}

// ---------------------------------------------------------------------------
// Every truncation

// Calls every accessor on a view and reads whole whatever it returns. Returns
// which structures were found, in the order of the checks below.
struct Found {
    bool dos, nt, file, optional, directory, table, import, exports;
};

Found CallEveryAccessor(const ImageView* view, const std::vector<uint32_t>& rvas) {
    Found found{};
    IsValidPE(view);
    if (const auto* p = GetDosHeader(view); (found.dos = p != nullptr))
        ReadWhole(p, sizeof(*p));
    if (const auto* p = GetNtHeaders(view); (found.nt = p != nullptr))
        ReadWhole(p, 4);
    if (const auto* p = GetFileHeader(view); (found.file = p != nullptr))
        ReadWhole(p, sizeof(*p));
    if (view->layout == ImageLayout::Pe32Plus) {
        if (const auto* p = GetOptionalHeader64(view); (found.optional = p != nullptr))
            ReadWhole(p, sizeof(*p));
    } else if (const auto* p = GetOptionalHeader(view); (found.optional = p != nullptr)) {
        ReadWhole(p, sizeof(*p));
    }
    GetOptionalHeaderMagic(view);
    if (const auto* p = GetDataDirectory(view); (found.directory = p != nullptr))
        ReadWhole(p, sizeof(*p));
    if (const auto* p = GetSectionTable(view); (found.table = p != nullptr))
        ReadWhole(p, sizeof(*p));
    GetNumberOfSections(view);
    GetNumberOfRvaAndSizes(view);
    SectionTableOffset(view);
    for (const bool translate : {true, false}) {
        const auto* import = GetImportDescriptors(view, translate);
        const auto* exports = GetExportDirectory(view, translate);
        if (import != nullptr)
            ReadWhole(import, sizeof(*import));
        if (exports != nullptr)
            ReadWhole(exports, sizeof(*exports));
        if (translate) {
            found.import = import != nullptr;
            found.exports = exports != nullptr;
        }
    }
    for (const uint32_t rva : rvas) {
        if (const uint8_t* p = RvaToFilePointer(view, rva))
            ReadWhole(p, 1);
    }
    return found;
}

// Each prefix of a good image, in an exact-size buffer: every accessor stays
// inside it, and each structure is found exactly when the prefix holds all of it.
void CheckEveryTruncation(const ImageBuilder& builder, ImageLayout layout = ImageLayout::Pe32) {
    const BuiltImage built = builder.Build();
    const uint64_t fixedOptional = layout == ImageLayout::Pe32Plus ? 112 : 96;
    std::vector<uint32_t> rvas = {0, 1, 0xFFF, 0x1000, 0x1FFF, 0x2000, 0xFFFFFFFF, built.importRva, built.exportRva};
    for (uint32_t rva = built.tablesRva; rva < built.tablesRva + 0x200; rva += 7)
        rvas.push_back(rva);
    const uint64_t nt = built.ntOffset;
    for (size_t size = 0; size <= built.bytes.size(); ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        const HeldImage image(built.bytes, size, layout);
        const Found found = CallEveryAccessor(image.view(), rvas);
        EXPECT_EQ(found.dos, size >= 64);
        EXPECT_EQ(found.nt, size >= nt + 4);
        EXPECT_EQ(found.file, size >= nt + 24);
        EXPECT_EQ(found.optional, size >= nt + 24 + fixedOptional);
        EXPECT_EQ(found.directory, size >= nt + 24 + fixedOptional + 8);
        EXPECT_EQ(found.table, size >= built.sectionTableOffset + 40);
        // The table section's header is the second one, well before its data.
        EXPECT_EQ(found.import, size >= built.Offset(built.importRva) + 20);
        EXPECT_EQ(found.exports, size >= built.Offset(built.exportRva) + 40);
    }
}

TEST(Truncation, EveryPrefixOfAGoodImage) {
    CheckEveryTruncation(GoodBuilder());
}

TEST(Truncation, EveryPrefixOfAPe32PlusImage) {
    CheckEveryTruncation(GoodPe32PlusBuilder(), ImageLayout::Pe32Plus);
}

// With more than 32 sections the translation goes through its sorted index.
TEST(Truncation, EveryPrefixOfAnImageWithManySections) {
    ImageBuilder builder = GoodBuilder();
    for (uint32_t i = 0; i < 40; ++i)
        builder.extraSections.push_back({".x" + std::to_string(i), 0x10000 + 0x1000 * (i % 13), 0x10, {}});
    CheckEveryTruncation(builder);
}

} // namespace
