// The column sort through the path a click takes: the list's column click, its
// handler ListViewColumnClick and the list's sort, on lists made by the factory and
// the page layouts.
#include <QtTest>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "Create.h"
#include "PageSupport.h"
#include "Text.h"

namespace {

// A sheet with one list from the factory, one column per caption.
struct FactoryList {
    std::unique_ptr<TabSheet> sheet = std::make_unique<TabSheet>("sort");
    ReportList* list = nullptr;

    explicit FactoryList(int columns = 1) {
        list = CreateReportListView(sheet.get());
        for (int column = 0; column < columns; ++column)
            list->AddColumn("column " + std::to_string(column));
    }
};

// The creation numbers of the rows in their current order.
std::vector<uint32_t> Ids(const ReportList* list) {
    std::vector<uint32_t> ids;
    for (size_t row = 0; row < list->Count(); ++row)
        ids.push_back(list->IdOf(row));
    return ids;
}

// Checks that the rows are ordered by the column's key, ascending or descending, and
// that rows of equal keys keep the order given by before (the creation numbers in
// their order before the sort). The keys are ASCII, so raising their letters and
// comparing units is the sort's comparison.
bool SortedStably(const ReportList* list, int column, bool descending, const std::vector<uint32_t>& before,
                  QString* why) {
    std::vector<size_t> rank(before.size());
    for (size_t i = 0; i < before.size(); ++i)
        rank[before[i]] = i;
    for (size_t row = 1; row < list->Count(); ++row) {
        const QString a = CellText(list, row - 1, column).toUpper();
        const QString b = CellText(list, row, column).toUpper();
        const bool inOrder = descending ? a >= b : a <= b;
        if (!inOrder) {
            *why = QStringLiteral("row %1: \"%2\" then \"%3\"").arg(row).arg(a, b);
            return false;
        }
        if (a == b && rank[list->IdOf(row - 1)] > rank[list->IdOf(row)]) {
            *why = QStringLiteral("rows %1 and %2 of equal key \"%3\" swapped").arg(row - 1).arg(row).arg(a);
            return false;
        }
    }
    return true;
}

// Two texts and the sign of CompareText(first, second).
struct OrderCase {
    const char* name;
    const char16_t* first;
    const char16_t* second;
    int sign;
};
const OrderCase kOrderCases[] = {
    {"ASCII letters compare without case", u"abc", u"ABC", 0},
    {"mixed case, equal", u"GetLastError", u"getlasterror", 0},
    {"the first differing unit decides", u"abd", u"ABC", 1},
    {"letters compare as uppercase: '_' after 'e'", u"_lfanew", u"e_magic", 1},
    {"letters compare as uppercase: '[' after 'a'", u"[", u"a", 1},
    {"'Z' after 'a'", u"Z", u"a", 1},
    {"'`' after 'Z'", u"`", u"Z", 1},
    {"'z' and 'Z' equal: the fold reaches the last letter", u"z", u"Z", 0},
    {"'z' before '[' as 'Z' is", u"z", u"[", -1},
    {"the cut mark U+2026 before U+FFFD", u"\u2026", u"\uFFFD", -1},
    {"a Chinese character after the cut mark", u"\u5BFC", u"\u2026", 1},
    {"U+FFE5, the highest of code page 936, before U+FFFD", u"\uFFE5", u"\uFFFD", -1},
    {"U+00FF before U+0100: two bytes of UTF-8 each", u"\u00FF", u"\u0100", -1},
    {"U+07FF before U+0800: two bytes before three", u"\u07FF", u"\u0800", -1},
    {"e acute after E acute: no fold outside ASCII", u"\u00E9", u"\u00C9", 1},
    {"y diaeresis before Y diaeresis (U+0178)", u"\u00FF", u"\u0178", -1},
    {"Greek alpha after Alpha", u"\u03B1", u"\u0391", 1},
    {"a prefix sorts first", u"ab", u"abc", -1},
    {"a prefix sorts first, whatever the case", u"AB", u"abc", -1},
    {"the empty text first", u"", u"a", -1},
    {"a Chinese prefix", u"名", u"名字", -1},
    {"hex digits: A after 9", u"0x0000000A", u"0x00000009", 1},
    {"hex texts in numeric order", u"0x0000FFFF", u"0x00010000", -1},
    {"hex: F before 10 in the next place", u"0x000000FF", u"0x00000100", -1},
};

// A random text for the sort to order: one of a few beginnings that many texts share
// (some longer than the sixteen bytes the list's sort reads before it compares whole
// texts), then random bytes, many of them where the fold matters: the letters at
// both ends and the bytes beside them, bytes of UTF-8 from 0x80 up, and NUL.
std::string RandomText(std::mt19937& random, const std::string& shared) {
    static const std::string kStarts[] = {"", "a", "Ab", "0x0000", "GetProcAddressFor", "getprocaddressfor_Z"};
    static const char kBytes[] = {'a', 'z', 'A', 'Z',  'm',    'M',    '@',    '[',    '`',    '{',   '_',
                                  '0', '9', ' ', '\0', '\x7f', '\x80', '\xc3', '\xa9', '\xe5', '\xff'};
    std::string text = shared;
    if (random() % 2 == 0)
        text += kStarts[random() % std::size(kStarts)];
    const size_t length = random() % 4 == 0 ? random() % 40 : random() % 6;
    for (size_t i = 0; i < length; ++i)
        text += kBytes[random() % std::size(kBytes)];
    return text;
}

// The rows' creation numbers in the order the plain comparison gives: CompareText of
// the cells, negated when descending, in a stable sort of the rows as they stand.
std::vector<uint32_t> PlainOrder(const ReportList* list, int column, bool descending) {
    std::vector<size_t> rows(list->Count());
    for (size_t row = 0; row < rows.size(); ++row)
        rows[row] = row;
    std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
        const int r = CompareText(list->View(a, column), list->View(b, column));
        return (descending ? -r : r) < 0;
    });
    std::vector<uint32_t> ids(rows.size());
    std::transform(rows.begin(), rows.end(), ids.begin(), [&](size_t row) { return list->IdOf(row); });
    return ids;
}

} // namespace

