// The seven layouts, the factory and the column sort, without a display.
#include <QtTest>

#include "Create.h"
#include "PageSupport.h"
#include "Text.h"

namespace {

// One column a layout must have. The caption is UTF-16, so Chinese text can stand as a u""
// literal; CheckColumns turns both sides into QString before comparing.
struct ExpectedColumn {
    const char16_t* caption;
    int width; // -1: automatic
};

QStringList Captions(std::initializer_list<const char16_t*> texts) {
    QStringList list;
    for (const char16_t* text : texts)
        list << QString::fromUtf16(text);
    return list;
}

// Compares a list's columns with the expected ones by position, so order counts as well as text. A
// failed QCOMPARE returns from this helper only: the calling test is marked failed but carries on
// with its next statement.
void CheckColumns(const ReportList* list, std::initializer_list<ExpectedColumn> expected) {
    // Comes before the loop because a mismatch returns here, which keeps the index below within
    // Columns().
    QCOMPARE(list->Columns().size(), expected.size());
    size_t i = 0;
    for (const ExpectedColumn& column : expected) {
        QCOMPARE(QString::fromStdString(list->Columns()[i].caption), QString::fromUtf16(column.caption));
        QCOMPARE(list->Columns()[i].fixedWidth, column.width);
        ++i;
    }
}

} // namespace

