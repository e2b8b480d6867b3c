// Finding rows: RowFinder on a list of its own, and the find box on a window of
// two lists and a button, offscreen, driven by keys as a user drives it.
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "AccessibleEvents.h"
#include "CopyShortcuts.h"
#include "FindBox.h"
#include "ReportListView.h"
#include "RowFinder.h"
#include "WidgetTestMain.h"

namespace {

// The rows the finder tests search, in the shapes the import page has: a short row
// with no cell for the last column, an empty caption, an address column.
void FillImports(ReportList& list) {
    // The tables below count on this order and these texts: "kernel" is in rows 0 and 1, "helper"
    // in 3 and 4, "dll" in all but row 2, "c" in all but row 3. A row added or changed here shifts
    // the expected rows, the match counts and the place where a step wraps.
    list.AddColumn("Name");
    list.AddColumn("Hint");
    list.AddColumn("File");
    list.AddItem("ExitProcess", {"0x0163", "KERNEL32.dll"});  // 0
    list.AddItem("GetTickCount", {"0x0312", "KERNEL32.dll"}); // 1
    list.AddItem("Ärger", {"0x0000ABCD"});                    // 2
    list.AddItem("", {"0x80000007", "helper.dll"});           // 3
    list.AddItem("{brace}", {"0x0001", "helper.dll"});        // 4
}

// Which finder call a table row makes. FirstFrom may answer the current row itself; Next and
// Previous begin beyond it and come back to it only after going round the whole list.
enum class Step { FirstFrom, Next, Previous };

// The counts box told a screen reader since the events were last cleared: the
// notifications shown, by their names.
QStringList CountsTold(const FindBox* box) {
    QStringList told;
    for (const AccessibleEvent& event : AccessibleEvents::OfType(QAccessible::ObjectShow))
        if (event.role == QAccessible::Notification && box->isAncestorOf(qobject_cast<const QWidget*>(event.object)))
            told.push_back(event.name);
    return told;
}

// The accessible child of view's tree that is the first cell of row.
int CellChild(ReportListView* view, int row) {
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(view);
    return tree->indexOfChild(tree->tableInterface()->cellAt(row, 0));
}

// The names of view's cells that the focus was told on, in order.
QStringList CellsFocused(ReportListView* view) {
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(view);
    QStringList names;
    for (const AccessibleEvent& event : AccessibleEvents::OfType(QAccessible::Focus))
        if (event.object == view && event.child >= 0)
            names.push_back(tree->child(event.child)->text(QAccessible::Name));
    return names;
}

} // namespace

// Lets the test table hold a Step in a QVariant. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace, after the enum is defined.
Q_DECLARE_METATYPE(Step)

