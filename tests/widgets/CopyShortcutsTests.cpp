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
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("pageText"); // what the page source answers
        QTest::addColumn<QString>("expected"); // the clipboard afterwards

        const QString page = QStringLiteral("# /x.dll\n## IMAGE_DOS_HEADER\n字段\t取值\n");
        QTest::newRow("selected row of the focused list, escaped")
            << "second" << 0 << 1 << false << page << QStringLiteral("tab\\there\tback\\\\slash\t名字");
        QTest::newRow("a short row carries only its own cells")
            << "first" << 0 << 1 << false << page << QStringLiteral("ExitProcess\t0x0163\tKERNEL32.dll");
        QTest::newRow("the other list's selection is not the focused one's")
            << "second" << 0 << -1 << false << page << kUntouched;
        QTest::newRow("focus on no list") << "button" << 0 << 1 << false << page << kUntouched;
        QTest::newRow("whole page, focus on a list") << "second" << 0 << 1 << true << page << page;
        QTest::newRow("whole page, focus on no list") << "button" << -1 << -1 << true << page << page;
        QTest::newRow("no page to copy") << "first" << 0 << -1 << true << QString() << kUntouched;
    }

    void copyKeys() {
        QFETCH(QString, focus);
        QFETCH(int, firstSelected);
        QFETCH(int, secondSelected);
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

        QGuiApplication::clipboard()->setText(kUntouched);
        QTest::keyClick(target, Qt::Key_C, shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        // The page's text is formed only when the page is asked for.
        QCOMPARE(window.pageTextCalls, shift ? 1 : 0);
    }
};

VORLIN_WIDGET_TEST_MAIN(CopyShortcutsTests)
#include "CopyShortcutsTests.moc"
