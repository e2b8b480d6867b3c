// The data side of the platform: geometry, ANSI text, report lists and tab sheets.
#include <iconv.h>

#include <QtTest>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Geometry.h"
#include "PathText.h"
#include "ReportList.h"
#include "TabSheet.h"
#include "Text.h"
#include "TextForm.h"
#include "Utf8Text.h"

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// One code point as UTF-8, written independently of the decoder it checks.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

// The cells a row has, as VisitCells gives them.
std::vector<std::string> CellsOf(const ReportList& list, size_t row) {
    std::vector<std::string> cells;
    list.VisitCells(row, [&cells](std::string_view cell) { cells.emplace_back(cell); });
    return cells;
}

} // namespace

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
            << QByteArray("a\tb\nc\rd\x1B[31m\x7F\xC2\x85\xC2\x9F")
            << QByteArray("a\\x09b\\x0Ac\\x0Dd\\x1B[31m\\x7F\\xC2\\x85\\xC2\\x9F");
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
        AppendJsonString(out, path.toStdString());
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
        QCOMPARE(DecodeAnsi(std::string_view(held.get(), size_t(bytes.size()))), text.toStdString());
        // Into a string that held a longer text before: nothing of that is left.
        std::string reused(3 * size_t(bytes.size()) + 40, 'x');
        DecodeAnsi(std::string_view(held.get(), size_t(bytes.size())), reused);
        QCOMPARE(reused, text.toStdString());
    }

    // The sort compares UTF-8 bytes and relies on every decoded name lying in the
    // Basic Multilingual Plane, where byte order is UTF-16 unit order; the escapers
    // rely on it giving no C1 control. Every one- and two-byte sequence, through
    // glibc's decoder as the lists get it.
    void codePage936DecodesIntoTheBasicPlaneOnly() {
        iconv_t handle = iconv_open("UTF-32LE", "CP936");
        QVERIFY(handle != iconv_t(-1));
        char32_t highest = 0;
        size_t decoded = 0;
        const auto check = [&](const char* bytes, size_t size) {
            char* in = const_cast<char*>(bytes);
            size_t inLeft = size;
            char32_t out[4] = {};
            char* outAt = reinterpret_cast<char*>(out);
            size_t outLeft = sizeof(out);
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
            if (iconv(handle, &in, &inLeft, &outAt, &outLeft) == size_t(-1) || inLeft != 0)
                return;
            std::string utf8;
            for (const char32_t* c = out; c < reinterpret_cast<char32_t*>(outAt); ++c) {
                ++decoded;
                highest = std::max(highest, *c);
                QVERIFY2(*c < 0x10000, qPrintable(QString::number(uint(*c), 16)));
                QVERIFY2(*c < 0xD800 || *c > 0xDFFF, qPrintable(QString::number(uint(*c), 16)));
                QVERIFY2(*c < 0x80 || *c > 0x9F, qPrintable(QString::number(uint(*c), 16)));
                AppendUtf8(utf8, *c);
            }
            // The decoder as the lists use it gives the same characters.
            QCOMPARE(DecodeAnsi(std::string_view(bytes, size)), utf8);
        };
        for (int first = 0; first < 256; ++first) {
            const char one[] = {char(first)};
            check(one, 1);
            for (int second = 0; second < 256; ++second) {
                const char two[] = {char(first), char(second)};
                check(two, 2);
            }
        }
        iconv_close(handle);
        QCOMPARE(highest, char32_t(0xFFE5));
        // The single bytes and some twenty thousand characters: the table was read.
        QVERIFY(decoded > 20000);
    }

    void reportListKeepsIdentityThroughSorts() {
        ReportList list;
        list.AddColumn("a");
        list.AddColumn("b");
        list.BeginUpdate();
        for (const char* caption : {"c", "a", "b"})
            list.AddItem(caption, {""});
        list.EndUpdate();
        list.SortItems(0, false);
        QCOMPARE(list.View(0, 0), "a");
        QCOMPARE(list.RowOfId(0), 2); // "c" was created first
        QCOMPARE(list.IdOf(2), 0u);
        list.SetSubItemById(0, 0, "value of c");
        QCOMPARE(list.View(2, 1), "value of c");
        QCOMPARE(CellsOf(list, 0).size(), size_t(2));
        QCOMPARE(list.RowOfId(7), -1);
        // Cells an item does not have read as empty.
        QCOMPARE(list.View(1, 5), "");
        QCOMPARE(list.View(1, -1), "");
    }

    // The list says which sort gave it its order, for its header to show: the last
    // one, also on a list too short to move, until Clear starts a new order; a list
    // that was empty already tells its views of that too, so that a header showing
    // the sort is told to stop.
    void reportListKnowsItsLastSortUntilCleared() {
        struct Resets : ReportListObserver {
            int count = 0;
            void RowsReset() override { ++count; }
        } resets;
        const auto sorted = [](const ReportList& list) {
            return std::pair{list.Sorted().column, list.Sorted().descending};
        };
        ReportList list;
        list.AddColumn("a");
        list.AddColumn("b");
        list.AddObserver(&resets);
        QCOMPARE(sorted(list), std::pair(-1, false));
        list.SortItems(1, true);
        QCOMPARE(sorted(list), std::pair(1, true));
        list.AddItem("one", {"1"});
        list.SortItems(0, false);
        QCOMPARE(sorted(list), std::pair(0, false));
        list.AddItem("two", {"2"});
        list.SortItems(1, true);
        QCOMPARE(sorted(list), std::pair(1, true));
        QCOMPARE(list.View(0, 0), "two");
        resets.count = 0;
        list.Clear();
        QCOMPARE(sorted(list), std::pair(-1, false));
        QCOMPARE(resets.count, 1);
        list.SortItems(0, true);
        list.Clear();
        QCOMPARE(sorted(list), std::pair(-1, false));
        QCOMPARE(resets.count, 2);
        // Emptied and never sorted since: nothing to tell.
        list.Clear();
        QCOMPARE(resets.count, 2);
        list.RemoveObserver(&resets);
    }

    // A sub-item the item does not have is never written: not the one just past its
    // last, not one further, not on an item that does not exist.
    void setSubItemByIdWritesOnlyCellsTheItemHas() {
        ReportList list;
        list.AddItem("first", {"a", "b"});
        list.AddItem("second", {"c"});
        list.SetSubItemById(0, 2, "past the last");
        list.SetSubItemById(0, 7, "further");
        list.SetSubItemById(2, 0, "no such item");
        QCOMPARE(CellsOf(list, 0).size(), size_t(3));
        QCOMPARE(list.View(0, 3), "");
        QCOMPARE(list.View(1, 0), "second");
        QCOMPARE(list.View(1, 1), "c");
        QCOMPARE(CellsOf(list, 1).size(), size_t(2));
        // The last sub-item itself is written.
        list.SetSubItemById(0, 1, "last");
        QCOMPARE(list.View(0, 2), "last");
        QCOMPARE(list.View(0, 1), "a");
    }

    // Cells are copied into the list; a kept text is held once, however many rows
    // show it, and reads like a copied one.
    void itemCellsStoredOnceEach() {
        ReportList list;
        list.AddItem("e_magic", {"0x00000001", "", "取值", "caf\u00E9"});
        QCOMPARE(CellsOf(list, 0), (std::vector<std::string>{"e_magic", "0x00000001", "", "取值", "caf\u00E9"}));
        QCOMPARE(list.View(0, 5), "");

        const std::string longName(1500, 'n');
        const size_t kept = list.KeepText(longName);
        for (int row = 0; row < 1000; ++row)
            list.AddCells({{"x"}, {{}, kept}, {"tail"}});
        const std::string_view shown = list.View(1, 1);
        for (size_t row = 1; row <= 1000; ++row) {
            QCOMPARE(list.View(row, 1), longName);
            // One text: every row's cell is the same bytes.
            QCOMPARE(static_cast<const void*>(list.View(row, 1).data()), static_cast<const void*>(shown.data()));
            QCOMPARE(list.View(row, 2), "tail");
        }
        QCOMPARE(list.View(0, 0), "e_magic");

        for (int fill = 0; fill < 5000; ++fill)
            list.SetSubItemById(0, 0, std::to_string(fill));
        QCOMPARE(list.View(0, 1), "4999");
        QCOMPARE(list.View(0, 2), "");
        QCOMPARE(list.View(1, 1), longName);

        // Cells longer than a cell's size can say, given and written.
        const std::string huge(70000, 'h');
        list.AddItem(huge, {"after"});
        QCOMPARE(list.View(list.Count() - 1, 0), huge);
        QCOMPARE(list.View(list.Count() - 1, 1), "after");
        list.SetSubItemById(1, 1, huge);
        QCOMPARE(list.View(1, 2), huge);
        QCOMPARE(list.View(1, 1), longName);

        // A cleared list forgets its kept texts; an index from before keeps nothing.
        list.Clear();
        list.AddCells({{"y"}, {"copied", kept}});
        QCOMPARE(list.View(0, 1), "copied");
    }

    // Short cells are copied by words that may overlap: every length up to past the
    // word sizes reads back byte for byte, from sources of exactly that size (so that
    // the sanitizer sees a read past one), beside a cell before and after it.
    void cellsOfEveryShortLength() {
        ReportList list;
        std::vector<std::string> expected;
        for (size_t length = 0; length <= 40; ++length) {
            const std::unique_ptr<char[]> held(new char[length == 0 ? 1 : length]);
            for (size_t i = 0; i < length; ++i)
                held[i] = char('a' + (7 * i + length) % 26);
            const std::string_view text(held.get(), length);
            expected.emplace_back(text);
            list.AddCells({{"<"}, {text}, {">"}});
            list.AddItem(text, {text});
        }
        for (size_t length = 0; length <= 40; ++length) {
            QCOMPARE(list.View(2 * length, 0), "<");
            QCOMPARE(list.View(2 * length, 1), expected[length]);
            QCOMPARE(list.View(2 * length, 2), ">");
            QCOMPARE(list.View(2 * length + 1, 0), expected[length]);
            QCOMPARE(list.View(2 * length + 1, 1), expected[length]);
        }
    }

    // The texts lie in blocks an item never straddles: items that fill many blocks,
    // and items larger than the largest block, read back as they were given.
    void itemsAcrossManyBlocks() {
        ReportList list;
        const auto cell = [](size_t row, size_t column, size_t length) {
            std::string text = std::to_string(row) + "/" + std::to_string(column) + ":";
            text.resize(length, char('a' + (row + column) % 26));
            return text;
        };
        list.BeginUpdate();
        for (size_t row = 0; row < 5000; ++row) {
            const size_t length = 1 + (row * 7919) % 997;
            list.AddItem(cell(row, 0, length), {cell(row, 1, length), cell(row, 2, 3)});
        }
        // Larger than the largest block, in one cell each and in all of them together.
        list.AddItem(cell(5000, 0, 60000), std::vector<std::string>(10, cell(5000, 1, 60000)));
        list.AddItem("after", {"the large one"});
        list.EndUpdate();
        QCOMPARE(list.Count(), size_t(5002));
        for (size_t row = 0; row < 5000; ++row) {
            const size_t length = 1 + (row * 7919) % 997;
            QCOMPARE(list.View(row, 0), cell(row, 0, length));
            QCOMPARE(list.View(row, 1), cell(row, 1, length));
            QCOMPARE(list.View(row, 2), cell(row, 2, 3));
        }
        QCOMPARE(CellsOf(list, 5000).size(), size_t(11));
        QCOMPARE(list.View(5000, 0), cell(5000, 0, 60000));
        QCOMPARE(list.View(5000, 10), cell(5000, 1, 60000));
        QCOMPARE(list.View(5001, 1), "the large one");
    }

    void appendingManyItemsResetsTheViewsOnce() {
        struct Counts : ReportListObserver {
            int resets = 0;
            int changes = 0;
            void RowsReset() override { ++resets; }
            void CellsChanged() override { ++changes; }
        } counts;
        ReportList list;
        list.AddColumn("a");
        list.AddObserver(&counts);
        list.BeginUpdate();
        list.Clear();
        for (int i = 0; i < 1000; ++i)
            list.AddItem(std::to_string(i), {""});
        list.EndUpdate();
        QCOMPARE(counts.resets, 1);
        QCOMPARE(list.Count(), size_t(1000));
        // Writing cells only is one change of the cells, not a reset.
        list.BeginUpdate();
        list.SetSubItemById(3, 0, "x");
        list.SetSubItemById(4, 0, "y");
        list.EndUpdate();
        QCOMPARE(counts.resets, 1);
        QCOMPARE(counts.changes, 1);
        // Outside an update each change is told at once; a removed observer hears nothing.
        list.AddItem("z");
        QCOMPARE(counts.resets, 2);
        list.RemoveObserver(&counts);
        list.AddItem("w");
        QCOMPARE(counts.resets, 2);
    }

    void tabSheetOwnsListsInCreationOrder() {
        struct Removals : TabSheetObserver {
            int count = 0;
            void ControlRemoved(ReportList*) override { ++count; }
        } removals;
        TabSheet sheet("page");
        sheet.AddObserver(&removals);
        ReportList* first = sheet.CreateList();
        ReportList* second = sheet.CreateList();
        ReportList* third = sheet.CreateList();
        sheet.FreeControl(second);
        QCOMPARE(sheet.ControlCount(), 2);
        QCOMPARE(sheet.Control(0), first);
        QCOMPARE(sheet.Control(1), third);
        QCOMPARE(sheet.Control(2), nullptr);
        QCOMPARE(removals.count, 1);
        sheet.FreeControl(second); // no longer the sheet's: nothing happens
        QCOMPARE(removals.count, 1);

        first->SetBounds({0, 0, 994, 534});
        first->anchors = kAllAnchors;
        third->SetBounds({0, 0, 994, 100});
        third->anchors = akLeft | akTop | akRight;
        sheet.SetSize({1096, 634});
        QCOMPARE(first->bounds, (Bounds{0, 0, 1094, 634}));
        QCOMPARE(third->bounds, (Bounds{0, 0, 1094, 100}));
        sheet.RemoveObserver(&removals);
    }
};

QTEST_GUILESS_MAIN(PlatformTests)
#include "PlatformTests.moc"
