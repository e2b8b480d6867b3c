// The section, data-directory, import and export pages filled from images.
#include <QtTest>

#include "Create.h"
#include "Formats.h"
#include "PageFillers.h"
#include "PageSupport.h"

namespace {

ImageBuilder DllWithImportsAndExports() {
    ImageBuilder builder;
    builder.characteristics = 0x2102;
    builder.imports = {
        {"KERNEL32.dll", {ImportThunk::ByName("ExitProcess", 0), ImportThunk::ByName("GetLastError", 418)}},
        {"ws2_32.dll", {ImportThunk::ByOrdinal(23), ImportThunk::ByOrdinal(115)}},
    };
    builder.withExports = true;
    builder.exports.dllName = "sample.dll";
    builder.exports.base = 1;
    builder.exports.functions = {0x1010, 0x1020, 0x1030};
    builder.exports.names = {{"Alpha", 2}, {"Beta", 0}, {"Gamma", 1}};
    return builder;
}

}  // namespace

class TableFillerTests : public QObject {
    Q_OBJECT

private slots:
    void init() { SortDescending = false; }

    void sectionRows() {
        auto page = BuildPage(kSectionHeaderPage);
        QVERIFY(page);
        ImageBuilder builder;
        // An eight-byte name has no terminator; GBK bytes decode to Chinese; a name stops at its zero byte.
        builder.extraSections = {{"LONGNAME", 0x3000, 0x20, std::vector<uint8_t>(4, 1), 0xC0000040},
                                 {"\xB4\xFA\xC2\xEB", 0x4000, 0, {}, 0},
                                 {std::string("ab\0cd", 5), 0x5000, 0, {}, 0}};
        const HeldImage image(builder.Build());
        Fill(kSectionHeaderPage, image, *page);
        const std::vector<QStringList> rows = Rows(page->Control(0));
        QCOMPARE(rows.size(), size_t(5));
        QCOMPARE(rows[0], (QStringList{".text", "0x00000010", "0x00001000", "0x00000200", "0x00000400",
                                       "0x00000000", "0x00000000", "0x00000000", "0x00000000", "0x60000020"}));
        QCOMPARE(rows[2][0], QStringLiteral("LONGNAME"));
        QCOMPARE(rows[2][9], QStringLiteral("0xC0000040"));
        QCOMPARE(rows[3][0], QString::fromUtf16(u"代码"));
        QCOMPARE(rows[3][3], QStringLiteral("0x00000000"));  // SizeOfRawData 0
        QCOMPARE(rows[4][0], QStringLiteral("ab"));

        // A second file replaces every row; one with no sections leaves only the columns.
        ImageBuilder bare;
        bare.withCodeSection = false;
        bare.withTableSection = false;
        const HeldImage empty(bare.Build());
        Fill(kSectionHeaderPage, empty, *page);
        QCOMPARE(page->Control(0)->Count(), size_t(0));
    }

    void sectionTableCutByTheViewsEnd() {
        auto page = BuildPage(kSectionHeaderPage);
        ImageBuilder builder;
        const BuiltImage built = builder.Build();
        // Keep the first header whole and half of the second.
        std::vector<uint8_t> bytes(built.bytes.begin(), built.bytes.begin() + built.sectionTableOffset + 60);
        Fill(kSectionHeaderPage, HeldImage(bytes), *page);
        QCOMPARE(ColumnTexts(page->Control(0), 0), QStringList{".text"});
    }

    void dataDirectoryAlwaysSixteenRows() {
        auto page = BuildPage(kDataDirectoryPage);
        QVERIFY(page);
        const BuiltImage full = DllWithImportsAndExports().Build();
        Fill(kDataDirectoryPage, HeldImage(full), *page);
        const ReportList* list = page->Control(0);
        QCOMPARE(Rows(list)[0], (QStringList{QString::fromUtf16(u"IMAGE_DIRECTORY_ENTRY_EXPORT<导出表>"),
                                           Hex8(full.exportRva), "0x00000028"}));
        QCOMPARE(Rows(list)[1][2], QStringLiteral("0x0000003C"));

        // With ten declared entries, the rows past them show the bytes that follow: the section table.
        ImageBuilder builder;
        builder.numberOfRvaAndSizes = 10;
        const BuiltImage ten = builder.Build();
        Fill(kDataDirectoryPage, HeldImage(ten), *page);
        QCOMPARE(list->Count(), size_t(16));
        QCOMPARE(Rows(list)[10][1], QStringLiteral("0x7865742E"));  // ".tex"
        QCOMPARE(Rows(list)[10][2], QStringLiteral("0x00000074"));  // "t\0\0\0"
        QCOMPARE(Rows(list)[11][1], QStringLiteral("0x00000010"));  // VirtualSize of .text
        QCOMPARE(Rows(list)[11][2], QStringLiteral("0x00001000"));  // its VirtualAddress
    }

