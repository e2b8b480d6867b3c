// The dump's pages tls, delay_imports, resources and version filled from images
// made in code: each in both layouts, and each malformed table read as far as it
// goes, with its warning.
#include <QtTest>

#include <memory>

#include "Create.h"
#include "DelayImportPage.h"
#include "DumpTables.h"
#include "PageSupport.h"
#include "ResourcePage.h"
#include "TlsPage.h"
#include "VersionPage.h"

namespace {

struct FilledPage {
    std::unique_ptr<TabSheet> sheet;
    PageWarnings warnings;
    const ReportList* List(int position) const { return sheet->Control(position); }
};

FilledPage Fill(const DumpPageRow& row, const ImageView* view) {
    FilledPage page{std::make_unique<TabSheet>(row.caption, row.name), {}};
    if (!row.build(page.sheet.get()))
        qFatal("the page %s was not built", row.name);
    row.fill(view, *page.sheet, page.warnings);
    return page;
}

QString Hex(uint64_t value, int digits) {
    return QStringLiteral("0x%1").arg(value, digits, 16, QChar(u'0')).toUpper().replace(QStringLiteral("0X"), "0x");
}

ImageBuilder Builder(bool pe32Plus) {
    return pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
}

ImageLayout LayoutOf(bool pe32Plus) {
    return pe32Plus ? ImageLayout::Pe32Plus : ImageLayout::Pe32;
}

// The file offset of the section the tables were put in: the last one.
uint32_t TableOffset(const BuiltImage& image) {
    const uint16_t sections = image.Peek<uint16_t>(image.ntOffset + 6);
    return image.Peek<uint32_t>(image.sectionTableOffset + 40 * (sections - 1u) + 20);
}

constexpr uint32_t kTlsEntryIndex = 9;
constexpr uint32_t kDelayEntryIndex = 13;
constexpr uint32_t kResourceEntryIndex = 2;

// A tree of three types: a named one, ICON with two languages and VERSION.
std::vector<ResourceLeaf> ThreeTypes() {
    return {
        {uint16_t(16), uint16_t(1), 0x0409, std::vector<uint8_t>(8, 0xAB)},
        {u"MYTYPE", std::u16string(u"CONF\xD800IG\xD83D\xDE00"), 0x0407, {1, 2, 3}, 1252},
        {uint16_t(3), uint16_t(2), 0x0409, {4, 5}},
        {uint16_t(3), uint16_t(2), 0x0407, {6}},
    };
}

// The resource tree's image, and the file offset of its section.
BuiltImage ResourceImage(const ResourceTree& tree) {
    return WithTable(ImageBuilder(), ".rsrc", kResourceEntryIndex, tree.bytes, uint32_t(tree.bytes.data.size()));
}

} // namespace

class DumpFillerTests : public QObject {
    Q_OBJECT

private slots:
    void init() { SortDescending = false; }

    void tlsDirectoryInTheLayoutsWidths_data() {
        QTest::addColumn<bool>("pe32Plus");
        QTest::newRow("PE32") << false;
        QTest::newRow("PE32+") << true;
    }
    void tlsDirectoryInTheLayoutsWidths() {
        QFETCH(bool, pe32Plus);
        const ImageBuilder b = Builder(pe32Plus);
        const uint64_t base = pe32Plus ? b.imageBase64 : b.imageBase;
        const int digits = pe32Plus ? 16 : 8;
        const SectionBytes table = TlsTable(b, {base + 0x1004, base + 0x1008});
        const HeldImage image(WithTable(b, ".tls", kTlsEntryIndex, table, pe32Plus ? 40 : 24), LayoutOf(pe32Plus));
        const FilledPage page = Fill(kTlsPage, image.view());
        QVERIFY(page.warnings.empty());
        const ReportList* fields = page.List(0);
        QCOMPARE(fields->Count(), size_t(6));
        QCOMPARE(ValueOf(fields, "StartAddressOfRawData"), Hex(base + 0x3030, digits));
        QCOMPARE(ValueOf(fields, "EndAddressOfRawData"), Hex(base + 0x3038, digits));
        QCOMPARE(ValueOf(fields, "AddressOfIndex"), Hex(base + 0x3038, digits));
        QCOMPARE(ValueOf(fields, "AddressOfCallBacks"), Hex(base + 0x3040, digits));
        // The last two fields are 32 bits wide in both layouts.
        QCOMPARE(ValueOf(fields, "SizeOfZeroFill"), QStringLiteral("0x00000010"));
        QCOMPARE(ValueOf(fields, "Characteristics"), QStringLiteral("0x00000000"));
        QCOMPARE(Rows(page.List(1)), (std::vector<QStringList>{{Hex(base + 0x1004, digits), "0x00001004"},
                                                               {Hex(base + 0x1008, digits), "0x00001008"}}));
        // The rows are named by their ASCII names, which are also their captions.
        QCOMPARE(ColumnTexts(fields, 0).join(u' '),
                 QStringLiteral("StartAddressOfRawData EndAddressOfRawData AddressOfIndex AddressOfCallBacks "
                                "SizeOfZeroFill Characteristics"));
    }

