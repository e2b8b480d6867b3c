// The section, data-directory, import and export pages filled from images.
#include <QtTest>

#include "Create.h"
#include "Formats.h"
#include "PageFillers.h"
#include "PageSupport.h"
#include "Text.h"
#include "TextForm.h"

namespace {

ImageBuilder DllWithImportsAndExports(bool pe32Plus = false) {
    ImageBuilder builder = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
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

// A name of exactly length bytes that starts with its number, so that no two are alike.
std::string LongName(int number, size_t length) {
    std::string name = "n" + std::to_string(number) + "_";
    name.resize(length, char('a' + number % 26));
    return name;
}

// How often text occurs in the page's text, as the dump and Ctrl+Shift+C write it.
int OccurrencesInPageText(const TabSheet& page, const std::string& text) {
    const std::string written = PageText(page);
    int count = 0;
    for (size_t at = written.find(text); at != std::string::npos; at = written.find(text, at + 1))
        ++count;
    return count;
}

} // namespace

class TableFillerTests : public QObject {
    Q_OBJECT

private slots:
    void init() { SortDescending = false; }

    // Images a linker could make, with long names: every row that names a DLL or a
    // function shows the whole name, in the list, in its row's text (Ctrl+C) and in
    // the page's text (the dump, Ctrl+Shift+C), however many rows show it.
    void validLongNamesShownWholeInEveryRow_data() {
        QTest::addColumn<int>("dllNameLength");
        QTest::addColumn<int>("functions");
        QTest::addColumn<int>("functionNameLength");
        QTest::newRow("a 255-byte DLL name, 2,000 imports") << 255 << 2000 << 12;
        QTest::newRow("300 function names of 300 bytes") << 200 << 300 << 300;
        QTest::newRow("function names of 4,096 bytes") << 40 << 20 << 4096;
        QTest::newRow("function names of 8,192 bytes") << 40 << 5 << 8192;
    }
    void validLongNamesShownWholeInEveryRow() {
        QFETCH(int, dllNameLength);
        QFETCH(int, functions);
        QFETCH(int, functionNameLength);
        const std::string dll = LongName(0, size_t(dllNameLength) - 4) + ".dll";
        std::vector<std::string> names;
        ImageBuilder builder;
        builder.imports = {{dll, {}}};
        builder.withExports = true;
        builder.exports.dllName = dll;
        for (int i = 0; i < functions; ++i) {
            names.push_back(LongName(i + 1, size_t(functionNameLength)));
            builder.imports[0].thunks.push_back(ImportThunk::ByName(names.back(), uint16_t(i)));
            builder.exports.functions.push_back(0x1000 + uint32_t(i));
            builder.exports.names.push_back({names.back(), uint16_t(i)});
        }
        const HeldImage image(builder.Build());
        const QString dllText = QString::fromStdString(dll);

        auto imports = BuildPage(kImportDescriptorPage);
        Fill(kImportDescriptorPage, image, *imports);
        QCOMPARE(std::string(imports->Control(0)->View(0, 0)), dllText);
        for (const int position : {1, 2}) {
            const ReportList* thunks = imports->Control(position);
            QCOMPARE(thunks->Count(), size_t(functions));
            for (size_t row = 0; row < thunks->Count(); ++row)
                QCOMPARE(std::string(thunks->View(row, 1)), dllText);
            QCOMPARE(RowAsText(*thunks, thunks->Count() - 1),
                     CellText(thunks, thunks->Count() - 1, 0) + u'\t' + dllText);
        }
        const ReportList* byName = imports->Control(3);
        QCOMPARE(byName->Count(), size_t(functions));
        for (size_t row = 0; row < byName->Count(); ++row) {
            QCOMPARE(std::string(byName->View(row, 0)), QString::fromStdString(names[row]));
            QCOMPARE(std::string(byName->View(row, 2)), dllText);
        }
        QCOMPARE(RowAsText(*byName, 0), QString::fromStdString(names[0]) + QStringLiteral("\t0x0000\t") + dllText);
        // The DLL name: its descriptor row, each thunk row of both tables, each function row.
        QCOMPARE(OccurrencesInPageText(*imports, dll), 1 + 3 * functions);

        auto exports = BuildPage(kExportDirectoryPage);
        Fill(kExportDirectoryPage, image, *exports);
        QCOMPARE(std::string(exports->Control(0)->View(0, 4)), dllText);
        const ReportList* exported = exports->Control(1);
        QCOMPARE(exported->Count(), size_t(functions));
        for (size_t row = 0; row < exported->Count(); ++row)
            QCOMPARE(std::string(exported->View(row, 1)), QString::fromStdString(names[row]));
        for (int i = 0; i < functions; i += std::max(1, functions / 7))
            QCOMPARE(OccurrencesInPageText(*exports, names[size_t(i)] + "\t"), 1);
    }

