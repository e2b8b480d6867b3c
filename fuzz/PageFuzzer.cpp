// The fuzz target: the input bytes are one file as the viewer would map it. It is
// tested with IsValidPE and, when it passes, every page is built and filled
// headless as the window fills them (and again in the PE32+ layout, as the dump
// tool reads a PE32+ image), every list is sorted by every column, and
// the pages are filled again over the sorted rows; the dump's own pages are built,
// filled, sorted and filled again in both layouts too; the pages are also written in
// the dump's plain and JSON forms. Besides the sanitizers' verdict it checks the
// bounds the fillers promise, that those forms are one line per row and UTF-8,
// and that the translation agrees with the plain rule (the last section in table
// order whose VirtualAddress is not above the RVA) on the RVAs the image names.
//
// The same function is linked into the replayer of the kept inputs, which g++
// builds with the sanitizers of the test build.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Create.h"
#include "DumpPages.h"
#include "Pages.h"
#include "TextForm.h"
#include "qorPE.h"

namespace {

[[noreturn]] void Broken(const char* what, uint64_t have, uint64_t bound) {
    std::fprintf(stderr, "fuzz invariant broken: %s (%llu, bound %llu)\n", what, (unsigned long long)have,
                 (unsigned long long)bound);
    std::abort();
}

void AtMost(const char* what, uint64_t have, uint64_t bound) {
    if (have > bound)
        Broken(what, have, bound);
}

// The translation as the plain rule states it, one scan per call.
const uint8_t* LinearRvaToFilePointer(const ImageView* view, uint32_t rva) {
    if (rva == 0)
        return nullptr;
    const auto table = SectionTableOffset(view);
    if (!table)
        return nullptr;
    for (uint32_t i = GetNumberOfSections(view); i-- > 0;) {
        const auto* section = StructAt<IMAGE_SECTION_HEADER>(view, *table + uint64_t(i) * 40);
        // Headers that do not lie wholly inside the view are skipped.
        if (section == nullptr || section->VirtualAddress > rva)
            continue;
        const uint32_t offset = rva - section->VirtualAddress + section->PointerToRawData;
        return offset < view->length ? view->base + offset : nullptr;
    }
    return nullptr;
}

void CheckTranslation(const ImageView* view, uint32_t rva) {
    if (RvaToFilePointer(view, rva) != LinearRvaToFilePointer(view, rva))
        Broken("RvaToFilePointer differs from the linear rule", rva, 0);
}

// The RVAs worth comparing: each directory entry's, and every section boundary
// with its neighbours, for the first few sections (the rest cost a scan each).
void CheckTranslations(const ImageView* view) {
    if (const IMAGE_DATA_DIRECTORY* directory = GetDataDirectory(view)) {
        const uint64_t at = *OffsetOf(view, directory);
        for (uint64_t entry = 0; entry < 16; ++entry) {
            if (const auto* e = StructAt<IMAGE_DATA_DIRECTORY>(view, at + 8 * entry))
                CheckTranslation(view, e->VirtualAddress);
        }
    }
    const auto table = SectionTableOffset(view);
    if (!table)
        return;
    const uint32_t sections = std::min<uint32_t>(GetNumberOfSections(view), 64);
    for (uint32_t i = 0; i < sections; ++i) {
        const auto* section = StructAt<IMAGE_SECTION_HEADER>(view, *table + uint64_t(i) * 40);
        if (section == nullptr)
            break;
        for (const uint32_t delta : {0u, 1u, 0xFFFFFFFFu, section->VirtualSize})
            CheckTranslation(view, section->VirtualAddress + delta);
    }
    for (const uint32_t rva : {1u, 0x1000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        CheckTranslation(view, rva);
}

// The lists a walk fills: the section list holds one row per section header inside
// the view; every other walked list no more rows than the view has 4-byte words.
void CheckRowBounds(const ImageView* view, const std::vector<std::unique_ptr<TabSheet>>& pages) {
    const uint64_t words = view->length / 4;
    AtMost("section rows", pages[kSectionHeaderPage]->Control(0)->Count(),
           std::min<uint64_t>(GetNumberOfSections(view), view->length / sizeof(IMAGE_SECTION_HEADER)));
    for (int position = 0; position < 4; ++position)
        AtMost("import rows", pages[kImportDescriptorPage]->Control(position)->Count(), words);
    AtMost("export directory rows", pages[kExportDirectoryPage]->Control(0)->Count(), 1);
    AtMost("export name rows", pages[kExportDirectoryPage]->Control(1)->Count(), words);
}

// True when text is well-formed UTF-8: no stray or missing continuation byte, no
// overlong form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
        const unsigned lead = bytes[at];
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xC2 && lead < 0xE0 ? 2
                              : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF5 ? 4
                                                            : 0;
        if (length == 0 || text.size() - at < length)
            return false;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[at + k] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (bytes[at + k] & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        at += length;
    }
    return true;
}

// The longest cell: a name cut at 8,192 bytes, each byte three of UTF-8 at most (a
// two-byte character takes three, U+FFFD for one byte three), and its mark.
constexpr uint64_t kLongestCell = 3 * 8192 + 3;
// The most bytes of text a byte of the file can give, and of JSON: every four bytes
// of a thunk table can give a row in each of three import lists, each naming the
// longest DLL name and the third also the longest function name, every unit of them
// a control character (\xNN, four bytes; six as JSON's \u00NN); the export list adds
// a row for every four bytes of its name table.
constexpr uint64_t kTextPerByte = 50000;
constexpr uint64_t kJsonPerByte = 75000;

// The plain and JSON forms the dump prints: one line per row (and one per page
// caption and column line), every byte well-formed UTF-8, their size linear in the
// file's; no cell longer than the longest name.
void CheckTextForms(const std::vector<std::unique_ptr<TabSheet>>& pages, uint64_t fileSize) {
    for (const auto& page : pages) {
        for (int position = 0; position < page->ControlCount(); ++position) {
            const ReportList* list = page->Control(position);
            for (size_t row = 0; row < list->Count(); ++row) {
                list->VisitCells(
                    row, [](std::string_view cell) { AtMost("a cell's bytes", uint64_t(cell.size()), kLongestCell); });
            }
        }
        std::string text;
        AppendPageText(text, *page);
        AtMost("a page's text", text.size(), kTextPerByte * fileSize + 65536);
        uint64_t lines = 1;
        for (int position = 0; position < page->ControlCount(); ++position)
            lines += 1 + page->Control(position)->Count();
        const auto ends = uint64_t(std::count(text.begin(), text.end(), '\n'));
        if (ends != lines)
            Broken("a row's text is not one line", ends, lines);
        if (!IsUtf8(text))
            Broken("a page's text is not UTF-8", text.size(), 0);
        std::string json;
        AppendPageJson(json, *page);
        AtMost("a page's JSON", json.size(), kJsonPerByte * fileSize + 65536);
        if (!IsUtf8(json))
            Broken("a page's JSON is not UTF-8", json.size(), 0);
    }
}

void FillAll(const ImageView* view, const std::vector<std::unique_ptr<TabSheet>>& pages) {
    for (size_t kind = 0; kind < kPageTable.size(); ++kind)
        PageRowFor(*view, kind).fill(view, *pages[kind]);
}

// Every list by every column, as header clicks would; the shared direction flips each time.
void SortEveryColumn(const std::vector<std::unique_ptr<TabSheet>>& pages) {
    for (const auto& page : pages) {
        for (int position = 0; position < page->ControlCount(); ++position) {
            ReportList* list = page->Control(position);
            for (int column = 0; column < int(list->Columns().size()); ++column)
                list->ColumnClick(column);
        }
    }
}

// Every page of the view in its layout built, filled, sorted and filled again.
void FillEveryPage(const ImageView& view, size_t size) {
    std::vector<std::unique_ptr<TabSheet>> pages;
    for (size_t kind = 0; kind < kPageTable.size(); ++kind) {
        const PageRow& row = PageRowFor(view, kind);
        pages.push_back(std::make_unique<TabSheet>(row.caption));
        if (!row.build(pages.back().get()))
            Broken("a layout failed to build", pages.size() - 1, 0);
    }
    FillAll(&view, pages);
    CheckRowBounds(&view, pages);
    CheckTranslations(&view);
    CheckTextForms(pages, size);

    SortEveryColumn(pages);
    // The fixed rows are found by identity after a sort; the walked lists are rebuilt.
    FillAll(&view, pages);
    CheckRowBounds(&view, pages);
    SortDescending = false;
}

// The dump's own pages: built, filled, sorted by every column and filled again,
// no list longer than a row per four bytes of the file, and their forms one line
// per row and UTF-8 as the seven's are.
void FillDumpPages(const ImageView& view, size_t size) {
    std::vector<std::unique_ptr<TabSheet>> pages;
    for (const DumpPageRow* row : kDumpPages) {
        pages.push_back(std::make_unique<TabSheet>(row->caption, row->name));
        if (!row->build(pages.back().get()))
            Broken("a dump page's layout failed to build", pages.size() - 1, 0);
    }
    for (int round = 0; round < 2; ++round) {
        PageWarnings warnings;
        for (size_t page = 0; page < pages.size(); ++page)
            kDumpPages[page]->fill(&view, *pages[page], warnings);
        for (const auto& page : pages) {
            for (int position = 0; position < page->ControlCount(); ++position)
                AtMost("a dump page's list rows", page->Control(position)->Count(), view.length / 4);
        }
        CheckTextForms(pages, size);
        SortEveryColumn(pages);
    }
    SortDescending = false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // libFuzzer hands over a block of exactly size bytes, so a read past the end is
    // caught; the replayer does the same.
    if (const ImageView view(data, size); !IsValidPE(&view))
        return 0;
    // Read as the window reads every image, and in the PE32+ layout, as the dump tool
    // reads an image whose Magic is 0x20B.
    for (const ImageLayout layout : {ImageLayout::Pe32, ImageLayout::Pe32Plus}) {
        FillEveryPage(ImageView(data, size, layout), size);
        FillDumpPages(ImageView(data, size, layout), size);
    }
    return 0;
}