    // A callback array without its zero entry, cut at every length from its start to
    // past its end: the whole entries before the cut are rows, and a cut before the
    // zero entry is a warning.
    void tlsCallbacksPastTheEndOfTheFile_data() {
        QTest::addColumn<bool>("pe32Plus");
        QTest::newRow("PE32") << false;
        QTest::newRow("PE32+") << true;
    }
    void tlsCallbacksPastTheEndOfTheFile() {
        QFETCH(bool, pe32Plus);
        const ImageBuilder b = Builder(pe32Plus);
        const uint64_t base = pe32Plus ? b.imageBase64 : b.imageBase;
        const size_t width = pe32Plus ? 8 : 4;
        const BuiltImage built =
            WithTable(b, ".tls", kTlsEntryIndex, TlsTable(b, {base + 0x1001, base + 0x1002, base + 0x1003}), 24);
        const size_t array = TableOffset(built) + kTlsCallbacksAt;
        for (size_t size = array; size <= array + 4 * width; ++size) {
            const HeldImage image(built.bytes, size, LayoutOf(pe32Plus));
            const FilledPage page = Fill(kTlsPage, image.view());
            const size_t whole = std::min<size_t>((size - array) / width, 3);
            QCOMPARE(page.List(1)->Count(), whole);
            if (whole > 0)
                QCOMPARE(CellText(page.List(1), whole - 1, 1), Hex(0x1000 + whole, 8));
            // Up to the zero entry's last byte the array is cut short.
            const bool cut = size < array + 4 * width;
            QCOMPARE(page.warnings.size(), size_t(cut ? 1 : 0));
            // An array that starts at the file's very end lies wholly outside it.
            if (cut)
                QVERIFY(page.warnings[0].find(size == array ? "lies outside the file"
                                                            : "runs off the end of the file") != std::string::npos);
            // The directory itself lies whole inside every prefix here.
            QCOMPARE(ValueOf(page.List(0), "AddressOfCallBacks"), Hex(base + 0x3040, pe32Plus ? 16 : 8));
        }
    }

    // A directory cut by the file's end gives the fields that lie before it; one
    // whose entry is beyond NumberOfRvaAndSizes, or whose RVA is 0, gives none.
    void tlsDirectoryCutOrAbsent() {
        const ImageBuilder b;
        const BuiltImage built = WithTable(b, ".tls", kTlsEntryIndex, TlsTable(b, {}), 24);
        const HeldImage cut(built.bytes, TableOffset(built) + 10);
        const FilledPage partial = Fill(kTlsPage, cut.view());
        QCOMPARE(ColumnTexts(partial.List(0), 1).join(u' '), QStringLiteral("0x00403030 0x00403038    "));
        QCOMPARE(partial.warnings.size(), size_t(1));

        ImageBuilder few = b;
        few.numberOfRvaAndSizes = 9;
        const HeldImage undeclared(WithTable(few, ".tls", kTlsEntryIndex, TlsTable(few, {0x401000}), 24));
        const HeldImage none(b.Build());
        for (const HeldImage* image : {&undeclared, &none}) {
            const FilledPage page = Fill(kTlsPage, image->view());
            QCOMPARE(ColumnTexts(page.List(0), 1).join(u' '), QStringLiteral("     "));
            QCOMPARE(page.List(1)->Count(), size_t(0));
            QVERIFY(page.warnings.empty());
        }
    }