    // A name longer than the longest shown whole is cut at 8,192 bytes, and a new long
    // name met once the fill's budget is spent at 15; neither cut splits a two-byte
    // character, so a character across the cut moves it back a byte.
    void cutsNeverSplitACharacter_data() {
        QTest::addColumn<QByteArray>("lead");
        QTest::addColumn<int>("pairs");  // of B5 BC ("导") after the lead
        QTest::addColumn<bool>("spent"); // the name is met once the budget is spent
        QTest::addColumn<int>("kept");   // bytes shown before the mark
        QTest::newRow("8,192: a character across the cut") << QByteArray("a") << 5000 << false << 8191;
        QTest::newRow("8,192: the cut between two characters") << QByteArray("ab") << 5000 << false << 8192;
        QTest::newRow("15: a character across the cut") << QByteArray("ab") << 20 << true << 14;
        QTest::newRow("15: the cut between two characters") << QByteArray("a") << 20 << true << 15;
        // Read from the front: B5 B5 is one character, then BC B5 and so on; the one
        // at bytes 14 and 15 straddles the cut, which a look at bytes 13 and 14 alone
        // (B5 BC, a character) would not see.
        QTest::newRow("15: characters counted from the name's start")
            << QByteArray("abcdefghijkl\xB5") << 20 << true << 14;
    }
    void cutsNeverSplitACharacter() {
        QFETCH(QByteArray, lead);
        QFETCH(int, pairs);
        QFETCH(bool, spent);
        QFETCH(int, kept);
        std::string name = lead.toStdString();
        for (int i = 0; i < pairs; ++i)
            name += "\xB5\xBC";
        ImageBuilder builder;
        builder.withExports = true;
        builder.exports.functions = {0x1000};
        // Names that start inside one long name each cost what runs to its end: after
        // a few the budget (the file's length) is spent.
        const std::string spender(3000, 'q');
        builder.exports.names.push_back({spender, 0});
        for (int i = 0; i < 6; ++i)
            builder.exports.names.push_back({"placeholder" + std::to_string(i), 0});
        builder.exports.names.push_back({name, 0});
        BuiltImage built = builder.Build();
        const uint32_t nameTable = built.Offset(built.Peek<uint32_t>(built.Offset(built.exportRva) + 32));
        const uint32_t spenderRva = built.Peek<uint32_t>(nameTable);
        if (spent) {
            for (uint32_t i = 1; i <= 6; ++i)
                built.Poke<uint32_t>(nameTable + 4 * i, spenderRva + i);
        } else {
            // The one name after the spender at its own place, and the budget untouched.
            for (uint32_t i = 1; i <= 6; ++i)
                built.Poke<uint32_t>(nameTable + 4 * i, spenderRva + 3000);
        }
        auto page = BuildPage(kExportDirectoryPage);
        Fill(kExportDirectoryPage, HeldImage(built), *page);
        const ReportList* names = page->Control(1);
        QCOMPARE(names->Count(), size_t(8));
        // The budget is spent exactly when this row asks for it: some name into the spender is cut short.
        bool cutShort = false;
        for (size_t row = 1; row <= 6; ++row)
            cutShort = cutShort || std::string(names->View(row, 1)) == std::string(15, 'q') + "\u2026";
        QCOMPARE(cutShort, spent);
        const std::string expected = DecodeAnsi(std::string_view(name).substr(0, size_t(kept))) + "\u2026";
        QCOMPARE(std::string(names->View(7, 1)), expected);
        QVERIFY(std::string(names->View(7, 1)).find("\uFFFD") == std::string::npos);
    }

