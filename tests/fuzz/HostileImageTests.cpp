// The hostile images on every page: each walk stays within its bound (no list
// holds more rows than the view has 4-byte words, the section list no more than
// the headers that lie inside the view), the values shown are those in the file,
// and the 65,535-section image translates exactly as the linear rule does.
#include <QtTest>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "Create.h"
#include "DelayImportPage.h"
#include "DumpPages.h"
#include "Formats.h"
#include "HostileImages.h"
#include "PageSupport.h"
#include "ResourcePage.h"
#include "Text.h"
#include "TlsPage.h"
#include "VersionPage.h"
#include "qorPE.h"

namespace {

template <class T> T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The translation as the rule states it: the last section in table order whose
// VirtualAddress is not above the RVA, headers outside the view skipped.
const uint8_t* LinearRule(const ImageView* view, uint32_t rva) {
    if (rva == 0)
        return nullptr;
    const uint64_t table = *SectionTableOffset(view);
    for (uint32_t i = GetNumberOfSections(view); i-- > 0;) {
        const auto* s = StructAt<IMAGE_SECTION_HEADER>(view, table + 40ull * i);
        if (s != nullptr && s->VirtualAddress <= rva) {
            const uint32_t offset = rva - s->VirtualAddress + s->PointerToRawData;
            return offset < view->length ? view->base + offset : nullptr;
        }
    }
    return nullptr;
}

// The bytes the cells of a list hold: a text the list keeps, which rows share, counted
// once however many rows show it. A short cell (a name of up to 32 bytes decodes to
// at most 96) is counted each time.
size_t HeldBytes(const ReportList* list) {
    std::set<const char*> kept;
    size_t bytes = 0;
    for (size_t row = 0; row < list->Count(); ++row) {
        list->VisitCells(row, [&](std::string_view text) {
            if (text.size() <= 96 || kept.insert(text.data()).second)
                bytes += text.size();
        });
    }
    return bytes;
}

// The front of a name of code page 936 at most limit bytes long that splits no
// two-byte character: a lead byte 81 to FE and the trail byte after it (40 to FE but
// 7F) stay together.
uint32_t UncutLength(const uint8_t* name, uint32_t limit) {
    uint32_t at = 0;
    while (at < limit) {
        const bool pair = name[at] >= 0x81 && name[at] <= 0xFE && name[at + 1] >= 0x40 && name[at + 1] <= 0xFE &&
                          name[at + 1] != 0x7F;
        if (pair && at + 1 == limit)
            return at;
        at += pair ? 2 : 1;
    }
    return limit;
}

} // namespace

class HostileImageTests : public QObject {
    Q_OBJECT

private slots:
    void init() { SortDescending = false; }

