// The data side of the platform: geometry, ANSI text, report lists and tab sheets.
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "Geometry.h"
#include "PathText.h"
#include "ReportList.h"
#include "TabSheet.h"
#include "Text.h"

Q_DECLARE_METATYPE(std::vector<int>)

class PlatformTests : public QObject {
    Q_OBJECT

private slots:
    void autoColumnWidths_data() {
        QTest::addColumn<std::vector<int>>("fixed");
        QTest::addColumn<int>("client");
        QTest::addColumn<std::vector<int>>("widths");
        QTest::newRow("first automatic column takes the remainder")
            << std::vector<int>{-1, 30, -1, -1} << 131 << std::vector<int>{35, 30, 33, 33};
        QTest::newRow("fixed columns only") << std::vector<int>{80, 350, 120} << 300 << std::vector<int>{80, 350, 120};
        QTest::newRow("one automatic column takes all that is left")
            << std::vector<int>{200, -1} << 994 << std::vector<int>{200, 794};
        QTest::newRow("fixed wider than the client: shares are zero, never negative")
            << std::vector<int>{300, -1, -1} << 100 << std::vector<int>{300, 0, 0};
    }
    void autoColumnWidths() {
        QFETCH(std::vector<int>, fixed);
        QFETCH(int, client);
        QFETCH(std::vector<int>, widths);
        QCOMPARE(AutoColumnWidths(fixed, client), widths);
    }

    void anchors_data() {
        QTest::addColumn<unsigned>("anchors");
        QTest::addColumn<Bounds>("after");
        // A control at (10, 20), 100 × 50, in a parent growing from 400 × 300 to 500 × 360.
        QTest::newRow("all sides stretch") << unsigned(kAllAnchors) << Bounds{10, 20, 200, 110};
        QTest::newRow("left, top, right: wider only") << unsigned(akLeft | akTop | akRight) << Bounds{10, 20, 200, 50};
        QTest::newRow("left, top, bottom: taller only")
            << unsigned(akLeft | akTop | akBottom) << Bounds{10, 20, 100, 110};
        QTest::newRow("left and top: stays") << unsigned(akLeft | akTop) << Bounds{10, 20, 100, 50};
        QTest::newRow("right and bottom: moves") << unsigned(akRight | akBottom) << Bounds{110, 80, 100, 50};
    }
    void anchors() {
        QFETCH(unsigned, anchors);
        QFETCH(Bounds, after);
        QCOMPARE(ApplyAnchors({10, 20, 100, 50}, anchors, {400, 300}, {500, 360}), after);
        // Shrinking back restores the original bounds.
        QCOMPARE(ApplyAnchors(after, anchors, {500, 360}, {400, 300}), (Bounds{10, 20, 100, 50}));
    }