// QTest runs each private slot as a test of its own. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once per row.
class LayoutTests : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row. The sort direction and the armed creation failure
    // are shared by the whole program, so without this a test that ended early would change the
    // outcome of the next one.
    void init() {
        SortDescending = false;
        FailReportListCreationAfter(-1);
    }

    void factorySettings() {
        TabSheet sheet("s");
        sheet.SetSize({600, 400});
        ReportList* list = CreateReportListView(&sheet);
        QVERIFY(list);
        QCOMPARE(sheet.ControlCount(), 1);
        QVERIFY(list->visible && list->readOnly && list->rowSelect && list->doubleBuffered);
        QCOMPARE(list->anchors, kAllAnchors);
        // The list is 2 narrower than its sheet (600 - 2 = 598) and takes the full height. The
        // extra parentheses keep the macro from splitting the braces at their commas.
        QCOMPARE(list->bounds, (Bounds{0, 0, 598, 400}));
        QVERIFY(bool(list->onColumnClick));
    }

    void headerLayouts() {
        const auto dos = BuildPage(kDosHeaderPage);
        const auto file = BuildPage(kFileHeaderPage);
        const auto optional = BuildPage(kOptionalHeaderPage);
        // BuildPage returns null when a layout fails, so the pointers are checked before
        // Control(0) is reached through them.
        QVERIFY(dos && file && optional);
        CheckColumns(dos->Control(0), {{u"字段", 200}, {u"取值", -1}});
        CheckColumns(file->Control(0), {{u"字段", 300}, {u"取值", -1}});
        CheckColumns(optional->Control(0), {{u"字段", 300}, {u"取值", -1}});

        // The full list in build order. Sorting reorders these rows, so the order can be checked
        // only on a page that has not been clicked.
        QCOMPARE(ColumnTexts(dos->Control(0), 0),
                 Captions({u"e_magic", u"e_cblp", u"e_cp", u"e_crlc", u"e_cparhdr", u"e_minalloc", u"e_maxalloc",
                           u"e_ss", u"e_sp", u"e_csum", u"e_ip", u"e_cs", u"e_lfarlc", u"e_ovno", u"e_res", u"e_oemid",
                           u"e_oeminfo", u"e_res2", u"_lfanew"}));
        QCOMPARE(ColumnTexts(file->Control(0), 0),
                 Captions({u"Machine<运行平台>", u"NumberOfSections<文件区块数目>", u"TimeDateStamp<文件创建时间戳>",
                           u"PointerToSymbolTable<符号表>", u"NumberOfSymbols<符号数量>",
                           u"SizeOfOptionalHeader<IMAGE_OPTIONAL_HEADER大小>", u"Characteristics<文件属性>"}));
        const QStringList optionalRows = ColumnTexts(optional->Control(0), 0);
        // The size check returns on failure, so the indexes below stay in range. The sampled rows
        // also pin what lies between them: a row dropped between 0 and 20 and another added after
        // 22 would keep the count at 30 but shift row 20.
        QCOMPARE(optionalRows.size(), 30);
        QCOMPARE(optionalRows[0], QString::fromUtf16(u"Magic<标志字>"));
        QCOMPARE(optionalRows[20], QString::fromUtf16(u"SizeOfHeaders<DOS头,PE头,区块表总大小>"));
        QCOMPARE(optionalRows[22], QString::fromUtf16(u"SubSystem<文件子系统>"));
        QCOMPARE(optionalRows[29], QString::fromUtf16(u"NumberOfRvaAndSizes<数据目录表项数>"));

        // Every row has exactly one sub-item, the empty value cell, before any file.
        for (const TabSheet* page : {dos.get(), file.get(), optional.get()}) {
            // mid(1) drops the caption. A row with no sub-item yields an empty list and one with
            // two yields two entries, so both differ from the single empty string expected.
            for (const QStringList& row : Rows(page->Control(0)))
                QCOMPARE(row.mid(1), QStringList{QString()});
        }
    }

    void tableLayouts() {
        const auto sections = BuildPage(kSectionHeaderPage);
        QVERIFY(sections);
        CheckColumns(sections->Control(0), {{u"Name<区块名>", -1},
                                            {u"Misc<区块大小>", -1},
                                            {u"VirtualAddress<区块RVA>", -1},
                                            {u"SizeOfRawData<区块在文件中对齐后的尺寸>", -1},
                                            {u"PointerToRawData<区块在磁盘文件中的偏移>", -1},
                                            {u"PointerToRelocations", 30},
                                            {u"PointerToLinenumbers", 30},
                                            {u"NumberOfRelocations", 30},
                                            {u"NumberOfLineNumbers", 30},
                                            {u"Characteristics<区块属性>", -1}});
        // Section rows come from a file, so the list starts empty, whereas the data directory list
        // below has its sixteen captions from the build on.
        QCOMPARE(sections->Control(0)->Count(), size_t(0));

        const auto directory = BuildPage(kDataDirectoryPage);
        QVERIFY(directory);
        CheckColumns(directory->Control(0), {{u"数据表名", -1}, {u"数据块起始RVA", 180}, {u"数据块长度", 180}});
        const QStringList rows = ColumnTexts(directory->Control(0), 0);
        QCOMPARE(rows.size(), 16);
        QCOMPARE(rows[0], QString::fromUtf16(u"IMAGE_DIRECTORY_ENTRY_EXPORT<导出表>"));
        QCOMPARE(rows[12], QString::fromUtf16(u"IMAGE_DIRECTORY_ENTRY_IAT<导入函数地址表>"));
        QCOMPARE(rows[15], QStringLiteral("IMAGE_DIRECTORY_ENTRY_??????"));
        for (size_t row = 0; row < directory->Control(0)->Count(); ++row)
            QCOMPARE(RowTexts(directory->Control(0), row).size(), 3);

        const auto imports = BuildPage(kImportDescriptorPage);
        QVERIFY(imports);
        QCOMPARE(imports->ControlCount(), 4);
        CheckColumns(imports->Control(0), {{u"引入文件名", -1},
                                           {u"OriginalFirstThunk <INT RVA>", -1},
                                           {u"TimeDateStamp", 30},
                                           {u"ForwarderChain", 30},
                                           {u"FirstThunk <IAT RVA>", -1}});
        // Both thunk lists must have the same two columns, as they show the same kind of entry
        // from two tables.
        for (int position : {1, 2})
            CheckColumns(imports->Control(position),
                         {{u"IIBN RVA或者函数序号<值大于$80000000>", -1}, {u"来自文件..", -1}});
        CheckColumns(imports->Control(3),
                     {{u"Name<函数名称>", -1}, {u"Hint<函数序号>", -1}, {u"函数所处文件", -1}, {u"函数RVA", -1}});

        const auto exports = BuildPage(kExportDirectoryPage);
        QVERIFY(exports);
        QCOMPARE(exports->ControlCount(), 2);
        CheckColumns(exports->Control(0), {{u"Characteristics", 30},
                                           {u"TimeDateStamp", -1},
                                           {u"MajorVersion", 30},
                                           {u"MinorVersion", 30},
                                           {u"Name", -1},
                                           {u"Base", -1},
                                           {u"NemberOfFunctions", -1},
                                           {u"NemberOfNames", -1},
                                           {u"AddressOfFunctions", -1},
                                           {u"AddressOfNames", -1},
                                           {u"AddressOfNameOrdinals", -1}});
        CheckColumns(exports->Control(1), {{u"函数序号", 80}, {u"函数名称", 350}, {u"函数地址<RVA>", 120}});
    }

    // The expected numbers for a 1000 by 399 sheet fit together as follows. The top list is 99
    // high, a quarter of 399 rounded down, and the lower row starts 5 below it, leaving 399 - 104
    // = 295. The thunk lists are 333 wide, a third of 1000 rounded down, with gaps of 2, so the
    // last list starts at 670 and keeps 1000 - 670 - 2 = 328.
    void importGeometry() {
        const auto page = BuildPage(kImportDescriptorPage, {1000, 399});
        QVERIFY(page);
        QCOMPARE(page->Control(0)->bounds, (Bounds{0, 0, 998, 99}));
        QCOMPARE(page->Control(1)->bounds, (Bounds{0, 104, 333, 295}));
        QCOMPARE(page->Control(2)->bounds, (Bounds{335, 104, 333, 295}));
        QCOMPARE(page->Control(3)->bounds, (Bounds{670, 104, 328, 295}));
        QCOMPARE(page->Control(0)->anchors, Anchors(akLeft | akTop | akRight));
        QCOMPARE(page->Control(1)->anchors, Anchors(akLeft | akTop | akBottom));
        QCOMPARE(page->Control(2)->anchors, Anchors(akLeft | akTop | akBottom));
        QCOMPARE(page->Control(3)->anchors, kAllAnchors);

        // Growing the sheet: the top list widens, the thunk lists only grow in height,
        // the function list grows both ways.
        page->SetSize({1100, 499});
        // The sheet grew by 100 each way. A list anchored left and right gains 100 in width (998
        // to 1098), one anchored top and bottom gains 100 in height (295 to 395), and an edge
        // without its anchor leaves that size alone.
        QCOMPARE(page->Control(0)->bounds, (Bounds{0, 0, 1098, 99}));
        QCOMPARE(page->Control(1)->bounds, (Bounds{0, 104, 333, 395}));
        QCOMPARE(page->Control(2)->bounds, (Bounds{335, 104, 333, 395}));
        QCOMPARE(page->Control(3)->bounds, (Bounds{670, 104, 428, 395}));
    }

    // Same scheme with two lists: 79 is a fifth of 399 rounded down, the second list starts 2
    // below it at 81, and 399 - 81 = 318 remains.
    void exportGeometry() {
        const auto page = BuildPage(kExportDirectoryPage, {1000, 399});
        QVERIFY(page);
        QCOMPARE(page->Control(0)->bounds, (Bounds{0, 0, 998, 79}));
        QCOMPARE(page->Control(0)->anchors, Anchors(akLeft | akTop | akRight));
        QCOMPARE(page->Control(1)->bounds, (Bounds{0, 81, 998, 318}));
        QCOMPARE(page->Control(1)->anchors, kAllAnchors);
    }

    void failedBuildLeavesNothing_data() {
        QTest::addColumn<int>("kind");
        // Counted from 0 in the order the lists are created: 2 lets two lists succeed and fails
        // the third. The later positions matter most, since lists already on the sheet must then
        // be taken off again.
        QTest::addColumn<int>("failingCall");
        QTest::newRow("page 0, its list") << int(kDosHeaderPage) << 0;
        QTest::newRow("page 4, its list") << int(kDataDirectoryPage) << 0;
        QTest::newRow("page 5, first list") << int(kImportDescriptorPage) << 0;
        QTest::newRow("page 5, third list") << int(kImportDescriptorPage) << 2;
        QTest::newRow("page 5, fourth list") << int(kImportDescriptorPage) << 3;
        QTest::newRow("page 6, second list") << int(kExportDirectoryPage) << 1;
    }
    // Calls the table's build function directly, because BuildPage destroys its sheet on failure
    // and nothing would be left to count.
    void failedBuildLeavesNothing() {
        QFETCH(int, kind);
        QFETCH(int, failingCall);
        TabSheet sheet("s");
        // The failure fires once. It is not disarmed before the second build below, which has to
        // succeed.
        FailReportListCreationAfter(failingCall);
        QVERIFY(!kPageTable[size_t(kind)].build(&sheet));
        QCOMPARE(sheet.ControlCount(), 0);
        // The next activation builds the page again, and now it succeeds.
        QVERIFY(kPageTable[size_t(kind)].build(&sheet));
        QVERIFY(sheet.ControlCount() > 0);
    }

    void compareText_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("sign");
        QTest::newRow("letters compare as uppercase") << "abc"
                                                      << "ABC" << 0;
        QTest::newRow("z folds like the other letters") << "z"
                                                        << "Z" << 0;
        // The direction of the fold decides this one: '_' (0x5F) lies after 'E' (0x45) but before
        // 'e' (0x65), so folding to lowercase would reverse the sign.
        QTest::newRow("_ after E") << "_lfanew"
                                   << "e_res2" << 1;
        QTest::newRow("prefix first") << "e_cp"
                                      << "e_cparhdr" << -1;
        // Only ASCII letters fold, so U+00E9 stays above U+00C9.
        QTest::newRow("non-ASCII case pair differs") << QString::fromUtf16(u"é") << QString::fromUtf16(u"É") << 1;
        QTest::newRow("by code unit") << QString::fromUtf16(u"取") << QString::fromUtf16(u"字") << -1;
        QTest::newRow("empty before any") << ""
                                          << "0x00000000" << -1;
        // 'A' (0x41) follows '9' (0x39), so hex texts of equal length sort in numeric order.
        QTest::newRow("hex digits in order") << "0x0000000A"
                                             << "0x00000009" << 1;
    }
    void compareText() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, sign);
        // Reduces a result to -1, 0 or 1, since only the sign of CompareText is checked and not
        // its size.
        const auto signOf = [](int r) { return (r > 0) - (r < 0); };
        const std::string a = first.toStdString();
        const std::string b = second.toStdString();
        QCOMPARE(signOf(CompareText(a, b)), sign);
        // Swapping the arguments must flip the sign, and equal texts must stay at 0; a sort needs
        // this consistency from its comparison.
        QCOMPARE(signOf(CompareText(b, a)), -sign);
    }

    // Follows SortDescending through four clicks: it starts false, each click sorts by its current
    // value and then flips it, and after an even number it is false again. The second click goes
    // to another page's list, which shows that the direction belongs to no single list.
    void sortDirectionAlternatesAcrossLists() {
        const auto dos = BuildPage(kDosHeaderPage);
        const auto directory = BuildPage(kDataDirectoryPage);
        QVERIFY(dos && directory);
        ReportList* list = dos->Control(0);

        list->ColumnClick(0); // ascending
        QStringList captions = ColumnTexts(list, 0);
        QCOMPARE(captions.first(), QStringLiteral("e_cblp"));
        QCOMPARE(captions.last(), QStringLiteral("_lfanew"));
        QVERIFY(SortDescending);

        directory->Control(0)->ColumnClick(0); // descending, on another page's list
        QCOMPARE(ColumnTexts(directory->Control(0), 0).first(), QStringLiteral("IMAGE_DIRECTORY_ENTRY_TLS"));

        list->ColumnClick(0); // ascending again
        QCOMPARE(ColumnTexts(list, 0).last(), QStringLiteral("_lfanew"));
        list->ColumnClick(0); // descending
        QCOMPARE(ColumnTexts(list, 0).first(), QStringLiteral("_lfanew"));
        QVERIFY(!SortDescending);
    }

    void sortingByAnAbsentSubItem() {
        const auto page = BuildPage(kImportDescriptorPage);
        QVERIFY(page);
        ImageBuilder builder;
        // Mixed case on purpose: by raw bytes 'Z' (0x5A) comes before 'a' (0x61), while folded to
        // uppercase "ALPHA" comes before "ZETA".
        builder.imports = {{"a.dll", {ImportThunk::ByName("Zeta", 1), ImportThunk::ByName("alpha", 2)}}};
        const HeldImage image(builder.Build());
        Fill(kImportDescriptorPage, image, *page);
        ReportList* functions = page->Control(3);
        QCOMPARE(functions->Count(), size_t(2));
        // This ascending click moves no row but still flips the direction, which is why the next
        // click sorts descending.
        functions->ColumnClick(3); // "函数RVA": no row has it, all keys are empty
        QCOMPARE(ColumnTexts(functions, 0), (QStringList{"Zeta", "alpha"})); // equal keys keep their order
        functions->ColumnClick(0); // descending by name, case folded: Zeta before alpha
        QCOMPARE(ColumnTexts(functions, 0), (QStringList{"Zeta", "alpha"}));
        // The click that proves the fold: the rows change places here, whereas a comparison by raw
        // bytes would put Zeta first in ascending order.
        functions->ColumnClick(0); // ascending
        QCOMPARE(ColumnTexts(functions, 0), (QStringList{"alpha", "Zeta"}));
    }
};

// Runs the tests under a QCoreApplication, so no test here may rely on a GUI application object.
// The .moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(LayoutTests)
#include "LayoutTests.moc"