class SortTests : public QObject {
    Q_OBJECT

private slots:
    void init() { SortDescending = false; }

    // How two texts compare, seen as the order a click leaves two rows in. Each pair is
    // inserted in both orders and sorted by an ascending and by a descending click, so
    // that "equal" (the insertion order stays) differs from "before" and from "after".
    void textOrder_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("sign"); // of CompareText(first, second)
        for (const OrderCase& c : kOrderCases)
            QTest::newRow(c.name) << QString::fromUtf16(c.first) << QString::fromUtf16(c.second) << c.sign;
    }
    void textOrder() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, sign);
        for (const bool descending : {false, true}) {
            for (const bool firstInserted : {true, false}) {
                // Ascending sorts take the even clicks, descending ones the odd.
                SortDescending = descending;
                FactoryList made;
                made.list->AddItem((firstInserted ? first : second).toStdString());
                made.list->AddItem((firstInserted ? second : first).toStdString());
                made.list->ColumnClick(0);
                QCOMPARE(SortDescending, !descending);
                const int effective = descending ? -sign : sign;
                const QString expectedFirst = effective < 0   ? first
                                              : effective > 0 ? second
                                              : firstInserted ? first
                                                              : second;
                QVERIFY2(CellText(made.list, 0, 0) == expectedFirst,
                         qPrintable(QStringLiteral("%1, inserted %2: got \"%3\" first")
                                        .arg(descending ? "descending" : "ascending",
                                             firstInserted ? "in order" : "reversed", CellText(made.list, 0, 0))));
            }
        }
    }

    // Equal keys are common (every thunk row of one DLL shows its name, every row of
    // an unfilled column is empty): many rows of few keys, sorted again and again,
    // keep the order they had among rows of the same key.
    void equalKeysKeepTheirOrder() {
        FactoryList made(4);
        const std::string keys[] = {"KERNEL32.dll", "kernel32.DLL", "msvcrt.dll", "", "0x00000001", "ws2_32.dll"};
        uint32_t state = 12345;
        for (int i = 0; i < 600; ++i) {
            state = state * 1103515245u + 12345u;
            const std::string& key = keys[(state >> 16) % std::size(keys)];
            const std::string& other = keys[(state >> 8) % 3];
            // Column 3 is never filled: its key is empty on every row.
            made.list->AddItem(QStringLiteral("row %1").arg(i, 4, 10, QChar(u'0')).toStdString(), {key, other});
        }
        struct Click {
            int column;
            bool descending;
        };
        const Click clicks[] = {{1, false}, {1, true}, {2, false}, {1, true}, {3, false}, {2, true}};
        for (const Click& click : clicks) {
            const std::vector<uint32_t> before = Ids(made.list);
            QCOMPARE(SortDescending, click.descending);
            made.list->ColumnClick(click.column);
            QString why;
            QVERIFY2(SortedStably(made.list, click.column, click.descending, before, &why),
                     qPrintable(QStringLiteral("click on column %1: %2").arg(click.column).arg(why)));
            const std::vector<uint32_t> now = Ids(made.list);
            if (click.column == 3)
                QCOMPARE(now, before); // all keys empty: nothing moves
        }
    }

    // Random lists sorted by clicks on random columns, each sort from the order the last
    // one left, give the order of the plain comparison. The texts share beginnings of
    // every length, and many are equal; rows have fewer cells than the list has
    // columns, the missing ones sorting as empty; some texts are kept by the list.
    void theOrderIsThatOfThePlainComparison() {
        std::mt19937 random(20261225);
        for (int trial = 0; trial < 300; ++trial) {
            const int columns = 1 + int(random() % 4);
            FactoryList made(columns);
            // In some lists every text of every column begins with the same bytes.
            const std::string shared =
                trial % 3 == 0 ? std::string("ExportedFunction_0x0000").substr(0, random() % 24) : std::string();
            std::vector<std::string> pool(8);
            for (std::string& text : pool)
                text = RandomText(random, shared);
            const size_t rows = trial < 20 ? size_t(trial % 4) : random() % 200;
            made.list->BeginUpdate();
            for (size_t row = 0; row < rows; ++row) {
                const auto text = [&] {
                    return random() % 3 == 0 ? pool[random() % pool.size()] : RandomText(random, shared);
                };
                if (columns >= 2 && random() % 8 == 0) {
                    const std::string caption = text();
                    made.list->AddCells({{caption}, {std::string_view(), made.list->KeepText(text())}});
                    continue;
                }
                std::vector<std::string> subItems(random() % size_t(columns));
                for (std::string& subItem : subItems)
                    subItem = text();
                made.list->AddItem(text(), subItems);
            }
            made.list->EndUpdate();
            for (int click = 0; click < 4; ++click) {
                const int column = int(random() % size_t(columns));
                const bool descending = SortDescending;
                const std::vector<uint32_t> expected = PlainOrder(made.list, column, descending);
                made.list->ColumnClick(column);
                QVERIFY2(Ids(made.list) == expected, qPrintable(QStringLiteral("trial %1, click %2 on column %3, %4")
                                                                    .arg(trial)
                                                                    .arg(click)
                                                                    .arg(column)
                                                                    .arg(descending ? "descending" : "ascending")));
            }
        }
    }

    // One direction for every list on every page: each click flips it, whichever list
    // was clicked. The DOS header page sorted ascending puts "_lfanew" after every "e_".
    void theDirectionIsSharedByEveryList() {
        auto dos = BuildPage(kDosHeaderPage);
        auto directory = BuildPage(kDataDirectoryPage);
        QVERIFY(dos && directory);
        const QStringList ascending{"e_cblp",   "e_cp",    "e_cparhdr",  "e_crlc",     "e_cs",    "e_csum",    "e_ip",
                                    "e_lfarlc", "e_magic", "e_maxalloc", "e_minalloc", "e_oemid", "e_oeminfo", "e_ovno",
                                    "e_res",    "e_res2",  "e_sp",       "e_ss",       "_lfanew"};
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());

        dos->Control(0)->ColumnClick(0);
        QCOMPARE(ColumnTexts(dos->Control(0), 0), ascending);
        // The second click, on another page's list: descending.
        directory->Control(0)->ColumnClick(0);
        QCOMPARE(CellText(directory->Control(0), 0, 0), QStringLiteral("IMAGE_DIRECTORY_ENTRY_TLS"));
        QCOMPARE(CellText(directory->Control(0), 15, 0), QStringLiteral("IMAGE_DIRECTORY_ENTRY_??????"));
        // The third, back on the first list: ascending again, then descending on another column.
        dos->Control(0)->ColumnClick(0);
        QCOMPARE(ColumnTexts(dos->Control(0), 0), ascending);
        dos->Control(0)->ColumnClick(0);
        QCOMPARE(ColumnTexts(dos->Control(0), 0), descending);
        QCOMPARE(SortDescending, false);
    }

    // The function list's fourth column, which no row fills: every key is empty, the
    // sort raises nothing and the rows stay as they were.
    void anUnfilledColumnSortsAsEmpty() {
        auto imports = BuildPage(kImportDescriptorPage);
        QVERIFY(imports);
        ReportList* functions = imports->Control(3);
        for (const char* name : {"b", "a", "c"})
            functions->AddItem(name, {"0x0000", "x.dll"});
        for (int click = 0; click < 2; ++click) {
            functions->ColumnClick(3);
            QCOMPARE(ColumnTexts(functions, 0), (QStringList{"b", "a", "c"}));
            QCOMPARE(CellText(functions, 0, 3), QString());
        }
    }
};

QTEST_GUILESS_MAIN(SortTests)
#include "SortTests.moc"