class FindTests : public QObject {
    Q_OBJECT

private slots:
    void containsIgnoringAsciiCase_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("contains");
        QTest::newRow("inside, other case") << "GetTickCount"
                                            << "TICK" << true;
        // The match begins at the last position where the needle still fits, 9 in a text of 12
        // bytes, so a loop that ends one position early fails here.
        QTest::newRow("at the very end") << "KERNEL32.dll"
                                         << "DLL" << true;
        QTest::newRow("the whole text") << "abc"
                                        << "ABC" << true;
        // Z is the last letter to fold. The needle becomes "zoom", and the text's own Z has to
        // fold as well, or the first byte differs.
        QTest::newRow("the fold reaches z") << "Zoom"
                                            << "zOOM" << true;
        // "é" is C3 A9 and "Ã" C3 83: a shared lead byte is no match.
        QTest::newRow("characters, not bytes") << "caf\u00E9"
                                               << "caf\u00C3" << false;
        // The needle is one byte longer than the text. A length difference taken in an unsigned
        // type would wrap round instead of going below zero.
        QTest::newRow("longer than the text") << "abc"
                                              << "abcd" << false;
        // From position 0 two letters agree and the third does not. The search has to try position
        // 1 next, where "aab" stands; going on behind the letters already compared would miss it.
        QTest::newRow("a false start just before the match") << "aaab"
                                                             << "aab" << true;
        // At position 2 "ab" agrees and then the text ends: a partial match at the end is no
        // match, and the compare must stop there.
        QTest::newRow("cut off by the end") << "xxab"
                                            << "abc" << false;
        // Folding by setting bit 0x20 would turn '[' into '{' and '@' into '`'.
        QTest::newRow("brackets are not letters") << "{brace}"
                                                  << "[BRACE]" << false;
        // With the brackets above, this holds both ends of the folded range: '@' comes right
        // before 'A' in ASCII, and '[' right after 'Z'.
        QTest::newRow("at sign is not a letter") << "`quoted`"
                                                 << "@QUOTED@" << false;
        QTest::newRow("non-ASCII letters keep their case") << "Ärger"
                                                           << "ärger" << false;
        // The two bytes of "Ä" are the same on both sides and pass unfolded, while the ASCII
        // letters after it fold as usual.
        QTest::newRow("non-ASCII letters, same case") << "Ärger"
                                                      << "ÄRG" << true;
        // Every text contains the empty needle at this level. It is the finder that answers no row
        // for an empty text, as its own table expects.
        QTest::newRow("empty needle") << "abc"
                                      << "" << true;
        QTest::newRow("empty text") << ""
                                    << "a" << false;
    }

    void containsIgnoringAsciiCase() {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(bool, contains);
        // The needle goes in already folded and the text as it is, so the function has to fold the
        // text's side itself. toStdString gives UTF-8, so the compare is one of bytes.
        QCOMPARE(ContainsIgnoringAsciiCase(text.toStdString(), FoldAsciiCase(needle.toStdString())), contains);
    }

    // "current" is the row handed to the call, -1 for none. "found" is the row expected back, -1
    // for none. "matches" counts matching rows in the whole list, wherever the search began.
    void finder_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("matches");
        QTest::newRow("part of a name, not its prefix") << "tick" << Step::FirstFrom << 0 << 1 << 1;
        QTest::newRow("a matching current row keeps the selection") << "kernel" << Step::FirstFrom << 1 << 1 << 2;
        // Rows 3 and 4 do not match, so the search goes on from row 0 and finds it there.
        QTest::newRow("at or after the current row, wrapping") << "exit" << Step::FirstFrom << 3 << 0 << 1;
        QTest::newRow("no current row starts at the first") << "helper" << Step::FirstFrom << -1 << 3 << 2;
        QTest::newRow("an address, in another column") << "abcd" << Step::FirstFrom << 0 << 2 << 1;
        QTest::newRow("an empty caption does not hide the row") << "80000007" << Step::FirstFrom << 0 << 3 << 1;
        // Row 0 holds "ExitProcess" and "0x0163" side by side. Joined without a separator they
        // would contain this text, so each cell has to be searched by itself.
        QTest::newRow("the row's cells are not run together") << "Process0x0163" << Step::FirstFrom << 0 << -1 << 0;
        QTest::newRow("non-ASCII case is not ignored") << "ärger" << Step::FirstFrom << 0 << -1 << 0;
        QTest::newRow("empty text finds nothing") << "" << Step::FirstFrom << 0 << -1 << 0;
        QTest::newRow("next after the current row") << "kernel32" << Step::Next << 0 << 1 << 2;
        QTest::newRow("next wraps at the end") << "kernel32" << Step::Next << 1 << 0 << 2;
        QTest::newRow("next from the last row wraps") << "exit" << Step::Next << 4 << 0 << 1;
        // The search passes rows 2, 3, 4 and 0 and looks at row 1 last. A loop that stopped before
        // the current row would find nothing.
        QTest::newRow("next from the only match comes back to it") << "tick" << Step::Next << 1 << 1 << 1;
        QTest::newRow("next with no current row starts at the first") << "helper" << Step::Next << -1 << 3 << 2;
        QTest::newRow("previous before the current row") << "helper" << Step::Previous << 4 << 3 << 2;
        QTest::newRow("previous wraps at the start") << "kernel32" << Step::Previous << 0 << 1 << 2;
        // With no current row the search goes down from row 4 and stops at row 1. Taking -1 for an
        // ordinary row number would begin it at the wrong place.
        QTest::newRow("previous with no current row starts at the last")
            << "kernel32" << Step::Previous << -1 << 1 << 2;
        QTest::newRow("previous, nothing matches") << "zzz" << Step::Previous << 2 << -1 << 0;
    }

    void finder() {
        QFETCH(QString, text);
        QFETCH(Step, step);
        QFETCH(int, current);
        QFETCH(int, found);
        QFETCH(int, matches);

        // The list is declared before the finder that searches it, so it is destroyed after it.
        ReportList list;
        FillImports(list);
        RowFinder finder(list);
        finder.SetText(text.toStdString());
        if (step == Step::FirstFrom) {
            // One call gives both the row and the count; the check at the end holds that count
            // against MatchCount.
            const RowFinder::Found first = finder.FirstFrom(current);
            QCOMPARE(first.row, found);
            QCOMPARE(first.matches, size_t(matches));
        } else {
            QCOMPARE(step == Step::Next ? finder.Next(current) : finder.Previous(current), found);
        }
        // Checked after every kind of step: the count depends on the text alone, not on the
        // current row or the direction.
        QCOMPARE(finder.MatchCount(), size_t(matches));
    }

    // With no rows, the current row 0 passed in does not exist, and a wrap computed modulo the row
    // count would divide by zero. Each call has to answer kNoRow instead.
    void finderOnAnEmptyList() {
        ReportList list;
        list.AddColumn("Name");
        RowFinder finder(list);
        // The column title "Name" contains this letter, yet the count stays 0: titles are not
        // searched.
        finder.SetText("a");
        QCOMPARE(finder.FirstFrom(0).row, RowFinder::kNoRow);
        QCOMPARE(finder.Next(0), RowFinder::kNoRow);
        QCOMPARE(finder.Previous(0), RowFinder::kNoRow);
        QCOMPARE(finder.MatchCount(), size_t(0));
    }

    // The keys a user types into the find box, and where the selection and the
    // box's count end up. Keys: letters are typed; "\n" is Enter, "^" Shift+Enter,
    // ">" F3 and "<" Shift+F3.
    void findBoxKeys_data() {
        QTest::addColumn<int>("selectedBefore"); // -1: no row selected
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<QString>("status");

        // The expected status comes from the box's own functions, so the table fixes the numbers
        // and not the wording.
        const QString two = FindBox::MatchCountText(2);
        QTest::newRow("typing selects the first match") << -1 << "kernel" << 0 << two;
        // Row 0 has a "c" too, but the search begins at row 1 and keeps it. The count is of rows:
        // "GetTickCount" has the letter twice and still counts once, which makes 4 and not 5.
        QTest::newRow("typing starts at the current row") << 1 << "c" << 1 << FindBox::MatchCountText(4);
        QTest::newRow("more letters keep a row that still matches") << 1 << "kernel32.d" << 1 << two;
        // After "t" row 0 still matches through "Exit" and stays selected. "ti" is only in
        // "GetTickCount", so the second letter moves the selection to row 1.
        QTest::newRow("a row that stops matching gives way to the next")
            << 0 << "ti" << 1 << FindBox::MatchCountText(1);
        QTest::newRow("Enter goes to the next match") << -1 << "kernel\n" << 1 << two;
        QTest::newRow("Enter wraps at the end") << -1 << "kernel\n\n" << 0 << two;
        QTest::newRow("Shift+Enter wraps at the start") << -1 << "kernel^" << 1 << two;
        // Typing selects row 3, the first F3 goes to 4, the second wraps to 3, and Shift+F3 wraps
        // back to 4.
        QTest::newRow("F3 and Shift+F3") << -1 << "helper>><" << 4 << two;
        // No cell has a "z", so the search fails from the first letter on and the selection stays
        // at row 2 throughout.
        QTest::newRow("no match leaves the selection") << 2 << "zzz" << 2 << FindBox::NoMatchText();
        QTest::newRow("a part of an address") << -1 << "ABCD" << 2 << FindBox::MatchCountText(1);
    }

    void findBoxKeys() {
        QFETCH(int, selectedBefore);
        QFETCH(QString, keys);
        QFETCH(int, selectedAfter);
        QFETCH(QString, status);

        Window window;
        window.Show();
        // The view's setCurrentIndex selects the row as well as making it current, so the search
        // begins at a row that is already selected.
        if (selectedBefore >= 0)
            window.firstView->setCurrentIndex(window.firstView->model()->index(selectedBefore, 0));
        window.firstView->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), window.firstView);
        // Taken before the box opens, for the comparison at the end.
        const QList<QRect> before = window.Geometries();

        QTest::keyClick(window.firstView, Qt::Key_F, Qt::ControlModifier);
        FindBox* box = FindBox::Of(window.firstView);
        QVERIFY(box != nullptr);
        QVERIFY(box->isVisible());
        // The keys below are sent straight to the field and would reach it without the focus. This
        // check is what shows that a user's typing lands there too.
        QTRY_COMPARE(window.widget.focusWidget(), box->Edit());
        // One key at a time, so the box searches again after each letter, from the row the letter
        // before it left selected.
        for (const QChar key : keys) {
            if (key == u'\n')
                QTest::keyClick(box->Edit(), Qt::Key_Return);
            else if (key == u'^')
                QTest::keyClick(box->Edit(), Qt::Key_Return, Qt::ShiftModifier);
            else if (key == u'>')
                QTest::keyClick(box->Edit(), Qt::Key_F3);
            else if (key == u'<')
                QTest::keyClick(box->Edit(), Qt::Key_F3, Qt::ShiftModifier);
            else
                QTest::keyClicks(box->Edit(), QString(key));
        }
        QCOMPARE(window.SelectedRow(window.firstView), selectedAfter);
        QCOMPARE(box->Status(), status);
        // The box lies over the list: nothing moved or resized to make room for it.
        QCOMPARE(window.Geometries(), before);
        // Both rectangles are in the view's coordinates, so they can be compared as they are.
        QVERIFY(window.firstView->viewport()->geometry().contains(box->geometry()));
        // The second list has a "kernel" row of its own, so a search that reached the wrong list
        // would select it.
        QVERIFY(window.secondView->selectionModel()->selectedRows().isEmpty());
    }

    // Escape hides the box and gives the focus back, but keeps the found row selected, so the copy
    // key takes that row next.
    void escapeLeavesTheFoundRowToCopy() {
        Window window;
        window.Show();
        window.firstView->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), window.firstView);
        QTest::keyClick(window.firstView, Qt::Key_F, Qt::ControlModifier);
        FindBox* box = FindBox::Of(window.firstView);
        QVERIFY(box != nullptr);
        QTest::keyClicks(box->Edit(), QStringLiteral("tickc"));
        QTest::keyClick(box->Edit(), Qt::Key_Escape);

        QVERIFY(!box->isVisible());
        QTRY_COMPARE(window.widget.focusWidget(), window.firstView);
        QCOMPARE(window.SelectedRow(window.firstView), 1);
        // A known text first, so that a copy that did nothing cannot pass on what the clipboard
        // held before.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(window.firstView, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("GetTickCount\t0x0312\tKERNEL32.dll"));

        // Opened again, the box has its text selected, so that typing replaces it.
        QTest::keyClick(window.firstView, Qt::Key_F, Qt::ControlModifier);
        // The pointer from the first opening is used again: closing hides the box and keeps both
        // it and its text.
        QVERIFY(box->isVisible());
        QCOMPARE(box->Edit()->selectedText(), QStringLiteral("tickc"));
        QTest::keyClicks(box->Edit(), QStringLiteral("helper"));
        QCOMPARE(box->Edit()->text(), QStringLiteral("helper"));
        QCOMPARE(window.SelectedRow(window.firstView), 3);
    }

    // What a screen reader hears while the user finds rows: the field is named, the
    // focus stays in it while the found rows are selected, the count is a
    // notification shown anew (which a reader speaks) at every letter and every
    // step, also when it stays the same; and Escape takes the focus straight to the
    // list, passing no other widget on the way, and tells the found row's cell. With
    // the focus in the list, a step tells the found cell and no count, which would
    // cut the row short.
    void aScreenReaderFollowsTheFindBox() {
        QString why;
        if (!AccessibleEvents::Start(&why))
            QSKIP(qPrintable(why));
        Window window;
        window.Show();
        window.firstView->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), window.firstView);
        QTest::keyClick(window.firstView, Qt::Key_F, Qt::ControlModifier);
        FindBox* box = FindBox::Of(window.firstView);
        QVERIFY(box != nullptr);
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(box->Edit());
        QCOMPARE(field->role(), QAccessible::EditableText);
        QCOMPARE(field->text(QAccessible::Name), QStringLiteral("查找"));
        // Nothing typed: no count, and no empty notification told.
        QVERIFY(CountsTold(box).isEmpty());

        AccessibleEvents::Clear();
        QTest::keyClicks(box->Edit(), QStringLiteral("kernel"));
        QCOMPARE(window.SelectedRow(window.firstView), 0);
        // "kernel" and each of its first letters match rows 0 and 1.
        QCOMPARE(CountsTold(box), QStringList(6, FindBox::MatchCountText(2)));
        AccessibleEvents::Clear();
        QTest::keyClick(box->Edit(), Qt::Key_Return);
        QTest::keyClick(box->Edit(), Qt::Key_F3, Qt::ShiftModifier);
        QTest::keyClick(box->Edit(), Qt::Key_F3);
        QCOMPARE(window.SelectedRow(window.firstView), 1);
        QCOMPARE(CountsTold(box), QStringList(3, FindBox::MatchCountText(2)));
        for (const AccessibleEvent& focus : AccessibleEvents::OfType(QAccessible::Focus))
            QVERIFY2(focus.object == box->Edit(),
                     qPrintable(QStringLiteral("the focus told on %1 \"%2\"").arg(int(focus.role)).arg(focus.name)));
        QVERIFY(field->state().focused);
        // The selection moved with the matches, and the reader was told of it.
        QVERIFY(!AccessibleEvents::OfType(QAccessible::SelectionAdd).isEmpty());
        AccessibleEvents::Clear();
        QTest::keyClicks(box->Edit(), QStringLiteral("zz"));
        QCOMPARE(CountsTold(box), QStringList(2, FindBox::NoMatchText()));
        QTest::keyClick(box->Edit(), Qt::Key_Backspace);
        QTest::keyClick(box->Edit(), Qt::Key_Backspace);

        // In the window the tabs follow the field in the focus chain; here the button does.
        QWidget::setTabOrder(box->Edit(), window.button);
        AccessibleEvents::Clear();
        QTest::keyClick(box->Edit(), Qt::Key_Escape);
        QTRY_COMPARE(window.widget.focusWidget(), window.firstView);
        QTRY_VERIFY(!CellsFocused(window.firstView).isEmpty());
        const QList<AccessibleEvent> focus = AccessibleEvents::OfType(QAccessible::Focus);
        for (const AccessibleEvent& event : focus)
            QVERIFY2(event.object == window.firstView,
                     qPrintable(QStringLiteral("the focus told on %1 \"%2\"").arg(int(event.role)).arg(event.name)));
        // The last focus told is the found row's first cell, after the list's own.
        QCOMPARE(focus.last().child, CellChild(window.firstView, 1));
        QCOMPARE(CellsFocused(window.firstView).last(), QStringLiteral("Name: GetTickCount"));

        // The box open, the focus in the list: F3 tells the row it finds, no count.
        QTest::keyClick(window.firstView, Qt::Key_F, Qt::ControlModifier);
        window.firstView->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), window.firstView);
        AccessibleEvents::Clear();
        QTest::keyClick(window.firstView, Qt::Key_F3);
        QCOMPARE(window.SelectedRow(window.firstView), 0);
        QVERIFY(CountsTold(box).isEmpty());
        QCOMPARE(CellsFocused(window.firstView), QStringList({QStringLiteral("Name: ExitProcess")}));
    }

    // With the box open and the focus back in its list (a click on a row), F3 still
    // steps through the matches and Escape closes the box.
    void keysFromTheListWhileTheBoxIsOpen() {
        Window window;
        window.Show();
        window.firstView->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), window.firstView);
        QTest::keyClick(window.firstView, Qt::Key_F, Qt::ControlModifier);
        FindBox* box = FindBox::Of(window.firstView);
        QVERIFY(box != nullptr);
        // Rows 0, 1, 3 and 4 match; row 2 has no file cell.
        QTest::keyClicks(box->Edit(), QStringLiteral("dll"));
        QCOMPARE(window.SelectedRow(window.firstView), 0);
        window.firstView->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), window.firstView);

        QTest::keyClick(window.firstView, Qt::Key_F3);
        QCOMPARE(window.SelectedRow(window.firstView), 1);
        // From row 1 the first step goes back to row 0 and the second wraps to row 4, the last
        // match.
        QTest::keyClick(window.firstView, Qt::Key_F3, Qt::ShiftModifier);
        QTest::keyClick(window.firstView, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(window.SelectedRow(window.firstView), 4);
        QTest::keyClick(window.firstView, Qt::Key_Escape);
        QVERIFY(!box->isVisible());
        // Closed, the box no longer takes the list's keys.
        QTest::keyClick(window.firstView, Qt::Key_F3);
        // A box still taking F3 would have wrapped from row 4 to row 0, so an unchanged row shows
        // that the key was left alone.
        QCOMPARE(window.SelectedRow(window.firstView), 4);
    }

    // Which list Ctrl+F searches: the focused one, else the fallback's.
    void findSearchesTheFocusedList_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("searched"); // "" when no box opens
        QTest::addColumn<bool>("withFallback");
        // The fallback is there and names the first list, so this row also shows that the focused
        // list goes before it.
        QTest::newRow("focused list") << "second"
                                      << "second" << true;
        QTest::newRow("no list focused: the fallback") << "button"
                                                       << "first" << true;
        QTest::newRow("no list focused, no fallback") << "button"
                                                      << "" << false;
    }

    void findSearchesTheFocusedList() {
        QFETCH(QString, focus);
        QFETCH(QString, searched);
        QFETCH(bool, withFallback);

        Window window(withFallback);
        window.Show();
        QWidget* target = focus == u"second" ? static_cast<QWidget*>(window.secondView) : window.button;
        target->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), target);
        QTest::keyClick(target, Qt::Key_F, Qt::ControlModifier);

        // A list whose box was never opened may answer null here, so null and a hidden box both
        // count as not opened.
        FindBox* first = FindBox::Of(window.firstView);
        FindBox* second = FindBox::Of(window.secondView);
        QCOMPARE(first != nullptr && first->isVisible(), searched == u"first");
        QCOMPARE(second != nullptr && second->isVisible(), searched == u"second");
    }

    // One box at a time, and only while the keys can reach it: opening another
    // closes it, and so does the focus going to another list.
    void oneFindBoxAtATime() {
        Window window;
        window.Show();
        window.firstView->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), window.firstView);
        QTest::keyClick(window.firstView, Qt::Key_F, Qt::ControlModifier);
        FindBox* first = FindBox::Of(window.firstView);
        QVERIFY(first != nullptr && first->isVisible());
        QTest::keyClicks(first->Edit(), QStringLiteral("kernel"));

        window.secondView->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), window.secondView);
        QVERIFY(!first->isVisible());
        QTest::keyClick(window.secondView, Qt::Key_F, Qt::ControlModifier);
        FindBox* second = FindBox::Of(window.secondView);
        QVERIFY(second != nullptr && second->isVisible());

        // A box opened while another is shown and focused closes that one.
        QTest::keyClicks(second->Edit(), QStringLiteral("kernel"));
        // Called directly while the focus is still in the second list's box, so the focus has not
        // gone to another list first: the opening itself has to close that box.
        FindBox::Open(window.firstView);
        QVERIFY(first->isVisible());
        QVERIFY(!second->isVisible());
        QTRY_COMPARE(window.widget.focusWidget(), first->Edit());
        // The focus back in the box's own list leaves it open; Enter there steps on.
        window.firstView->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), window.firstView);
        QVERIFY(first->isVisible());
        QCOMPARE(window.SelectedRow(window.firstView), 0);
        // The step to row 1 needs the "kernel" typed before this box was closed: the text outlives
        // closing and opening again.
        QTest::keyClick(window.firstView, Qt::Key_Return);
        QCOMPARE(window.SelectedRow(window.firstView), 1);
        QVERIFY(first->isVisible());
    }

    // Wherever the found row is, the box does not lie over it: the rows scroll it
    // clear, and where they cannot the box moves to the bottom corner. The list
    // itself neither moves nor changes size.
    void theFoundRowIsNeverUnderTheBox_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("atTop"); // the current row, scrolled to the top first; -1: none
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("enters");
        QTest::addColumn<int>("found");
        QTest::addColumn<bool>("boxAtBottom");
        QTest::addColumn<bool>("scrolled");
        // Five rows leave nothing to scroll, so only the box can give way.
        QTest::newRow("the first row of a short list") << 5 << -1 << "row 0" << 0 << 0 << true << false;
        QTest::newRow("the second row of a short list") << 5 << -1 << "row 1" << 0 << 1 << true << false;
        // The list can scroll, but its first row is already at the top and cannot be moved further
        // down, so again the box moves.
        QTest::newRow("the first row of a long list") << 500 << -1 << "row 0" << 0 << 0 << true << false;
        // There are rows above this one to scroll back to, so the row moves down clear of the box
        // and the box keeps its top corner.
        QTest::newRow("a row at the top of a scrolled list") << 500 << 200 << "row 200" << 0 << 200 << false << true;
        // "row " first finds row 0, which sends the box to the bottom. The 9 then moves the
        // selection to row 9, clear of the top corner, and the box has to come back.
        QTest::newRow("a row already clear") << 500 << -1 << "row 9" << 0 << 9 << false << false;
        // From row 1, under the box, to row 10, clear of the top corner: the box goes back.
        QTest::newRow("the next match is clear again") << 500 << -1 << "row 1" << 1 << 10 << false << false;
    }

    void theFoundRowIsNeverUnderTheBox() {
        QFETCH(int, rows);
        QFETCH(int, atTop);
        QFETCH(QString, text);
        QFETCH(int, enters);
        QFETCH(int, found);
        QFETCH(bool, boxAtBottom);
        QFETCH(bool, scrolled);

        ReportList list;
        list.AddColumn("Name");
        list.AddColumn("Value");
        list.BeginUpdate();
        // The second cell holds only "0x" and hex digits, so the searched texts can match in the
        // name column alone.
        for (int row = 0; row < rows; ++row)
            list.AddItem("row " + std::to_string(row),
                         {QStringLiteral("0x%1").arg(row, 8, 16, QLatin1Char('0')).toStdString()});
        list.EndUpdate();
        ReportListView view(&list);
        // The table depends on this height: five rows must fit without scrolling, 500 must not,
        // and rows 9 and 10 must be in sight from the start.
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (atTop >= 0) {
            // Current, so that typing begins at this row, and at the top, so that it lies where
            // the box opens.
            view.setCurrentIndex(view.model()->index(atTop, 0));
            view.scrollTo(view.model()->index(atTop, 0), QAbstractItemView::PositionAtTop);
        }
        // All three are taken before the box opens, so a change made by the opening itself counts
        // too.
        const int scrolledBefore = view.verticalScrollBar()->value();
        const QRect viewGeometry = view.geometry();
        const QRect rowsGeometry = view.viewport()->geometry();

        FindBox* box = FindBox::Open(&view);
        QTest::keyClicks(box->Edit(), text);
        for (int k = 0; k < enters; ++k)
            QTest::keyClick(box->Edit(), Qt::Key_Return);

        QCOMPARE(view.currentIndex().row(), found);
        QVERIFY(view.RowIsShown(view.currentIndex()));
        // The found row across the whole width, in the view's coordinates, as the box's.
        const QRect cell = view.visualRect(view.currentIndex());
        // visualRect gives one cell in the viewport's coordinates. It is widened to the whole row,
        // as the box may lie over another column, and moved by the viewport's offset into the
        // view's coordinates.
        const QRect row = QRect(0, cell.top(), rowsGeometry.width(), cell.height()).translated(rowsGeometry.topLeft());
        QVERIFY2(!box->geometry().intersects(row), qPrintable(QStringLiteral("box at y %1 to %2, row at y %3 to %4")
                                                                  .arg(box->geometry().top())
                                                                  .arg(box->geometry().bottom())
                                                                  .arg(row.top())
                                                                  .arg(row.bottom())));
        QVERIFY(rowsGeometry.contains(box->geometry()));
        // y grows downwards, so a centre below that of the rows means the bottom corner.
        QCOMPARE(box->geometry().center().y() > rowsGeometry.center().y(), boxAtBottom);
        QCOMPARE(view.verticalScrollBar()->value() != scrolledBefore, scrolled);
        QCOMPARE(view.geometry(), viewGeometry);
        QCOMPARE(view.viewport()->geometry(), rowsGeometry);
    }