    // Every hostile image, small and at the benchmark's size: no walked list exceeds its bound.
    void everyWalkStaysWithinItsBound_data() {
        QTest::addColumn<QByteArray>("bytes");
        for (const hostile::Scale scale : {hostile::Scale::Small, hostile::Scale::Full}) {
            for (const hostile::Image& image : hostile::All(scale)) {
                const QByteArray name =
                    QByteArray::fromStdString(image.name) + (scale == hostile::Scale::Small ? " (small)" : " (full)");
                QTest::newRow(name.constData())
                    << QByteArray(reinterpret_cast<const char*>(image.bytes.data()), qsizetype(image.bytes.size()));
            }
        }
    }
    void everyWalkStaysWithinItsBound() {
        QFETCH(QByteArray, bytes);
        const HeldImage image(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        const Pages pages = FillEveryPage(image);
        const uint64_t words = image.view()->length / 4;
        QVERIFY(pages[kSectionHeaderPage]->Control(0)->Count() <=
                std::min<uint64_t>(GetNumberOfSections(image.view()), image.view()->length / 40));
        for (int position = 0; position < 4; ++position)
            QVERIFY(pages[kImportDescriptorPage]->Control(position)->Count() <= words);
        QVERIFY(pages[kExportDirectoryPage]->Control(0)->Count() <= 1);
        QVERIFY(pages[kExportDirectoryPage]->Control(1)->Count() <= words);
        // The long names of one page are decoded from no more bytes than the file holds,
        // at most three bytes of UTF-8 a byte, plus a cut name at most per row; besides
        // them a row holds copied cells of at most 96 bytes each.
        for (const PageKind kind : {kImportDescriptorPage, kExportDirectoryPage}) {
            for (int position = 0; position < pages[kind]->ControlCount(); ++position) {
                const ReportList* list = pages[kind]->Control(position);
                QVERIFY(HeldBytes(list) <= 3 * image.view()->length + 400 * list->Count());
            }
        }
    }

    // The dump's own pages over every hostile image, in both layouts: every list
    // within the view's 4-byte words whatever they warn of, and the text the lists
    // hold within the bound the names have.
    void dumpPagesStayWithinTheirBounds_data() {
        everyWalkStaysWithinItsBound_data();
        for (const hostile::Scale scale : {hostile::Scale::Small, hostile::Scale::Full}) {
            for (const hostile::Image& image : hostile::PageTables(scale)) {
                const QByteArray name =
                    QByteArray::fromStdString(image.name) + (scale == hostile::Scale::Small ? " (small)" : " (full)");
                QTest::newRow(name.constData())
                    << QByteArray(reinterpret_cast<const char*>(image.bytes.data()), qsizetype(image.bytes.size()));
            }
        }
    }
    void dumpPagesStayWithinTheirBounds() {
        QFETCH(QByteArray, bytes);
        for (const ImageLayout layout : {ImageLayout::Pe32, ImageLayout::Pe32Plus}) {
            const HeldImage image(std::vector<uint8_t>(bytes.begin(), bytes.end()), layout);
            const uint64_t words = image.view()->length / 4;
            for (const DumpPageRow* row : kDumpPages) {
                TabSheet page(row->caption, row->name);
                QVERIFY(row->build(&page));
                PageWarnings warnings;
                row->fill(image.view(), page, warnings);
                for (int position = 0; position < page.ControlCount(); ++position) {
                    const ReportList* list = page.Control(position);
                    QVERIFY2(list->Count() <= words, row->name);
                    QVERIFY2(HeldBytes(list) <= 3 * image.view()->length + 400 * list->Count(), row->name);
                }
            }
        }
    }

    // Each table made for the dump's pages fills its list to the bound and no further,
    // with the values in the file, and says what it cut.
    void dumpPageTablesFillToTheBound() {
        const auto fill = [](const DumpPageRow& row, const HeldImage& image, PageWarnings& warnings) {
            auto page = std::make_unique<TabSheet>(row.caption, row.name);
            if (!row.build(page.get()))
                qFatal("%s was not built", row.name);
            row.fill(image.view(), *page, warnings);
            return page;
        };
        {
            const HeldImage image(hostile::ResourceFanOut(1u << 20));
            PageWarnings warnings;
            const auto page = fill(kResourcePage, image, warnings);
            // The walk examines at most a word's worth of entries: those of the first
            // type and name directories and the data entries below them.
            const ReportList* entries = page->Control(0);
            QVERIFY(entries->Count() < image.view()->length / 4);
            QVERIFY(entries->Count() > image.view()->length / 4 - 2ull * 43690);
            QCOMPARE(RowTexts(entries, 0), (QStringList{"0x00000001", "RT_CURSOR", "0x00000001", "", "0x00000001",
                                                        "0x00001000", "0x00000010", "0x00000000", "0x00000200"}));
            QCOMPARE(warnings.size(), size_t(1));
        }
        {
            const HeldImage image(hostile::EndlessTlsCallbacks(1u << 20));
            PageWarnings warnings;
            const auto page = fill(kTlsPage, image, warnings);
            QCOMPARE(page->Control(1)->Count(), size_t(((1u << 20) - 0x220) / 4));
            QCOMPARE(RowTexts(page->Control(1), 0), (QStringList{"0x00401000", "0x00001000"}));
            QCOMPARE(warnings.size(), size_t(1));
        }
        {
            const HeldImage image(hostile::SharedDelayNameTable(1u << 20, 4096));
            PageWarnings warnings;
            const auto page = fill(kDelayImportPage, image, warnings);
            QCOMPARE(page->Control(0)->Count(), size_t(4096));
            QCOMPARE(page->Control(1)->Count(), size_t(image.view()->length / 4));
            QCOMPARE(RowTexts(page->Control(1), 0), (QStringList{"f", "0x01A2", "", "shared.dll", "0x00021030"}));
            // The first descriptor's walk reaches the file's end; the others find the list full.
            QCOMPARE(warnings.size(), size_t(1));
            QVERIFY(warnings[0].find("runs off the end of the file") != std::string::npos);
        }
    }

    void manySectionsTranslateAsTheLinearRule() {
        const std::vector<uint8_t> bytes = hostile::ManySections();
        const HeldImage image(bytes);
        QVERIFY(IsValidPE(image.view()));
        QCOMPARE(GetNumberOfSections(image.view()), uint16_t(65535));
        // Every section's own address, its neighbours and a point inside it, for a
        // spread of sections, and the first and last addresses there are.
        std::vector<uint32_t> rvas = {0, 1, 0xFFFFFFFF, 0x1000, 0x0FFF};
        for (uint32_t i = 0; i < 65535; i += 61) {
            const uint32_t va = At<uint32_t>(bytes, hostile::kSectionTable + 40 * i + 12);
            rvas.insert(rvas.end(), {va, va - 1, va + 1, va + 0x7FF});
        }
        for (const uint32_t rva : rvas) {
            if (RvaToFilePointer(image.view(), rva) != LinearRule(image.view(), rva))
                QFAIL(qPrintable(QStringLiteral("RVA %1 translates otherwise than the linear rule").arg(rva, 0, 16)));
        }
        // With a section at VirtualAddress 0 every RVA but 0 has a section below it.
        QVERIFY(RvaToFilePointer(image.view(), 1) != nullptr);

        auto page = BuildPage(kSectionHeaderPage);
        Fill(kSectionHeaderPage, image, *page);
        const ReportList* list = page->Control(0);
        QCOMPARE(list->Count(), size_t(65535));
        for (uint32_t i : {0u, 1u, 7u, 32767u, 65534u}) {
            const size_t at = hostile::kSectionTable + 40 * i;
            const char* name = reinterpret_cast<const char*>(bytes.data() + at);
            QCOMPARE(std::string(list->View(i, 0)), std::string(name, strnlen(name, 8)));
            QCOMPARE(std::string(list->View(i, 2)), Hex8(At<uint32_t>(bytes, at + 12)));
        }
        QCOMPARE(std::string(list->View(0, 0)), QStringLiteral("S0000000")); // eight bytes, no terminator
    }

    void maxDirectoryCountPlacesTheTableOverTheDirectories() {
        const HeldImage image(hostile::MaxDirectoryCount());
        QVERIFY(IsValidPE(image.view()));
        const Pages pages = FillEveryPage(image);
        const ReportList* sections = pages[kSectionHeaderPage]->Control(0);
        QCOMPARE(sections->Count(), size_t(2));
        // Section 0 is LoaderFlags, NumberOfRvaAndSizes and directory entries 0 to 3.
        QCOMPARE(std::string(sections->View(0, 0)), QStringLiteral("oolo") + QString(4, QChar(0xFFFD)));
        QCOMPARE(RowTexts(sections, 0).mid(1, 4),
                 (QStringList{"0x00000000", "0x00001000", "0x00001010", "0x00000200"}));
        QCOMPARE(std::string(pages[kOptionalHeaderPage]->Control(0)->View(29, 1)), QStringLiteral("0xFFFFFFFF"));
        QCOMPARE(pages[kDataDirectoryPage]->Control(0)->Count(), size_t(16));
        // Through that section the import table is found and shown whole.
        QCOMPARE(ColumnTexts(pages[kImportDescriptorPage]->Control(0), 0), QStringList{"a.dll"});
        QCOMPARE(Rows(pages[kImportDescriptorPage]->Control(3)),
                 (std::vector<QStringList>{{"First", "0x0001", "a.dll"}, {"Second", "0x0002", "a.dll"}}));
        QCOMPARE(pages[kExportDirectoryPage]->Control(0)->Count(), size_t(0));
    }

    void farLfanewShowsOnlyTheDosHeader() {
        const HeldImage image(hostile::FarLfanew());
        QVERIFY(!IsValidPE(image.view()));
        const Pages pages = FillEveryPage(image);
        QCOMPARE(ValueOf(pages[kDosHeaderPage]->Control(0), "_lfanew"), QStringLiteral("0xFFFFFFF0"));
        const ReportList* fileHeader = pages[kFileHeaderPage]->Control(0);
        for (size_t row = 0; row < fileHeader->Count(); ++row)
            QCOMPARE(std::string(fileHeader->View(row, 1)), QString());
        QCOMPARE(pages[kSectionHeaderPage]->Control(0)->Count(), size_t(0));
        QCOMPARE(pages[kImportDescriptorPage]->Control(0)->Count(), size_t(0));
        QCOMPARE(pages[kExportDirectoryPage]->Control(0)->Count(), size_t(0));
    }

    // The descriptors share a table that runs to the end of the file: each list
    // fills to its bound and no further, with the entries in table order.
    void sharedThunkTableFillsToTheBound() {
        const std::vector<uint8_t> bytes = hostile::SharedThunkTable(64 << 10, 512);
        const HeldImage image(bytes);
        const Pages pages = FillEveryPage(image);
        const size_t words = bytes.size() / 4;
        const TabSheet& imports = *pages[kImportDescriptorPage];
        QCOMPARE(imports.Control(0)->Count(), size_t(512));
        QCOMPARE(std::string(imports.Control(0)->View(511, 2)), QStringLiteral("0x000001FF")); // TimeDateStamp
        QCOMPARE(imports.Control(1)->Count(), words);
        QCOMPARE(imports.Control(2)->Count(), words);
        // The table has an even number of entries, half of them by name; the by-name
        // walk counts the entries it examines.
        QCOMPARE(imports.Control(3)->Count(), words / 2);
        QCOMPARE(RowTexts(imports.Control(3), imports.Control(3)->Count() - 1),
                 (QStringList{"f", "0x01A2", "shared.dll"}));
        QCOMPARE(std::string(imports.Control(2)->View(1, 0)), QStringLiteral("0x80000001"));
    }

    // Tables over the headers are read as the bytes there are.
    void tablesOverTheHeaders() {
        const std::vector<uint8_t> bytes = hostile::HeaderOverlap(0x2000);
        const HeldImage image(bytes);
        const Pages pages = FillEveryPage(image);
        const TabSheet& exports = *pages[kExportDirectoryPage];
        // The export directory is the NT headers: Characteristics is the signature.
        const QStringList directory = RowTexts(exports.Control(0), 0);
        QCOMPARE(directory[0], QStringLiteral("0x00004550"));
        QCOMPARE(directory[7],
                 FromUtf8(Hex8(At<uint32_t>(bytes, hostile::kLfanew + 24)))); // NumberOfNames: Magic, linker
        QCOMPARE(directory[7], QStringLiteral("0x7F0E010B"));
        // The name table starts at the NT headers and runs to the end of the file.
        const ReportList* names = exports.Control(1);
        QCOMPARE(names->Count(), (bytes.size() - hostile::kLfanew) / 4);
        // Row 0: ordinal e_ip (0) + Base (NumberOfSymbols, 0); its name is the RVA 0x4550, past this file.
        QCOMPARE(RowTexts(names, 0), (QStringList{"0x00000000", "", FromUtf8(Hex8(At<uint32_t>(bytes, 0x10)))}));

        const TabSheet& imports = *pages[kImportDescriptorPage];
        QCOMPARE(ColumnTexts(imports.Control(0), 0), QStringList{"PE"});
        QCOMPARE(ColumnTexts(imports.Control(1), 0), (QStringList{"0x00000010", "0x00000040", "0x00000014"}));
        QCOMPARE(imports.Control(2)->Count(), (bytes.size() - hostile::kSectionTable - 40) / 4);
        // The lookup table's entries are RVAs into the DOS header and the NT headers:
        // each hint is the word there, each name the empty text at the zero after it.
        QCOMPARE(Rows(imports.Control(3)), (std::vector<QStringList>{
                                               {"", QString::asprintf("0x%.4X", hostile::kOptional + 4), "PE"},
                                               {"", "0x4550", "PE"},
                                               {"", "0x0000", "PE"},
                                           }));
    }

    void hugeExportCountsStopAtTheFilesEnd() {
        const std::vector<uint8_t> bytes = hostile::HugeExportCounts(0x8000);
        const HeldImage image(bytes);
        const Pages pages = FillEveryPage(image);
        const QStringList directory = RowTexts(pages[kExportDirectoryPage]->Control(0), 0);
        QCOMPARE(directory[4], QStringLiteral("huge.dll"));
        QCOMPARE(directory[6], QStringLiteral("0xFFFFFFFF"));
        QCOMPARE(directory[7], QStringLiteral("0xFFFFFFFF"));
        const ReportList* names = pages[kExportDirectoryPage]->Control(1);
        QCOMPARE(names->Count(), size_t(bytes.size() - hostile::OffsetOfRva(hostile::kHugeTables)) / 4);
        // Ordinal entries are kHugeName's halves, each plus Base 0xFFFFFFF0 in 32 bits;
        // function 0x1034 still lies inside this file, function 0 is the table's first word.
        QCOMPARE(RowTexts(names, 0), (QStringList{"0x00001024", "n", "0x00001034"}));
        QCOMPARE(RowTexts(names, 1), (QStringList{"0xFFFFFFF0", "n", "0x00001034"}));
        QCOMPARE(RowTexts(names, names->Count() - 1).mid(0, 2), (QStringList{"0xFFFFFFF0", "n"}));

        // In a smaller file function 0x1034 lies past the end: the cell stays empty.
        const HeldImage smaller(hostile::HugeExportCounts(0x800));
        auto page = BuildPage(kExportDirectoryPage);
        Fill(kExportDirectoryPage, smaller, *page);
        QCOMPARE(RowTexts(page->Control(1), 0), (QStringList{"0x00001024", "n", ""}));
    }

    // Names without a terminator end at the file's end; one longer than the longest
    // name shown whole is cut there and marked; a name decoded once is shown in every
    // row that names its place. The long names of one fill decode no more bytes than
    // the file holds: past that, each further new name is cut short and marked.
    void unterminatedNamesEndAtTheFilesEnd() {
        const uint32_t tailSize = 0x4000; // longer than the longest name shown whole
        const uint32_t exportNames = 512;
        const std::vector<uint8_t> bytes = hostile::UnterminatedNames(tailSize, exportNames);
        const uint32_t tail = hostile::UnterminatedTailOffset(bytes, tailSize);
        const auto text = [&](uint32_t from, uint32_t length) {
            return FromUtf8(DecodeAnsi({reinterpret_cast<const char*>(bytes.data() + from), length}));
        };
        // A cut never splits a two-byte character: it may take a byte less.
        const auto cut = [&](uint32_t from, uint32_t limit) { return text(from, UncutLength(&bytes[from], limit)); };
        const QString mark = QString::fromUtf16(u"\u2026");
        const uint32_t longest = 8192;
        const QString cutTail = cut(tail, longest) + mark;
        QVERIFY(text(tail, tailSize).endsWith(QStringLiteral("Z\uFFFD"))); // the lone lead byte at the very end
        const HeldImage image(bytes);
        const Pages pages = FillEveryPage(image);

        QCOMPARE(std::string(pages[kSectionHeaderPage]->Control(0)->View(0, 0)), QStringLiteral(".untermd"));
        // The DLL name and both function names start at the tail: one name, in every row.
        const TabSheet& imports = *pages[kImportDescriptorPage];
        QCOMPARE(std::string(imports.Control(0)->View(0, 0)), cutTail);
        const QString thunk = FromUtf8(Hex8(hostile::RvaOfOffset(tail) - 2));
        QCOMPARE(Rows(imports.Control(1)), (std::vector<QStringList>{{thunk, cutTail}, {thunk, cutTail}}));
        QCOMPARE(Rows(imports.Control(3)),
                 (std::vector<QStringList>{{cutTail, "0x0102", cutTail}, {cutTail, "0x0102", cutTail}}));

        const ReportList* names = pages[kExportDirectoryPage]->Control(1);
        QCOMPARE(std::string(pages[kExportDirectoryPage]->Control(0)->View(0, 4)), cutTail);
        QCOMPARE(names->Count(), size_t(exportNames));
        for (uint32_t i = 0; i < exportNames / 2; ++i)
            QCOMPARE(std::string(names->View(i, 1)), cutTail);
        // The other half start at distinct places in the tail. The tail took longest + 1
        // bytes of the budget (the file's length); the first of them runs to the file's
        // end within what is left and is whole.
        const auto startOf = [&](uint32_t i) { return (i * 97u) % tailSize; };
        uint64_t left = bytes.size() - (longest + 1);
        bool spent = false;
        for (uint32_t i = exportNames / 2; i < exportNames; ++i) {
            const uint32_t start = startOf(i);
            const uint32_t toEnd = tailSize - start;
            QString expected;
            if (toEnd <= 32 || (!spent && toEnd <= std::min<uint64_t>(left, longest))) {
                expected = text(tail + start, toEnd); // ends at the file's end
                left -= toEnd <= 32 ? 0 : toEnd;
            } else if (!spent && toEnd > longest && left > longest) {
                expected = cut(tail + start, longest) + mark;
                left -= longest + 1;
            } else {
                spent = true; // the budget is spent: every further new name is cut short
                expected = cut(tail + start, 15) + mark;
            }
            QCOMPARE(std::string(names->View(i, 1)), expected);
        }
        QVERIFY(spent);
        QCOMPARE(std::string(names->View(exportNames / 2, 1)),
                 text(tail + startOf(exportNames / 2), tailSize - startOf(exportNames / 2)));
    }

    // The file ends inside a section header: the headers before it are shown and translate.
    void sectionTableCutMidHeader() {
        const HeldImage image(hostile::SectionTableCut(5));
        const Pages pages = FillEveryPage(image);
        const ReportList* sections = pages[kSectionHeaderPage]->Control(0);
        QCOMPARE(sections->Count(), size_t(5));
        QCOMPARE(std::string(sections->View(4, 2)), QStringLiteral("0x00005000"));
        // The cut header (VirtualAddress 0x10, the last in table order) is not there to translate RVA 0x10.
        QCOMPARE(RvaToFilePointer(image.view(), 0x10), nullptr);
        QCOMPARE(RvaToFilePointer(image.view(), 0x1000), image.view()->base + hostile::kDataOffset);
        QCOMPARE(std::string(pages[kFileHeaderPage]->Control(0)->View(1, 1)), QStringLiteral("0x0000FFFF"));
    }
};

QTEST_GUILESS_MAIN(HostileImageTests)
#include "HostileImageTests.moc"
