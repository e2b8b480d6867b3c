// The copy keys on a window of two lists and a button, offscreen: what reaches the
// clipboard for each place the focus can be, and what is left alone.
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>

#include "CopyShortcuts.h"
#include "ReportListView.h"
#include "WidgetTestMain.h"

namespace {

const QString kUntouched = QStringLiteral("clipboard before the keys");

struct Window {
    QWidget widget;
    ReportList first;
    ReportList second;
    ReportListView* firstView = nullptr;
    ReportListView* secondView = nullptr;
    QPushButton* button = nullptr;
    QString pageText;
    int pageTextCalls = 0;

    Window() {
        first.AddColumn("Name");
        first.AddColumn("Hint");
        first.AddColumn("File");
        first.AddColumn("RVA");
        // A short row: no cell for the last column, as the import page's function rows.
        first.AddItem("ExitProcess", {"0x0163", "KERNEL32.dll"});
        second.AddColumn("A");
        second.AddColumn("B");
        second.AddItem("row 0", {"zero"});
        second.AddItem("tab\there", {"back\\slash", "名字"});

        auto* layout = new QHBoxLayout(&widget);
        firstView = new ReportListView(&first);
        secondView = new ReportListView(&second);
        button = new QPushButton(QStringLiteral("button"));
        layout->addWidget(firstView);
        layout->addWidget(secondView);
        layout->addWidget(button);
        InstallCopyShortcuts(&widget, [this] {
            ++pageTextCalls;
            return pageText;
        });
    }

    static void Select(ReportListView* view, int row) {
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
};

} // namespace

class CopyShortcutsTests : public QObject {
    Q_OBJECT

private slots:
    void copyKeys_data() {
        QTest::addColumn<QString>("focus");     // "first", "second" or "button"
        QTest::addColumn<int>("firstSelected"); // -1: no row selected
        QTest::addColumn<int>("secondSelected");
        // The second list's current row once focused: kAsFocused leaves the one the
        // focus gave it (its first row, not selected), kNone takes it away, a row
        // number makes that row current without selecting it.
        QTest::addColumn<int>("secondCurrent");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("pageText"); // what the page source answers
        QTest::addColumn<QString>("expected"); // the clipboard afterwards

        const QString page = QStringLiteral("# /x.dll\n## IMAGE_DOS_HEADER\n字段\t取值\n");
        QTest::newRow("selected row of the focused list, escaped")
            << "second" << 0 << 1 << kAsFocused << false << page << QStringLiteral("tab\\there\tback\\\\slash\t名字");
        QTest::newRow("a short row carries only its own cells")
            << "first" << 0 << 1 << kAsFocused << false << page << QStringLiteral("ExitProcess\t0x0163\tKERNEL32.dll");
        QTest::newRow("the selected row, not another current one")
            << "second" << 0 << 0 << 1 << false << page << QStringLiteral("row 0\tzero");
        // Tab into a list makes its first row current and selects nothing.
        QTest::newRow("no row selected: the current one, not the other list's selected row")
            << "second" << 0 << -1 << kAsFocused << false << page << QStringLiteral("row 0\tzero");
        QTest::newRow("no row selected: a current row further down")
            << "second" << -1 << -1 << 1 << false << page << QStringLiteral("tab\\there\tback\\\\slash\t名字");
        QTest::newRow("neither a selected nor a current row")
            << "second" << 0 << -1 << kNone << false << page << kUntouched;
        QTest::newRow("focus on no list") << "button" << 0 << 1 << kAsFocused << false << page << kUntouched;
        QTest::newRow("whole page, focus on a list") << "second" << 0 << 1 << kAsFocused << true << page << page;
        QTest::newRow("whole page, focus on no list") << "button" << -1 << -1 << kAsFocused << true << page << page;
        QTest::newRow("no page to copy") << "first" << 0 << -1 << kAsFocused << true << QString() << kUntouched;
    }

    void copyKeys() {
        QFETCH(QString, focus);
        QFETCH(int, firstSelected);
        QFETCH(int, secondSelected);
        QFETCH(int, secondCurrent);
        QFETCH(bool, shift);
        QFETCH(QString, pageText);
        QFETCH(QString, expected);

        Window window;
        window.pageText = pageText;
        window.widget.show();
        window.widget.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.widget));
        if (firstSelected >= 0)
            Window::Select(window.firstView, firstSelected);
        if (secondSelected >= 0)
            Window::Select(window.secondView, secondSelected);
        QWidget* target = focus == u"first"    ? static_cast<QWidget*>(window.firstView)
                          : focus == u"second" ? static_cast<QWidget*>(window.secondView)
                                               : window.button;
        target->setFocus();
        QTRY_COMPARE(window.widget.focusWidget(), target);
        QItemSelectionModel* second = window.secondView->selectionModel();
        if (secondCurrent == kNone)
            second->clearCurrentIndex();
        else if (secondCurrent >= 0)
            second->setCurrentIndex(window.secondView->model()->index(secondCurrent, 0), QItemSelectionModel::NoUpdate);
        QCOMPARE(second->selectedRows().size(), secondSelected >= 0 ? 1 : 0);

        QGuiApplication::clipboard()->setText(kUntouched);
        QTest::keyClick(target, Qt::Key_C, shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        // The page's text is formed only when the page is asked for.
        QCOMPARE(window.pageTextCalls, shift ? 1 : 0);
    }

private: // NOLINT(readability-redundant-access-specifiers): the constants, after the private slots
    static constexpr int kAsFocused = -1;
    static constexpr int kNone = -2;
};

VORLIN_WIDGET_TEST_MAIN(CopyShortcutsTests)
#include "CopyShortcutsTests.moc"
