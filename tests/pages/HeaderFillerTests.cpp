// The DOS, file and optional header pages filled from images.
#include <QtTest>

#include <cstdio>

#include "Create.h"
#include "Formats.h"
#include "PageFillers.h"
#include "PageSupport.h"
#include "qorPE.h"

// Most tests build a small image in memory, change chosen fields, fill a page and read it back by
// caption through ValueOf, or by row index through Rows. Fields a test does not set show the
// builder's defaults.
class HeaderFillerTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() before each test function and each data row. The sort direction is
    // shared by the lists, so without this reset a column click in one test would change the order
    // another one expects.
    void init() { SortDescending = false; }

    // The value texts against the C library's own "0x%.8X" and "0x%.4X".
    void valueTextsMatchPrintf() {
        // The values sit on the edges of the conversion: 9 to A, F to 10, the 16-bit limit, the
        // sign bit, and zeros between letters.
        for (const uint32_t value : {0u, 1u, 9u, 0xAu, 0xFu, 0x10u, 0x9999u, 0xFFFFu, 0x10000u, 0xA0A0Au, 0x89ABCDEFu,
                                     0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            char expected[16];
            std::snprintf(expected, sizeof expected, "0x%.8X", value);
            QCOMPARE(Hex8(value), std::string(expected));
            QCOMPARE(Pointer8(value), std::string(expected));
            // SetHex4 is given a uint16_t, so a larger value would be cut by the cast and no
            // longer match printf.
            if (value <= 0xFFFF) {
                std::snprintf(expected, sizeof expected, "0x%.4X", value);
                // The string starts longer than the result, so digits left over from it would
                // show: for 1 the text must be "0x0001", not "0x00015678".
                std::string reused = "0x12345678";
                SetHex4(reused, uint16_t(value));
                QCOMPARE(reused, std::string(expected));
            }
        }
    }

    void dosHeaderValues() {
        auto page = BuildPage(kDosHeaderPage);
        QVERIFY(page);
        ImageBuilder builder;
        // Needs more than 16 bits, so a filler reading this field as a word like its neighbours
        // would show 0x00002340.
        builder.lfanew = 0x00012340;
        BuiltImage built = builder.Build();
        // The reserved words show "FILL" whatever they hold.
        built.Poke<uint16_t>(28, 0x1234);
        // Offset 58 is the last of the ten e_res2 words, just before the 4-byte field at 60;
        // offset 28 above is the first word of e_res.
        built.Poke<uint16_t>(58, 0xBEEF);
        const HeldImage image(built);
        Fill(kDosHeaderPage, image, *page);
        const ReportList* list = page->Control(0);
        QCOMPARE(ValueOf(list, "e_magic"), QStringLiteral("0x00005A4D"));
        QCOMPARE(ValueOf(list, "e_cblp"), QStringLiteral("0x00000090"));
        QCOMPARE(ValueOf(list, "e_res"), QStringLiteral("FILL"));
        QCOMPARE(ValueOf(list, "e_res2"), QStringLiteral("FILL"));
        QCOMPARE(ValueOf(list, "_lfanew"), QStringLiteral("0x00012340"));
    }

    // Sorting moves the rows away from header order, so a fill that wrote by current position
    // would put Magic's value beside AddressOfEntryPoint.
    void refillAfterSortWritesBesideTheRightCaption() {
        auto page = BuildPage(kOptionalHeaderPage);
        QVERIFY(page);
        ReportList* list = page->Control(0);
        // The first click after init() sorts the captions in ascending order.
        list->ColumnClick(0);
        QCOMPARE(std::string(list->View(0, 0)), QString::fromUtf16(u"AddressOfEntryPoint<程序入口点RVA>"));
        ImageBuilder builder;
        const HeldImage image(builder.Build());
        Fill(kOptionalHeaderPage, image, *page);
        QCOMPARE(ValueOf(list, QString::fromUtf16(u"Magic<标志字>")), QStringLiteral("0x0000010B"));
        QCOMPARE(ValueOf(list, QStringLiteral("MinorLinkerVersion")), QStringLiteral("0x00000026"));
        QCOMPARE(ValueOf(list, QString::fromUtf16(u"ImageBase<程序默认装载基址>")), QStringLiteral("0x00400000"));
        QCOMPARE(ValueOf(list, QString::fromUtf16(u"NumberOfRvaAndSizes<数据目录表项数>")),
                 QStringLiteral("0x00000010"));
        // The rows keep the sorted order.
        QCOMPARE(std::string(list->View(0, 0)), QString::fromUtf16(u"AddressOfEntryPoint<程序入口点RVA>"));

        // The direction is shared by every list: this second sort is descending.
        auto dos = BuildPage(kDosHeaderPage);
        dos->Control(0)->ColumnClick(0);
        Fill(kDosHeaderPage, image, *dos);
        QCOMPARE(std::string(dos->Control(0)->View(0, 0)), QStringLiteral("_lfanew"));
        QCOMPARE(ValueOf(dos->Control(0), "e_magic"), QStringLiteral("0x00005A4D"));
        // This builder's lfanew was not changed, so the value is its default, 0x80.
        QCOMPARE(ValueOf(dos->Control(0), "_lfanew"), QStringLiteral("0x00000080"));
    }

    void characteristicsText_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        // 0x2102 is 0x2000 + 0x0100 + 0x0002, so three phrases are expected, lowest bit first.
        QTest::newRow("a DLL") << 0x2102 << QString::fromUtf16(u"0x00002102<文件可执行,只在32位平台上运行,dll文件,>");
        QTest::newRow("none") << 0 << QStringLiteral("0x00000000<>");
        QTest::newRow("0x0040 alone is never mentioned") << 0x0040 << QStringLiteral("0x00000040<>");
        // Sixteen set bits give fifteen phrases, because 0x0040 has none.
        QTest::newRow("every bit") << 0xFFFF
                                   << QString::fromUtf16(
                                          u"0x0000FFFF<文件不存在重定位信息,文件可执行,不存在行信息,不存在行号信息,"
                                          u"Agressively trim working set,程序可以处理超过2G地址,小尾方式,"
                                          u"只在32位平台上运行,不包含调试信息,不能从可移动盘运行,不能从网络运行,"
                                          u"系统文件,dll文件,不能在多处理器机器上运行,大尾方式,>");
    }
    void characteristicsText() {
        QFETCH(int, value);
        QFETCH(QString, text);
        auto page = BuildPage(kFileHeaderPage);
        QVERIFY(page);
        ImageBuilder builder;
        builder.characteristics = uint16_t(value);
        const HeldImage image(builder.Build());
        Fill(kFileHeaderPage, image, *page);
        QCOMPARE(ValueOf(page->Control(0), QString::fromUtf16(u"Characteristics<文件属性>")), text);
        // Machine and NumberOfSections must not move with the flags; they show the builder's
        // defaults.
        QCOMPARE(ValueOf(page->Control(0), QString::fromUtf16(u"Machine<运行平台>")), QStringLiteral("0x0000014C"));
        QCOMPARE(ValueOf(page->Control(0), QString::fromUtf16(u"NumberOfSections<文件区块数目>")),
                 QStringLiteral("0x00000002"));
    }

    // A PE32+ optional header read with the PE32 offsets: the 64-bit fields show as halves.
    void pe32PlusReadAsPe32() {
        auto page = BuildPage(kOptionalHeaderPage);
        QVERIFY(page);
        ImageBuilder builder;
        builder.magic = 0x020B;
        BuiltImage built = builder.Build();
        const uint32_t opt = built.optionalOffset;
        // PE32+ has no BaseOfData and keeps an 8-byte ImageBase at offset 24. PE32 reads two
        // 4-byte fields there, at 24 and 28, so 0x0000000140000000 splits into 0x40000000 and
        // 0x00000001.
        built.Poke<uint64_t>(opt + 24, 0x0000000140000000ull); // PE32+ ImageBase
        // Offset 72 starts SizeOfStackReserve in both formats, but PE32 takes only 4 bytes and
        // reads the high half at 76 as the next field, row 25.
        built.Poke<uint64_t>(opt + 72, 0x0000000100100000ull); // PE32+ SizeOfStackReserve
        const HeldImage image(built);
        Fill(kOptionalHeaderPage, image, *page);
        const std::vector<QStringList> rows = Rows(page->Control(0));
        QCOMPARE(rows[0][1], QStringLiteral("0x0000020B"));
        QCOMPARE(rows[8][1], QStringLiteral("0x40000000"));  // "BaseOfData": low half of ImageBase
        QCOMPARE(rows[9][1], QStringLiteral("0x00000001"));  // "ImageBase": its high half
        QCOMPARE(rows[24][1], QStringLiteral("0x00100000")); // low half of SizeOfStackReserve
        QCOMPARE(rows[25][1], QStringLiteral("0x00000001")); // its high half
    }

    // A header that does not lie inside the view leaves empty cells, not the previous image's values.
    void absentHeaderLeavesNoOldValues_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("cut"); // bytes kept from the start of the NT headers
        // The signature takes 4 bytes and the file header 20, so 10 bytes end inside the file
        // header.
        QTest::newRow("file header cut") << int(kFileHeaderPage) << 10;
        // 100 bytes leave 76 for the optional header after the first 24, fewer than the 96 that
        // PE32 needs even before its data directories.
        QTest::newRow("optional header cut") << int(kOptionalHeaderPage) << 100;
    }
    void absentHeaderLeavesNoOldValues() {
        QFETCH(int, kind);
        QFETCH(int, cut);
        auto page = BuildPage(PageKind(kind));
        QVERIFY(page);
        ImageBuilder builder;
        const BuiltImage built = builder.Build();
        // The held image is a temporary that is gone after this statement, yet the page is read on
        // the next line, so its texts must not depend on the image.
        Fill(PageKind(kind), HeldImage(built), *page);
        // Shows that the cells held text before the second fill; otherwise finding them empty
        // below would prove nothing.
        QVERIFY(!std::string(page->Control(0)->View(0, 1)).empty());

        const std::vector<uint8_t> cutBytes(built.bytes.begin(), built.bytes.begin() + built.ntOffset + cut);
        const HeldImage truncated(cutBytes);
        // The cut image must still pass as a PE, so that the empty cells come from the filler's
        // handling of a header that does not fit, not from an image already refused.
        QVERIFY(IsValidPE(truncated.view()));
        Fill(PageKind(kind), truncated, *page);
        // The captions stay; mid(1) drops them and leaves one value cell per row, which must be
        // empty.
        for (const QStringList& row : Rows(page->Control(0)))
            QCOMPARE(row.mid(1), QStringList{QString()});
    }

    void nullViewTouchesNothing() {
        auto page = BuildPage(kDosHeaderPage);
        const HeldImage image(ImageBuilder().Build());
        Fill(kDosHeaderPage, image, *page);
        // Calls the filler directly to pass a null view. Unlike a cut header, which clears the
        // cells, null must keep the values of the previous fill.
        LoadImageDosHeader(nullptr, *page);
        QCOMPARE(ValueOf(page->Control(0), "e_magic"), QStringLiteral("0x00005A4D"));
    }
};

QTEST_GUILESS_MAIN(HeaderFillerTests)
#include "HeaderFillerTests.moc"