    void importRows() {
        auto page = BuildPage(kImportDescriptorPage);
        QVERIFY(page);
        const BuiltImage built = DllWithImportsAndExports().Build();
        Fill(kImportDescriptorPage, HeldImage(built), *page);
        const std::vector<QStringList> dlls = Rows(page->Control(0));
        QCOMPARE(dlls.size(), size_t(2));
        QCOMPARE(dlls[0][0], QStringLiteral("KERNEL32.dll"));
        QCOMPARE(dlls[0].size(), 5);
        QCOMPARE(dlls[0][2], QStringLiteral("0x00000000"));
        QCOMPARE(ColumnTexts(page->Control(1), 1),
                 (QStringList{"KERNEL32.dll", "KERNEL32.dll", "ws2_32.dll", "ws2_32.dll"}));
        // The DLL imported by ordinal only: its entries in both thunk lists, no name rows.
        QCOMPARE(ColumnTexts(page->Control(1), 0).mid(2), (QStringList{"0x80000017", "0x80000073"}));
        QCOMPARE(ColumnTexts(page->Control(2), 0).mid(2), (QStringList{"0x80000017", "0x80000073"}));
        QCOMPARE(ColumnTexts(page->Control(1), 0).mid(0, 2), ColumnTexts(page->Control(2), 0).mid(0, 2));
        const std::vector<QStringList> functions = Rows(page->Control(3));
        QCOMPARE(functions, (std::vector<QStringList>{{"ExitProcess", "0x0000", "KERNEL32.dll"},
                                                      {"GetLastError", "0x01A2", "KERNEL32.dll"}}));
    }

    void importWithoutLookupTable() {
        auto page = BuildPage(kImportDescriptorPage);
        ImageBuilder builder;
        builder.imports = {{"a.dll",
                            {ImportThunk::ByName("One", 1), ImportThunk::ByName("Two", 2),
                             ImportThunk::ByName("Three", 3)},
                            false},
                           {"b.dll",
                            {ImportThunk::ByName("X", 7), ImportThunk::ByName("Y", 8), ImportThunk::ByName("Z", 9)}}};
        Fill(kImportDescriptorPage, HeldImage(builder.Build()), *page);
        QCOMPARE(ColumnTexts(page->Control(0), 1)[0], QStringLiteral("0x00000000"));
        // a.dll: no lookup rows; its names come from the address table.
        QCOMPARE(ColumnTexts(page->Control(1), 1), (QStringList{"b.dll", "b.dll", "b.dll"}));
        QCOMPARE(page->Control(2)->Count(), size_t(6));
        QCOMPARE(ColumnTexts(page->Control(3), 0), (QStringList{"One", "Two", "Three", "X", "Y", "Z"}));
        // The function list's rows carry three cells; its fourth column stays blank.
        for (const ReportItem& item : page->Control(3)->Items())
            QCOMPARE(item.SubItemCount(), size_t(2));
    }

    void secondFileWithoutTablesEmptiesThePages() {
        auto imports = BuildPage(kImportDescriptorPage);
        auto exports = BuildPage(kExportDirectoryPage);
        const HeldImage dll(DllWithImportsAndExports().Build());
        Fill(kImportDescriptorPage, dll, *imports);
        Fill(kExportDirectoryPage, dll, *exports);
        QVERIFY(imports->Control(3)->Count() > 0 && exports->Control(1)->Count() > 0);

        const HeldImage plain(ImageBuilder().Build());
        Fill(kImportDescriptorPage, plain, *imports);
        Fill(kExportDirectoryPage, plain, *exports);
        for (int position = 0; position < 4; ++position)
            QCOMPARE(imports->Control(position)->Count(), size_t(0));
        for (int position = 0; position < 2; ++position)
            QCOMPARE(exports->Control(position)->Count(), size_t(0));
    }

    void exportRows() {
        auto page = BuildPage(kExportDirectoryPage);
        QVERIFY(page);
        const BuiltImage built = DllWithImportsAndExports().Build();
        Fill(kExportDirectoryPage, HeldImage(built), *page);
        const std::vector<QStringList> directory = Rows(page->Control(0));
        QCOMPARE(directory.size(), size_t(1));
        QCOMPARE(directory[0].size(), 11);
        QCOMPARE(directory[0][4], QStringLiteral("sample.dll"));
        QCOMPARE(directory[0][5], QStringLiteral("0x00000001"));
        QCOMPARE(directory[0][6], QStringLiteral("0x00000003"));
        QCOMPARE(directory[0][7], QStringLiteral("0x00000003"));
        // The table addresses are RVAs, not translated.
        const uint32_t functions = built.Peek<uint32_t>(built.Offset(built.exportRva) + 28);
        QCOMPARE(directory[0][8], Hex8(functions));
        QCOMPARE(Rows(page->Control(1)), (std::vector<QStringList>{{"0x00000003", "Alpha", "0x00001030"},
                                                                   {"0x00000001", "Beta", "0x00001010"},
                                                                   {"0x00000002", "Gamma", "0x00001020"}}));
    }