    // The RVA form in both layouts and the old form of virtual addresses read alike:
    // the descriptors' fields as they lie, the functions by name or ordinal.
    void delayImportsInBothForms_data() {
        QTest::addColumn<bool>("pe32Plus");
        QTest::addColumn<bool>("addresses");
        QTest::newRow("PE32, RVAs") << false << false;
        QTest::newRow("PE32, virtual addresses") << false << true;
        QTest::newRow("PE32+, RVAs") << true << false;
    }
    void delayImportsInBothForms() {
        QFETCH(bool, pe32Plus);
        QFETCH(bool, addresses);
        const ImageBuilder b = Builder(pe32Plus);
        const std::vector<ImportDll> dlls = {
            {"USER32.dll", {ImportThunk::ByName("MessageBoxW", 0x285), ImportThunk::ByOrdinal(17)}, true, 0x5E000000},
            {"comdlg32.dll", {ImportThunk::ByName("GetOpenFileNameW", 0x0C)}},
        };
        const SectionBytes table = DelayTable(b, dlls, addresses);
        const HeldImage image(WithTable(b, ".didat", kDelayEntryIndex, table, 96), LayoutOf(pe32Plus));
        const FilledPage page = Fill(kDelayImportPage, image.view());
        QVERIFY(page.warnings.empty());
        const ReportList* descriptors = page.List(0);
        QCOMPARE(descriptors->Count(), size_t(2));
        QCOMPARE(ColumnTexts(descriptors, 0), (QStringList{"USER32.dll", "comdlg32.dll"}));
        QCOMPARE(ColumnTexts(descriptors, 1),
                 (QStringList{addresses ? "0x00000000" : "0x00000001", addresses ? "0x00000000" : "0x00000001"}));
        // The fields as the file holds them: in the old form, ImageBase + RVA.
        const uint32_t base = addresses ? b.imageBase : 0;
        const uint32_t nameTable = table.Peek<uint32_t>(16);
        QCOMPARE(CellText(descriptors, 0, 5), Hex(nameTable, 8));
        QVERIFY(nameTable - base >= 0x3000 && nameTable - base < 0x3100);
        QCOMPARE(CellText(descriptors, 0, 8), QStringLiteral("0x5E000000"));
        const int digits = pe32Plus ? 16 : 8;
        const uint64_t ordinalFlag = pe32Plus ? 0x8000000000000000u : 0x80000000u;
        const std::vector<QStringList> functions = Rows(descriptors == nullptr ? nullptr : page.List(1));
        QCOMPARE(functions.size(), size_t(3));
        QCOMPARE(functions[0].mid(0, 4), (QStringList{"MessageBoxW", "0x0285", "", "USER32.dll"}));
        QCOMPARE(functions[1], (QStringList{"", "", "0x0011", "USER32.dll", Hex(ordinalFlag | 17, digits)}));
        QCOMPARE(functions[2].mid(0, 4), (QStringList{"GetOpenFileNameW", "0x000C", "", "comdlg32.dll"}));
    }

    // A name table cut by the file's end: the entries before the cut, and a warning.
    void delayNameTableCutByTheFilesEnd() {
        const ImageBuilder b;
        const SectionBytes table =
            DelayTable(b, {{"a.dll", {ImportThunk::ByOrdinal(1), ImportThunk::ByOrdinal(2)}}}, false);
        const BuiltImage built = WithTable(b, ".didat", kDelayEntryIndex, table, 64);
        const size_t names = TableOffset(built) + (table.Peek<uint32_t>(16) - table.rva);
        for (size_t size = names + 1; size <= names + 12; ++size) {
            const HeldImage image(built.bytes, size);
            const FilledPage page = Fill(kDelayImportPage, image.view());
            QCOMPARE(page.List(1)->Count(), std::min<size_t>((size - names) / 4, 2));
            QCOMPARE(page.warnings.size(), size_t(size < names + 12 ? 1 : 0));
        }
    }

