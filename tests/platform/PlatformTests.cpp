// The data side of the platform: geometry, ANSI text, report lists and tab sheets.
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "Geometry.h"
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
        QTest::newRow("left, top, bottom: taller only") << unsigned(akLeft | akTop | akBottom) << Bounds{10, 20, 100, 110};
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
        // The UTF-8 form, which long names are kept in, is the same text.
        QCOMPARE(QString::fromUtf8(DecodeAnsiToUtf8(std::string_view(held.get(), size_t(bytes.size())))), text);
    }

    void reportListKeepsIdentityThroughSorts() {
        ReportList list;
        list.AddColumn("a");
        list.AddColumn("b");
        list.BeginUpdate();
        for (const char* caption : {"c", "a", "b"})
            list.AddItem(caption, {QString()});
        list.EndUpdate();
        list.SortItems([](const SortEntry& x, const SortEntry& y, int) { return CompareFolded(x.foldedKey, y.foldedKey); },
                       0);
        QCOMPARE(list.Items()[0].Caption(), QStringLiteral("a"));
        QCOMPARE(list.RowOfId(0), 2);  // "c" was created first
        list.SetSubItemById(0, 0, "value of c");
        list.SetSubItemById(1, 3, "grown");  // a sub-item past the existing ones
        QCOMPARE(list.Items()[2].Text(1), QStringLiteral("value of c"));
        QCOMPARE(list.Items()[0].SubItemCount(), size_t(4));
        QCOMPARE(list.RowOfId(7), -1);
        // Cells an item does not have read as empty, also through the model.
        QCOMPARE(list.Items()[1].Text(5), QString());
        QCOMPARE(list.data(list.index(1, 1)).toString(), QString());
        QCOMPARE(list.headerData(1, Qt::Horizontal).toString(), QStringLiteral("b"));
    }

    // Cells are kept in the list's store, as Latin-1 when every unit fits and as UTF-16
    // otherwise; a long text given as a string is kept once however many rows show it,
    // and rows rewritten at every fill do not make the store grow without end.
    void itemCellsStoredOnceEach() {
        ReportList list;
        const QString wide = QString::fromUtf16(u"取值");
        const QString accented = QString::fromUtf16(u"caf\u00E9");
        list.AddItem(QStringLiteral("e_magic"), {QStringLiteral("0x00000001"), QString(), wide, accented});
        const ReportItem& first = list.Items()[0];
        QCOMPARE(first.SubItems(), (std::vector<QString>{"0x00000001", QString(), wide, accented}));
        QVERIFY(first.Cell(1).IsLatin1());
        QVERIFY(!first.Cell(3).IsLatin1());
        QVERIFY(first.Cell(4).IsLatin1());
        QCOMPARE(first.Text(5), QString());
        QCOMPARE(first.Cell(-1).size(), 0);

        const QString longName(300, QChar(u'n'));
        const size_t before = list.CellBytes();
        for (int row = 0; row < 1000; ++row)
            list.AddItem(QStringLiteral("x"), {longName});
        QVERIFY(list.CellBytes() - before < 1000 * 16 + 2 * 300);
        QCOMPARE(list.Items().back().Text(1), longName);
        // A long UTF-8 text too, at one byte for each ASCII character.
        const QByteArray longUtf8 = QString(300, QChar(u'u')).toUtf8() + "\xE5\xAF\xBC";
        const size_t beforeUtf8 = list.CellBytes();
        for (int row = 0; row < 1000; ++row)
            list.AddItem(QStringLiteral("y"), {longUtf8});
        QVERIFY(list.CellBytes() - beforeUtf8 < 1000 * 16 + 303);
        QCOMPARE(list.Items().back().Text(1), QString::fromUtf8(longUtf8));
        // A view has no string to share: its row keeps the text.
        list.AddItem(QStringView(longName).left(200));
        QCOMPARE(list.Items().back().Caption(), QString(200, QChar(u'n')));

        const size_t filled = list.CellBytes();
        for (int fill = 0; fill < 5000; ++fill)
            list.SetSubItemById(0, 0, QString::number(fill));
        QVERIFY(list.CellBytes() < filled + 16 * 1024);
        QCOMPARE(list.Items()[0].SubItems(), (std::vector<QString>{"4999", QString(), wide, accented}));
        QCOMPARE(list.Items()[1].Text(1), longName);
        QCOMPARE(list.Items()[1001].Text(1), QString::fromUtf8(longUtf8));

        // A very long cell set after the item was made; texts given as UTF-8 literals.
        const QString huge(70000, QChar(u'h'));
        list.SetSubItemById(1, 2, huge);
        QCOMPARE(list.Items()[1].Text(3), huge);
        list.AddItem("名字", {"ä"});
        QCOMPARE(list.Items().back().Caption(), QString::fromUtf16(u"名字"));
        QCOMPARE(list.Items().back().Text(1), QString::fromUtf16(u"ä"));
    }

    void appendingManyItemsResetsTheModelOnce() {
        ReportList list;
        list.AddColumn("a");
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
        list.BeginUpdate();
        list.Clear();
        for (int i = 0; i < 1000; ++i)
            list.AddItem(QString::number(i));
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
        sheet.FreeControl(second);  // no longer the sheet's: nothing happens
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