private: // NOLINT(readability-redundant-access-specifiers): the members, after the private slots
    // The window the key tests run on. The view and button pointers own nothing: the layout makes
    // them children of the widget, which deletes them. The slots above can use the type before its
    // definition because member function bodies see the whole class.
    struct Window {
        QWidget widget;
        ReportList first;
        ReportList second;
        ReportListView* firstView = nullptr;
        ReportListView* secondView = nullptr;
        QPushButton* button = nullptr;

        // Without the fallback, the find key has no list to search while the button has the focus.
        explicit Window(bool withFallback = true) {
            FillImports(first);
            second.AddColumn("Field");
            second.AddColumn("Value");
            // The same word the tests type for the first list, so a search in the wrong list shows
            // up as a selection here.
            second.AddItem("kernel", {"0x0000"});
            auto* layout = new QHBoxLayout(&widget);
            firstView = new ReportListView(&first);
            secondView = new ReportListView(&second);
            button = new QPushButton(QStringLiteral("button"));
            layout->addWidget(firstView);
            layout->addWidget(secondView);
            layout->addWidget(button);
            // An empty page text: these tests copy rows only.
            InstallCopyShortcuts(&widget, [] { return QString(); });
            // The lambda holds this, so the Window has to stay where it is while its widget takes
            // keys; the QWidget member already rules out copying it.
            InstallFindShortcut(&widget, [this, withFallback] { return withFallback ? firstView : nullptr; });
        }

        void Show() {
            widget.resize(900, 300);
            widget.show();
            widget.activateWindow();
            // The tests set the focus and send keys right after this, and a widget gets the
            // keyboard focus only in an active window.
            QVERIFY(QTest::qWaitForWindowActive(&widget));
        }

        // The viewport is listed besides its view: a box that took room from the margins would
        // shrink the viewport and leave the view's own size unchanged.
        QList<QRect> Geometries() const {
            return {firstView->geometry(), firstView->viewport()->geometry(), secondView->geometry(),
                    button->geometry()};
        }

        // Answers -1 when nothing is selected, the same value the tables use for no row.
        static int SelectedRow(const ReportListView* view) {
            const QModelIndexList rows = view->selectionModel()->selectedRows();
            return rows.isEmpty() ? -1 : rows.first().row();
        }
    };
};

VORLIN_WIDGET_TEST_MAIN(FindTests)
#include "FindTests.moc"