    void escapedPath_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("plain ASCII and UTF-8 copied") << QByteArray("dir/导出.dll") << QByteArray("dir/导出.dll");
        QTest::newRow("bytes that are not UTF-8") << QByteArray("x\xFE\xFF.dll") << QByteArray("x\\xFE\\xFF.dll");
        QTest::newRow("a backslash doubles, so a literal \\xFE stays apart from the byte")
            << QByteArray("x\\xFE") << QByteArray("x\\\\xFE");
        QTest::newRow("controls: C0, DEL, and both bytes of a C1 control")
            << QByteArray("a\tb\nc\rd\x1B[31m\x7F\xC2\x85")
            << QByteArray("a\\x09b\\x0Ac\\x0Dd\\x1B[31m\\x7F\\xC2\\x85");
        QTest::newRow("U+00A0 is no control") << QByteArray("\xC2\xA0") << QByteArray("\xC2\xA0");
        QTest::newRow("overlong, surrogate, past U+10FFFF, cut short")
            << QByteArray("\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xE5\xAF")
            << QByteArray("\\xC0\\xAF|\\xED\\xA0\\x80|\\xF4\\x90\\x80\\x80|\\xE5\\xAF");
        QTest::newRow("four-byte UTF-8 copied") << QByteArray("\xF0\x9F\x98\x80") << QByteArray("\xF0\x9F\x98\x80");
    }
    void escapedPath() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, escaped);
        QCOMPARE(QByteArray::fromStdString(EscapedPath(path.toStdString())), escaped);
        // What comes out is UTF-8 with no control byte, so it is one line on any terminal.
        const std::string out = EscapedPath(path.toStdString());
        QVERIFY(IsUtf8(out));
        for (const char byte : out)
            QVERIFY(static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F);
    }

    // A name in JSON: the text a parser reads back, U+FFFD for each byte that is
    // not UTF-8, and the bytes themselves in base64.
    void jsonName_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<QByteArray>("base64");
        QTest::newRow("empty") << QByteArray() << QByteArray("\"\"") << QByteArray();
        QTest::newRow("UTF-8 copied") << QByteArray("dir/导出.dll") << QByteArray("\"dir/导出.dll\"")
                                      << QByteArray("ZGlyL+WvvOWHui5kbGw=");
        QTest::newRow("one U+FFFD per byte that is not UTF-8")
            << QByteArray("x\xFE\xFF") << QByteArray("\"x\xEF\xBF\xBD\xEF\xBF\xBD\"") << QByteArray("eP7/");
        QTest::newRow("a lead byte cut short, then ASCII")
            << QByteArray("\xE5\xAFz") << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBDz\"") << QByteArray("5a96");
        QTest::newRow("quote, backslash and controls escaped")
            << QByteArray("a\"b\\c\td\ne\rf\x1B\x01") << QByteArray("\"a\\\"b\\\\c\\td\\ne\\rf\\u001b\\u0001\"")
            << QByteArray("YSJiXGMJZAplDWYbAQ==");
        QTest::newRow("NUL") << QByteArray("\0", 1) << QByteArray("\"\\u0000\"") << QByteArray("AA==");
        QTest::newRow("DEL and C1 stay as JSON allows them")
            << QByteArray("\x7F\xC2\x85") << QByteArray("\"\x7F\xC2\x85\"") << QByteArray("f8KF");
    }
    void jsonName() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, literal);
        QFETCH(QByteArray, base64);
        std::string out;
        AppendJsonName(out, path.toStdString());
        QCOMPARE(QByteArray::fromStdString(out), literal);
        out.clear();
        AppendBase64(out, path.toStdString());
        QCOMPARE(QByteArray::fromStdString(out), base64);
        QCOMPARE(QByteArray::fromBase64(base64), path);
    }

    void decodeAnsi_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII unchanged") << QByteArray("KERNEL32.dll") << QStringLiteral("KERNEL32.dll");
        QTest::newRow("GBK") << QByteArray("\xB5\xBC\xB3\xF6.dll") << QString::fromUtf16(u"导出.dll");
        QTest::newRow("invalid trail byte") << QByteArray("a\x81\x20z") << QString::fromUtf16(u"a\uFFFD z");
        QTest::newRow("lead byte cut by the end") << QByteArray("ab\xB5") << QString::fromUtf16(u"ab\uFFFD");
        QTest::newRow("0xFF is no GBK byte") << QByteArray("\xFF\xFF") << QString::fromUtf16(u"\uFFFD\uFFFD");
        QTest::newRow("empty") << QByteArray() << QString();
        // Longer than one piece of the UTF-8 decoder's output, with a pair across the seam.
        QByteArray gbk = QByteArray(4095, 'a') + "\xB5\xBC";
        QString decoded = QString(4095, QChar(u'a')) + QString::fromUtf16(u"导");
        for (int i = 0; i < 1500; ++i) {
            gbk += "\xB3\xF6\xFF";
            decoded += QString::fromUtf16(u"出\uFFFD");
        }
        QTest::newRow("long") << gbk << decoded;
    }
    void decodeAnsi() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // An exact-size copy, so that a read past the bytes given is caught.
        std::unique_ptr<char[]> held(new char[size_t(bytes.size()) + 1]);
        std::copy(bytes.begin(), bytes.end(), held.get());
        QCOMPARE(DecodeAnsi(std::string_view(held.get(), size_t(bytes.size()))), text);
    }

    void reportListKeepsIdentityThroughSorts() {
        ReportList list;
        list.AddColumn("a");
        list.AddColumn("b");
        list.BeginUpdate();
        for (const char* caption : {"c", "a", "b"})
            list.AddItem(caption, {QString()});
        list.EndUpdate();
        list.SortItems([](const SortEntry& x, const SortEntry& y, int) { return CompareText(x.key, y.key); }, 0);
        QCOMPARE(list.Text(0, 0), QStringLiteral("a"));
        QCOMPARE(list.RowOfId(0), 2); // "c" was created first
        QCOMPARE(list.IdOf(2), 0u);
        list.SetSubItemById(0, 0, "value of c");
        list.SetSubItemById(1, 3, "none"); // a sub-item the item does not have: nothing happens
        QCOMPARE(list.Text(2, 1), QStringLiteral("value of c"));
        QCOMPARE(list.CellCount(0), size_t(2));
        QCOMPARE(list.RowOfId(7), -1);
        // Cells an item does not have read as empty, also through the model.
        QCOMPARE(list.Text(1, 5), QString());
        QCOMPARE(list.Text(1, -1), QString());
        QCOMPARE(list.data(list.index(1, 1)).toString(), QString());
        QCOMPARE(list.headerData(1, Qt::Horizontal).toString(), QStringLiteral("b"));
    }

    // Short cells are copied into the list, long ones kept whole and shared with the
    // string they came in, however many rows show them.
    void itemCellsStoredOnceEach() {
        ReportList list;
        const QString wide = QString::fromUtf16(u"取值");
        const QString accented = QString::fromUtf16(u"caf\u00E9");
        list.AddItem(QStringLiteral("e_magic"), {QStringLiteral("0x00000001"), QString(), wide, accented});
        QCOMPARE(list.CellCount(0), size_t(5));
        const QStringList first{list.Text(0, 0), list.Text(0, 1), list.Text(0, 2), list.Text(0, 3), list.Text(0, 4)};
        QCOMPARE(first, (QStringList{"e_magic", "0x00000001", QString(), wide, accented}));
        QCOMPARE(list.Text(0, 5), QString());

        const QString longName(ReportList::kCopiedUnits + 1, QChar(u'n'));
        const QString longest(ReportList::kCopiedUnits, QChar(u's'));
        for (int row = 0; row < 1000; ++row)
            list.AddItem(QStringLiteral("x"), {longName, longest});
        for (size_t row = 1; row <= 1000; ++row) {
            QVERIFY(list.Text(row, 1).isSharedWith(longName));
            QCOMPARE(list.Text(row, 2), longest);
            QVERIFY(!list.Text(row, 2).isSharedWith(longest)); // copied
        }
        QCOMPARE(list.View(1000, 1), QStringView(longName));

        for (int fill = 0; fill < 5000; ++fill)
            list.SetSubItemById(0, 0, QString::number(fill));
        QCOMPARE(list.Text(0, 1), QStringLiteral("4999"));
        QCOMPARE(list.Text(0, 2), QString());
        QCOMPARE(list.Text(1, 1), longName);

        // A very long cell set after the item was made; texts given as UTF-8 literals.
        const QString huge(70000, QChar(u'h'));
        list.SetSubItemById(1, 1, huge);
        QCOMPARE(list.Text(1, 2), huge);
        QCOMPARE(list.Text(1, 1), longName);
        list.AddItem("名字", {"ä"});
        QCOMPARE(list.Text(list.Count() - 1, 0), QString::fromUtf16(u"名字"));
        QCOMPARE(list.Text(list.Count() - 1, 1), QString::fromUtf16(u"ä"));
    }

    void appendingManyItemsResetsTheModelOnce() {
        ReportList list;
        list.AddColumn("a");
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
        list.BeginUpdate();
        list.Clear();
        for (int i = 0; i < 1000; ++i)
            list.AddItem(QString::number(i), {QString()});
        list.EndUpdate();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(list.rowCount(), 1000);
        // Writing cells only is one change of the data, not a reset.
        list.BeginUpdate();
        list.SetSubItemById(3, 0, "x");
        list.SetSubItemById(4, 0, "y");
        list.EndUpdate();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(changes.count(), 1);
    }

    void tabSheetOwnsListsInCreationOrder() {
        TabSheet sheet("page");
        QSignalSpy removed(&sheet, &TabSheet::controlRemoved);
        ReportList* first = sheet.CreateList();
        ReportList* second = sheet.CreateList();
        ReportList* third = sheet.CreateList();
        sheet.FreeControl(second);
        QCOMPARE(sheet.ControlCount(), 2);
        QCOMPARE(sheet.Control(0), first);
        QCOMPARE(sheet.Control(1), third);
        QCOMPARE(sheet.Control(2), nullptr);
        QCOMPARE(removed.count(), 1);
        sheet.FreeControl(second); // no longer the sheet's: nothing happens
        QCOMPARE(removed.count(), 1);

        first->SetBounds({0, 0, 994, 534});
        first->anchors = kAllAnchors;
        third->SetBounds({0, 0, 994, 100});
        third->anchors = akLeft | akTop | akRight;
        sheet.SetSize({1096, 634});
        QCOMPARE(first->bounds, (Bounds{0, 0, 1094, 634}));
        QCOMPARE(third->bounds, (Bounds{0, 0, 1094, 100}));
    }
};

QTEST_GUILESS_MAIN(PlatformTests)
#include "PlatformTests.moc"