    void exportEdgeCases() {
        auto page = BuildPage(kExportDirectoryPage);
        ImageBuilder builder = DllWithImportsAndExports();
        builder.exports.names = {};
        Fill(kExportDirectoryPage, HeldImage(builder.Build()), *page);
        QCOMPARE(page->Control(0)->Count(), size_t(1));
        QCOMPARE(page->Control(1)->Count(), size_t(0));

        // An ordinal index at or above NumberOfFunctions shows what lies there: here the name table's first RVA.
        builder = DllWithImportsAndExports();
        builder.exports.names = {{"Far", 3}};
        const BuiltImage built = builder.Build();
        const uint32_t nameTable = built.Peek<uint32_t>(built.Offset(built.exportRva) + 32);
        const uint32_t firstNameRva = built.Peek<uint32_t>(built.Offset(nameTable));
        Fill(kExportDirectoryPage, HeldImage(built), *page);
        QCOMPARE(Rows(page->Control(1)),
                 (std::vector<QStringList>{{"0x00000004", "Far", Hex8(firstNameRva)}}));
    }

    // Descriptors that all share one long table: without a bound the rows multiply
    // (descriptors × entries). No list may hold more rows than the view has 4-byte words.
    void sharedThunkTableIsBounded() {
        ImageBuilder builder;
        std::vector<ImportThunk> thunks;
        for (int i = 0; i < 2000; ++i)
            thunks.push_back(i % 2 ? ImportThunk::ByOrdinal(uint32_t(i)) : ImportThunk::ByName("f", 0));
        builder.imports = {{"shared.dll", thunks}};
        BuiltImage built = builder.Build();
        // Rewrite the descriptor array: 1,000 copies of the first descriptor, placed in a new
        // tail of the table section, all pointing at the same tables.
        const uint32_t first = built.Offset(built.importRva);
        std::vector<uint8_t> descriptor(built.bytes.begin() + first, built.bytes.begin() + first + 20);
        const uint32_t tail = uint32_t(built.bytes.size());
        for (int copy = 0; copy < 1000; ++copy)
            built.bytes.insert(built.bytes.end(), descriptor.begin(), descriptor.end());
        built.bytes.resize(built.bytes.size() + 20);
        // Make the table section reach the new tail, and point the import directory there.
        const uint32_t rawSize = uint32_t(built.bytes.size()) - built.tablesFileOffset;
        built.Poke<uint32_t>(built.sectionTableOffset + 40 + 16, rawSize);
        built.Poke<uint32_t>(built.optionalOffset + 96 + 8, tail - built.tablesFileOffset + built.tablesRva);

        auto page = BuildPage(kImportDescriptorPage);
        const HeldImage image(built);
        Fill(kImportDescriptorPage, image, *page);
        const size_t limit = size_t(image.view()->length / 4);
        QCOMPARE(page->Control(0)->Count(), size_t(1000));
        QCOMPARE(page->Control(1)->Count(), limit);
        QCOMPARE(page->Control(2)->Count(), limit);
        // Half the entries are by name; the name walk counts the entries it examines.
        QCOMPARE(page->Control(3)->Count(), (limit + 1) / 2);  // entries 0, 2, 4, ... are by name
    }

    // Every truncation of a good image, each in an exact-size buffer: no page reads past the end.
    void everyTruncationOnEveryPage() {
        const BuiltImage built = DllWithImportsAndExports().Build();
        std::vector<std::unique_ptr<TabSheet>> pages;
        for (size_t kind = 0; kind < kPageTable.size(); ++kind)
            pages.push_back(BuildPage(PageKind(kind)));
        size_t rowsSeen = 0;
        for (size_t length = 1; length <= built.bytes.size(); ++length) {
            const HeldImage image(std::vector<uint8_t>(built.bytes.begin(), built.bytes.begin() + length));
            for (size_t kind = 0; kind < kPageTable.size(); ++kind) {
                kPageTable[kind].fill(image.view(), *pages[kind]);
                rowsSeen += pages[kind]->Control(0)->Count();
            }
        }
        // The whole image at the end fills every table page.
        QCOMPARE(pages[kSectionHeaderPage]->Control(0)->Count(), size_t(2));
        QCOMPARE(pages[kImportDescriptorPage]->Control(3)->Count(), size_t(2));
        QCOMPARE(pages[kExportDirectoryPage]->Control(1)->Count(), size_t(3));
        QVERIFY(rowsSeen > 0);
    }
};

QTEST_GUILESS_MAIN(TableFillerTests)
#include "TableFillerTests.moc"