    // The fill's budget for long names is the file's length. A name of exactly what
    // is left is shown whole, whether it ends in its zero byte or at the file's end;
    // a name one byte longer than what is left is cut short.
    void aNameThatFitsTheBudgetIsShownWhole_data() {
        QTest::addColumn<bool>("terminated");
        QTest::addColumn<int>("over"); // bytes the name is longer than what is left
        QTest::newRow("terminated, exactly what is left") << true << 0;
        QTest::newRow("terminated, one byte more") << true << 1;
        QTest::newRow("at the file's end, exactly what is left") << false << 0;
        QTest::newRow("at the file's end, one byte more") << false << 1;
    }
    void aNameThatFitsTheBudgetIsShownWhole() {
        QFETCH(bool, terminated);
        QFETCH(int, over);
        constexpr uint32_t kSpender = 3000;
        constexpr uint32_t kPlaceholders = 10;
        const std::string last(100, 'T');
        ImageBuilder builder;
        builder.withExports = true;
        builder.exports.functions = {0x1000};
        builder.exports.names.push_back({std::string(kSpender, 'q'), 0});
        for (uint32_t i = 0; i < kPlaceholders; ++i)
            builder.exports.names.push_back({"placeholder" + std::to_string(i), 0});
        builder.exports.names.push_back({"lastname", 0});
        BuiltImage built = builder.Build();
        // The last name goes to the end of the file, inside the table section.
        const uint32_t lastAt = uint32_t(built.bytes.size());
        built.bytes.insert(built.bytes.end(), last.begin(), last.end());
        if (terminated)
            built.bytes.push_back(0);
        built.Poke<uint32_t>(built.sectionTableOffset + 40 + 16, uint32_t(built.bytes.size()) - built.tablesFileOffset);
        const uint32_t nameTable = built.Offset(built.Peek<uint32_t>(built.Offset(built.exportRva) + 32));
        const uint32_t spenderRva = built.Peek<uint32_t>(nameTable);
        built.Poke<uint32_t>(nameTable + 4 * (kPlaceholders + 1), lastAt - built.tablesFileOffset + built.tablesRva);
        // Names into the spender, at distinct places, spend all but what the last needs:
        // each costs what runs to the spender's end, more than 32 bytes.
        uint64_t need = built.bytes.size() - kSpender - last.size() + uint64_t(over);
        uint32_t next = kSpender - 1;
        for (uint32_t i = 1; i <= kPlaceholders; ++i) {
            uint32_t cost = uint32_t(std::min<uint64_t>(need, next));
            if (need > cost && need - cost <= 32)
                cost = uint32_t(need - 33);
            // An entry that costs nothing more: the spender's own place, decoded once.
            const uint32_t place = cost == 0 ? 0 : kSpender - cost;
            built.Poke<uint32_t>(nameTable + 4 * i, spenderRva + place);
            need -= cost;
            next = cost - 1;
        }
        QCOMPARE(need, uint64_t(0));

        auto page = BuildPage(kExportDirectoryPage);
        Fill(kExportDirectoryPage, HeldImage(built), *page);
        const ReportList* names = page->Control(1);
        QCOMPARE(names->Count(), size_t(kPlaceholders + 2));
        QCOMPARE(std::string(names->View(0, 1)), std::string(kSpender, 'q'));
        const std::string shown = over == 0 ? last : std::string(15, 'T') + "\u2026";
        QCOMPARE(std::string(names->View(kPlaceholders + 1, 1)), shown);
    }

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
        QCOMPARE(rows[0], (QStringList{".text", "0x00000010", "0x00001000", "0x00000200", "0x00000400", "0x00000000",
                                       "0x00000000", "0x00000000", "0x00000000", "0x60000020"}));
        QCOMPARE(rows[2][0], QStringLiteral("LONGNAME"));
        QCOMPARE(rows[2][9], QStringLiteral("0xC0000040"));
        QCOMPARE(rows[3][0], QString::fromUtf16(u"代码"));
        QCOMPARE(rows[3][3], QStringLiteral("0x00000000")); // SizeOfRawData 0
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
                                             FromUtf8(Hex8(full.exportRva)), "0x00000028"}));
        QCOMPARE(Rows(list)[1][2], QStringLiteral("0x0000003C"));

        // With ten declared entries, the rows past them show the bytes that follow: the section table.
        ImageBuilder builder;
        builder.numberOfRvaAndSizes = 10;
        const BuiltImage ten = builder.Build();
        Fill(kDataDirectoryPage, HeldImage(ten), *page);
        QCOMPARE(list->Count(), size_t(16));
        QCOMPARE(Rows(list)[10][1], QStringLiteral("0x7865742E")); // ".tex"
        QCOMPARE(Rows(list)[10][2], QStringLiteral("0x00000074")); // "t\0\0\0"
        QCOMPARE(Rows(list)[11][1], QStringLiteral("0x00000010")); // VirtualSize of .text
        QCOMPARE(Rows(list)[11][2], QStringLiteral("0x00001000")); // its VirtualAddress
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
        builder.imports = {
            {"a.dll",
             {ImportThunk::ByName("One", 1), ImportThunk::ByName("Two", 2), ImportThunk::ByName("Three", 3)},
             false},
            {"b.dll", {ImportThunk::ByName("X", 7), ImportThunk::ByName("Y", 8), ImportThunk::ByName("Z", 9)}}};
        Fill(kImportDescriptorPage, HeldImage(builder.Build()), *page);
        QCOMPARE(ColumnTexts(page->Control(0), 1)[0], QStringLiteral("0x00000000"));
        // a.dll: no lookup rows; its names come from the address table.
        QCOMPARE(ColumnTexts(page->Control(1), 1), (QStringList{"b.dll", "b.dll", "b.dll"}));
        QCOMPARE(page->Control(2)->Count(), size_t(6));
        QCOMPARE(ColumnTexts(page->Control(3), 0), (QStringList{"One", "Two", "Three", "X", "Y", "Z"}));
        // The function list's rows carry three cells; its fourth column stays blank.
        for (size_t row = 0; row < page->Control(3)->Count(); ++row)
            QCOMPARE(RowTexts(page->Control(3), row).size(), 3);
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
                 (std::vector<QStringList>{{"0x00000004", "Far", FromUtf8(Hex8(firstNameRva))}}));
    }

    // Descriptors that all share one long table: without a bound the rows multiply
    // (descriptors × entries). No list may hold more rows than the view has 4-byte
    // words, in the PE32+ layout (8-byte entries) too.
    void sharedThunkTableIsBounded_data() {
        QTest::addColumn<bool>("pe32Plus");
        QTest::newRow("PE32") << false;
        QTest::newRow("PE32+") << true;
    }
    void sharedThunkTableIsBounded() {
        QFETCH(bool, pe32Plus);
        ImageBuilder builder = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
        std::vector<ImportThunk> thunks;
        thunks.reserve(2000);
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
        built.Poke<uint32_t>(built.optionalOffset + (pe32Plus ? 112 : 96) + 8,
                             tail - built.tablesFileOffset + built.tablesRva);

        auto page = BuildPage(kImportDescriptorPage);
        const HeldImage image(built, pe32Plus ? ImageLayout::Pe32Plus : ImageLayout::Pe32);
        Fill(kImportDescriptorPage, image, *page);
        const size_t limit = size_t(image.view()->length / 4);
        QCOMPARE(page->Control(0)->Count(), size_t(1000));
        QCOMPARE(page->Control(1)->Count(), limit);
        QCOMPARE(page->Control(2)->Count(), limit);
        // Half the entries are by name; the name walk counts the entries it examines.
        QCOMPARE(page->Control(3)->Count(), (limit + 1) / 2); // entries 0, 2, 4, ... are by name
    }

    // PE32+ thunk entries, 8 bytes each, written into both tables of one DLL: bit 63
    // alone marks an ordinal, and an entry without it names its IMAGE_IMPORT_BY_NAME
    // by its low 31 bits, whatever bits 31 to 62 hold. Rows show all 64 bits.
    void pe32PlusThunkEntries_data() {
        QTest::addColumn<quint64>("entry"); // with the hint-name RVA's place as 0x...0000 + rva
        QTest::addColumn<bool>("named");
        QTest::newRow("by name") << quint64(0) << true;
        QTest::newRow("bit 63: by ordinal") << quint64(0x8000000000000005) << false;
        QTest::newRow("bit 63 and an RVA: by ordinal") << quint64(0x8000000000000000) << false;
        QTest::newRow("bit 31 alone: by name, not an ordinal as in PE32") << quint64(0x0000000080000000) << true;
        QTest::newRow("bits 32 to 62: by name") << quint64(0x7FFFFFFF00000000) << true;
    }
    void pe32PlusThunkEntries() {
        QFETCH(quint64, entry);
        QFETCH(bool, named);
        ImageBuilder builder = ImageBuilder::Pe32Plus();
        builder.imports = {{"KERNEL32.dll", {ImportThunk::ByName("ExitProcess", 0x163)}}};
        BuiltImage built = builder.Build();
        const uint32_t descriptor = built.Offset(built.importRva);
        const uint64_t byName = built.Peek<uint64_t>(built.Offset(built.Peek<uint32_t>(descriptor)));
        QCOMPARE(byName >> 31, 0u);
        // "by ordinal" entries keep their own low bits; the others point at the name.
        const uint64_t value = entry == 0x8000000000000005 ? entry : entry | byName;
        for (const uint32_t table : {built.Peek<uint32_t>(descriptor), built.Peek<uint32_t>(descriptor + 16)})
            built.Poke<uint64_t>(built.Offset(table), value);

        auto page = BuildPage(kImportDescriptorPage);
        Fill(kImportDescriptorPage, HeldImage(built, ImageLayout::Pe32Plus), *page);
        const QStringList thunk{QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(16, u'0'),
                                QStringLiteral("KERNEL32.dll")};
        QCOMPARE(Rows(page->Control(1)), std::vector<QStringList>{thunk});
        QCOMPARE(Rows(page->Control(2)), std::vector<QStringList>{thunk});
        QCOMPARE(Rows(page->Control(3)), named ? (std::vector<QStringList>{{"ExitProcess", "0x0163", "KERNEL32.dll"}})
                                               : std::vector<QStringList>{});
    }

    // A PE32+ table ends at its 8-byte zero entry: a zero low half is no end, and the
    // four bytes of a zero PE32 entry are not one.
    void pe32PlusTableEndsAtItsEightByteZero() {
        ImageBuilder builder = ImageBuilder::Pe32Plus();
        builder.imports = {{"a.dll", {ImportThunk::ByName("One", 1), ImportThunk::ByName("Two", 2)}}};
        BuiltImage built = builder.Build();
        const uint32_t lookup = built.Offset(built.Peek<uint32_t>(built.Offset(built.importRva)));
        // The first entry: an RVA of 0 in its low half (no name), something in its high half.
        built.Poke<uint64_t>(lookup, 0x0000000100000000);
        auto page = BuildPage(kImportDescriptorPage);
        Fill(kImportDescriptorPage, HeldImage(built, ImageLayout::Pe32Plus), *page);
        QCOMPARE(ColumnTexts(page->Control(1), 0).first(), QStringLiteral("0x0000000100000000"));
        QCOMPARE(page->Control(1)->Count(), size_t(2));
        QCOMPARE(ColumnTexts(page->Control(3), 0), QStringList{"Two"});
        // Read in the PE32 layout, the same table ends at once, at the zero low half.
        Fill(kImportDescriptorPage, HeldImage(built), *page);
        QCOMPARE(page->Control(1)->Count(), size_t(0));
    }

    // Every truncation of a good image, each in an exact-size buffer: no page reads
    // past the end, and what each shows is what the whole image shows, as far as the
    // bytes reach. A table cut by the end loses its last rows, never others; a name
    // cut by it is the front of the whole name, and a value not there is empty. A
    // longer prefix never shows fewer rows.
    // The same of a PE32+ image read in its own layout.
    void everyTruncationOnEveryPage_data() {
        QTest::addColumn<bool>("pe32Plus");
        QTest::newRow("PE32") << false;
        QTest::newRow("PE32+") << true;
    }
    void everyTruncationOnEveryPage() {
        QFETCH(bool, pe32Plus);
        const ImageLayout layout = pe32Plus ? ImageLayout::Pe32Plus : ImageLayout::Pe32;
        const BuiltImage built = DllWithImportsAndExports(pe32Plus).Build();
        std::vector<std::unique_ptr<TabSheet>> pages;
        std::vector<std::vector<std::vector<QStringList>>> whole; // by page, list, row
        const HeldImage full(built, layout);
        for (size_t kind = 0; kind < kPageTable.size(); ++kind) {
            pages.push_back(BuildPage(PageRowFor(*full.view(), kind)));
            PageRowFor(*full.view(), kind).fill(full.view(), *pages[kind]);
            whole.emplace_back();
            for (int position = 0; position < pages[kind]->ControlCount(); ++position)
                whole[kind].push_back(Rows(pages[kind]->Control(position)));
        }
        QCOMPARE(whole[kSectionHeaderPage][0].size(), size_t(2));
        QCOMPARE(whole[kImportDescriptorPage][3].size(), size_t(2));
        QCOMPARE(whole[kExportDirectoryPage][1].size(), size_t(3));

        std::vector<std::vector<size_t>> counts(kPageTable.size(), std::vector<size_t>(4, 0));
        size_t cutCells = 0;
        for (size_t length = 1; length <= built.bytes.size(); ++length) {
            const HeldImage image(built.bytes, length, layout);
            for (size_t kind = 0; kind < kPageTable.size(); ++kind) {
                PageRowFor(*image.view(), kind).fill(image.view(), *pages[kind]);
                for (int position = 0; position < pages[kind]->ControlCount(); ++position) {
                    const std::vector<QStringList> rows = Rows(pages[kind]->Control(position));
                    const std::vector<QStringList>& expected = whole[kind][size_t(position)];
                    const QString where =
                        QStringLiteral("length %1, page %2, list %3").arg(length).arg(kind).arg(position);
                    QVERIFY2(rows.size() <= expected.size(), qPrintable(where));
                    QVERIFY2(rows.size() >= counts[kind][size_t(position)], qPrintable(where + " lost rows"));
                    counts[kind][size_t(position)] = rows.size();
                    for (size_t row = 0; row < rows.size(); ++row) {
                        QVERIFY2(rows[row].size() == expected[row].size(), qPrintable(where));
                        for (qsizetype cell = 0; cell < rows[row].size(); ++cell) {
                            const QString& shown = rows[row][cell];
                            const QString& all = expected[row][cell];
                            QVERIFY2(all.startsWith(shown), qPrintable(QStringLiteral("%1, row %2: \"%3\" for \"%4\"")
                                                                           .arg(where)
                                                                           .arg(row)
                                                                           .arg(shown, all)));
                            cutCells += shown != all && !shown.isEmpty() ? 1 : 0;
                        }
                    }
                    if (length == built.bytes.size())
                        QCOMPARE(rows, expected);
                }
            }
        }
        // Some prefix ended inside a name: the check of a cut name ran.
        QVERIFY(cutCells > 0);
    }
};

QTEST_GUILESS_MAIN(TableFillerTests)
#include "TableFillerTests.moc"