    // Descriptors that run to the file's end without the zero descriptor: those that
    // lie whole inside the file, and a warning.
    void delayDescriptorsCutByTheFilesEnd() {
        const ImageBuilder b;
        const BuiltImage built = WithTable(b, ".didat", kDelayEntryIndex,
                                           DelayTable(b, {{"a.dll", {ImportThunk::ByOrdinal(1)}}}, false), 64);
        const size_t descriptors = TableOffset(built);
        for (size_t size = descriptors; size <= descriptors + 64; size += 8) {
            const HeldImage image(built.bytes, size);
            const FilledPage page = Fill(kDelayImportPage, image.view());
            QCOMPARE(page.List(0)->Count(), size_t(size >= descriptors + 32 ? 1 : 0));
            // The name table lies after the two descriptors: in no prefix here.
            QCOMPARE(page.List(1)->Count(), size_t(0));
            const bool named = size >= descriptors + 32;
            QCOMPARE(page.warnings.size(), size_t((size < descriptors + 64 ? 1 : 0) + (named ? 1 : 0)));
            if (named)
                QVERIFY(page.warnings[0].find("name table at RVA 0x00003040 lies outside") != std::string::npos);
        }
    }

    // One row per data entry in file order: ids and names at each level (a lone
    // surrogate escaped, a pair decoded), the standard type's name, and where the
    // data lies.
    void resourceTreeRows() {
        const ResourceTree tree = ResourceTable(ThreeTypes());
        const BuiltImage built = ResourceImage(tree);
        const HeldImage image(built);
        const FilledPage page = Fill(kResourcePage, image.view());
        QVERIFY(page.warnings.empty());
        const auto dataAt = [&](size_t leaf) { return tree.bytes.Peek<uint32_t>(tree.dataEntries[leaf]); };
        const auto offsetOf = [&](size_t leaf) { return Hex(dataAt(leaf) - 0x3000 + TableOffset(built), 8); };
        QCOMPARE(Rows(page.List(0)), (std::vector<QStringList>{
                                         {"", "MYTYPE", "", QStringLiteral("CONF\\ud800IG\U0001F600"), "0x00000407",
                                          Hex(dataAt(1), 8), "0x00000003", "0x000004E4", offsetOf(1)},
                                         {"0x00000003", "RT_ICON", "0x00000002", "", "0x00000409", Hex(dataAt(2), 8),
                                          "0x00000002", "0x00000000", offsetOf(2)},
                                         {"0x00000003", "RT_ICON", "0x00000002", "", "0x00000407", Hex(dataAt(3), 8),
                                          "0x00000001", "0x00000000", offsetOf(3)},
                                         {"0x00000010", "RT_VERSION", "0x00000001", "", "0x00000409", Hex(dataAt(0), 8),
                                          "0x00000008", "0x00000000", offsetOf(0)},
                                     }));
    }

    // Names past the longest shown whole are cut there and marked, a UTF-16 name
    // never inside a surrogate pair; a name that long shown by many rows is kept once.
    void longNamesAreCut() {
        const QString mark = QStringLiteral("\u2026");
        {
            std::u16string type(5000, u'A');
            type[4095] = 0xD83D; // the cut would split this pair
            type[4096] = 0xDE00;
            const std::u16string name(4096, u'B');
            const HeldImage image(ResourceImage(ResourceTable({{type, name, 0x0409, {1}}, {type, name, 0x0407, {2}}})));
            const FilledPage page = Fill(kResourcePage, image.view());
            QCOMPARE(CellText(page.List(0), 0, 1), QString(4095, u'A') + mark);
            // 4,096 units are 8,192 bytes: shown whole.
            QCOMPARE(CellText(page.List(0), 1, 3), QString(4096, u'B'));
            QVERIFY(page.warnings.empty());
        }
        {
            const ImageBuilder b;
            const std::string name(9000, 'f');
            const HeldImage image(WithTable(
                b, ".didat", kDelayEntryIndex,
                DelayTable(b, {{"a.dll", {ImportThunk::ByName(name, 1), ImportThunk::ByName(name.substr(1), 2)}}},
                           false),
                64));
            const FilledPage page = Fill(kDelayImportPage, image.view());
            QCOMPARE(ColumnTexts(page.List(1), 0),
                     (QStringList{QString(8192, u'f') + mark, QString(8192, u'f') + mark}));
        }
    }

    // A directory entered again from inside itself, and one below the third level:
    // each ends its branch with a warning, and the entries beside it are still read.
    void resourceLoopsAndDepthEndTheirBranch_data() {
        QTest::addColumn<int>("directory"); // whose first entry is pointed elsewhere
        QTest::addColumn<int>("target");    // the directory it then leads to
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("rows");
        // The directories in walk order: 0 root, 1 MYTYPE, 2 its CONFIG, 3 ICON, 4 its
        // name 2, 5 VERSION, 6 its name 1.
        QTest::newRow("the root's first entry leads to the root") << 0 << 0 << "entered again" << 3;
        QTest::newRow("a type's name leads to its type") << 3 << 3 << "entered again" << 2;
        QTest::newRow("a name leads back to the root") << 4 << 0 << "below the third level" << 3;
        QTest::newRow("a language leads to another type") << 2 << 5 << "below the third level" << 3;
    }
    void resourceLoopsAndDepthEndTheirBranch() {
        QFETCH(int, directory);
        QFETCH(int, target);
        QFETCH(QString, warning);
        QFETCH(int, rows);
        ResourceTree tree = ResourceTable(ThreeTypes());
        QCOMPARE(tree.directories.size(), size_t(7));
        tree.bytes.Put<uint32_t>(tree.directories[size_t(directory)] + 16 + 4,
                                 0x80000000u | tree.directories[size_t(target)]);
        const HeldImage image(ResourceImage(tree));
        const FilledPage page = Fill(kResourcePage, image.view());
        QCOMPARE(page.warnings.size(), size_t(1));
        QVERIFY2(QString::fromStdString(page.warnings[0]).contains(warning), page.warnings[0].c_str());
        QCOMPARE(page.List(0)->Count(), size_t(rows));
    }

    // Every prefix of the image, each in a buffer of exactly its size: never more rows
    // than the whole tree has, and those of the whole file at its full size.
    void resourceTreeCutAtEveryLength() {
        const BuiltImage built = ResourceImage(ResourceTable(ThreeTypes()));
        for (size_t size = TableOffset(built); size <= built.bytes.size(); ++size) {
            const HeldImage image(built.bytes, size);
            const FilledPage page = Fill(kResourcePage, image.view());
            QVERIFY(page.List(0)->Count() <= 4);
            QVERIFY(page.List(0)->Count() == 4 || !page.warnings.empty());
        }
    }

    // A version block with two languages: the fixed file info, and each table's
    // strings under its language and code page, UTF-16 decoded (a lone surrogate
    // escaped). The block is found as the first RT_VERSION entry of the tree.
    void versionWithTwoLanguages_data() {
        QTest::addColumn<bool>("pe32Plus");
        QTest::newRow("PE32") << false;
        QTest::newRow("PE32+") << true;
    }
    void versionWithTwoLanguages() {
        QFETCH(bool, pe32Plus);
        VersionInfo info;
        info.fileVersion[0] = 10;
        info.fileVersion[3] = 65535;
        info.fileFlags = 0x09;
        info.tables = {{"040904B0", {{u"CompanyName", u"Vorlin"}, {u"FileVersion", u"10.2.3.65535"}}},
                       {"040704E4", {{u"CompanyName", u"Vorl\xDC00in"}, {u"Comments", u""}}}};
        const std::vector<ResourceLeaf> leaves = {{uint16_t(3), uint16_t(1), 0x0409, {1, 2, 3, 4}},
                                                  {uint16_t(16), uint16_t(1), 0x0409, VersionBlock(info)}};
        const ResourceTree tree = ResourceTable(leaves);
        const ImageBuilder b = Builder(pe32Plus);
        const HeldImage image(WithTable(b, ".rsrc", kResourceEntryIndex, tree.bytes, uint32_t(tree.bytes.data.size())),
                              LayoutOf(pe32Plus));
        const FilledPage page = Fill(kVersionPage, image.view());
        QVERIFY(page.warnings.empty());
        const ReportList* fixed = page.List(0);
        QCOMPARE(fixed->Count(), kVersionFieldNames.size());
        QCOMPARE(ValueOf(fixed, "dwSignature"), QStringLiteral("0xFEEF04BD"));
        QCOMPARE(ValueOf(fixed, "dwFileVersionMS"), QStringLiteral("0x000A0002"));
        QCOMPARE(ValueOf(fixed, "dwFileFlags"), QStringLiteral("0x00000009<VS_FF_DEBUG|VS_FF_PRIVATEBUILD>"));
        QCOMPARE(ValueOf(fixed, "dwFileOS"), QStringLiteral("0x00040004<VOS_NT_WINDOWS32>"));
        QCOMPARE(ValueOf(fixed, "dwFileType"), QStringLiteral("0x00000002<VFT_DLL>"));
        QCOMPARE(ValueOf(fixed, "FileVersion"), QStringLiteral("10.2.3.65535"));
        QCOMPARE(ValueOf(fixed, "ProductVersion"), QStringLiteral("5.6.7.8"));
        QCOMPARE(Rows(page.List(1)), (std::vector<QStringList>{
                                         {"040904B0", "CompanyName", "Vorlin"},
                                         {"040904B0", "FileVersion", "10.2.3.65535"},
                                         {"040704E4", "CompanyName", QStringLiteral("Vorl\\udc00in")},
                                         {"040704E4", "Comments", ""},
                                     }));
    }

    // Lengths that disagree: a string whose wLength runs past its table's end is read
    // up to that end; a table whose wLength is shorter than its header ends the
    // walk of its parent there. Each is a warning; the strings before it stay.
    void versionLengthsThatDisagree() {
        VersionInfo info;
        info.tables = {{"040904B0", {{u"A", u"first"}, {u"B", u"second"}}}, {"040704E4", {{u"C", u"third"}}}};
        const std::vector<uint8_t> block = VersionBlock(info);
        // The blocks in order: root, StringFileInfo, table 1, A, B, table 2, C.
        std::vector<size_t> starts;
        for (size_t at = 0; at + 6 <= block.size(); at += 2) {
            for (const char* key : {"VS_VERSION_INFO", "StringFileInfo", "040904B0", "A", "B", "040704E4", "C"}) {
                bool same = at + 6 + 2 * std::strlen(key) + 2 <= block.size();
                for (size_t i = 0; same && i <= std::strlen(key); ++i)
                    same = block[at + 6 + 2 * i] == uint8_t(key[i]) && block[at + 7 + 2 * i] == 0;
                if (same)
                    starts.push_back(at);
            }
        }
        QCOMPARE(starts.size(), size_t(7));
        const struct {
            const char* name;
            size_t block;
            uint16_t length;
            std::vector<QStringList> rows;
        } cases[] = {
            {"B runs past its table",
             4,
             0x400,
             {{"040904B0", "A", "first"}, {"040904B0", "B", "second"}, {"040704E4", "C", "third"}}},
            {"table 1 shorter than its header", 2, 2, {}},
            {"table 2 longer than StringFileInfo",
             5,
             0x1000,
             {{"040904B0", "A", "first"}, {"040904B0", "B", "second"}, {"040704E4", "C", "third"}}},
        };
        for (const auto& c : cases) {
            std::vector<uint8_t> poked = block;
            PutLE<uint16_t>(poked, starts[c.block], c.length);
            const ResourceTree tree = ResourceTable({{uint16_t(16), uint16_t(1), 0x0409, poked}});
            const HeldImage image(ResourceImage(tree));
            const FilledPage page = Fill(kVersionPage, image.view());
            QVERIFY2(Rows(page.List(1)) == c.rows, c.name);
            QVERIFY2(page.warnings.size() == 1, c.name);
            QVERIFY2(page.warnings[0].find("the version block at RVA") != std::string::npos, c.name);
            QCOMPARE(ValueOf(page.List(0), "FileVersion"), QStringLiteral("1.2.3.4"));
        }
    }

    // Every prefix of a version resource's image, each in a buffer of exactly its
    // size: the strings read are always the first ones of the whole.
    void versionCutAtEveryLength() {
        VersionInfo info;
        info.tables = {{"040904B0", {{u"A", u"first"}, {u"B", u"second"}}}};
        const ResourceTree tree = ResourceTable({{uint16_t(16), uint16_t(1), 0x0409, VersionBlock(info)}});
        const BuiltImage built = ResourceImage(tree);
        const std::vector<QStringList> whole = {{"040904B0", "A", "first"}, {"040904B0", "B", "second"}};
        for (size_t size = TableOffset(built); size <= built.bytes.size(); ++size) {
            const HeldImage image(built.bytes, size);
            const FilledPage page = Fill(kVersionPage, image.view());
            const std::vector<QStringList> rows = Rows(page.List(1));
            QVERIFY(rows.size() <= whole.size());
            for (size_t row = 0; row + 1 < rows.size(); ++row)
                QCOMPARE(rows[row], whole[row]);
        }
    }
};

QTEST_GUILESS_MAIN(DumpFillerTests)
#include "DumpFillerTests.moc"
