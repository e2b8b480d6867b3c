// The view of one report list: what the user can and cannot do with it, and the
// widths its columns get.
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "AccessibleEvents.h"
#include "ReportListView.h"
#include "Text.h"
#include "Utf8Text.h"
#include "WidgetTestMain.h"

namespace {

// A list with the given column widths (below zero: automatic) and rows of texts.
std::unique_ptr<ReportList> MakeList(const QList<int>& widths, int rows) {
    auto list = std::make_unique<ReportList>();
    for (int k = 0; k < widths.size(); ++k)
        list->AddColumn("column " + std::to_string(k), widths[k]);
    list->BeginUpdate();
    for (int row = 0; row < rows; ++row)
        list->AddItem("item " + std::to_string(row), {"", "b" + std::to_string(rows - row)});
    list->EndUpdate();
    return list;
}

QList<int> SectionSizes(const ReportListView& view) {
    QList<int> sizes;
    for (int k = 0; k < view.header()->count(); ++k)
        sizes.push_back(view.header()->sectionSize(k));
    return sizes;
}

// Resizes the view so that its client width (the viewport) is clientWidth.
void SetClientWidth(ReportListView& view, int clientWidth) {
    const int frame = view.width() - view.viewport()->width();
    view.resize(clientWidth + frame, view.height());
    QCoreApplication::processEvents();
}

QPoint CellCentre(const ReportListView& view, int row, int column) {
    return view.visualRect(view.model()->index(row, column)).center();
}

} // namespace

class ListViewTests : public QObject {
    Q_OBJECT

private slots:
    void headerClickReachesTheListAndQtDoesNotSort() {
        auto list = MakeList({100, 100, 100}, 3);
        QList<int> clicked;
        list->onColumnClick = [&](ReportList* sender, int column) {
            QCOMPARE(sender, list.get());
            clicked.push_back(column);
        };
        ReportListView view(list.get());
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QHeaderView* header = view.header();
        for (int column : {2, 0, 2}) {
            const QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        }
        QCOMPARE(clicked, (QList<int>{2, 0, 2}));
        // The handler sorted nothing, so neither did Qt.
        QCOMPARE(std::string(list->View(0, 0)), QStringLiteral("item 0"));
        QCOMPARE(std::string(list->View(list->Count() - 1, 0)), QStringLiteral("item 2"));
        QVERIFY(!header->isSortIndicatorShown());
        QVERIFY(!view.isSortingEnabled());
    }

    void cellsCannotBeEdited() {
        auto list = MakeList({100, 100, 100}, 3);
        ReportListView view(list.get());
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, CellCentre(view, 1, 0));
        QTest::keyClick(&view, Qt::Key_F2);
        QTest::keyClick(&view, Qt::Key_A);
        QVERIFY(view.findChild<QLineEdit*>() == nullptr);
        QCOMPARE(std::string(list->View(1, 0)), QStringLiteral("item 1"));
    }

    void oneWholeRowIsSelected() {
        auto list = MakeList({100, 100, 100}, 4);
        ReportListView view(list.get());
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellCentre(view, 0, 2));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(view, 2, 1));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(view, 3, 1));
        const QModelIndexList rows = view.selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.front().row(), 3);
        QCOMPARE(view.selectionModel()->selectedIndexes().size(), 3);
    }

    void tabReachesTheList() {
        auto list = MakeList({100, 100}, 2);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        auto* view = new ReportListView(list.get(), &window);
        auto* after = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(view);
        layout->addWidget(after);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(view->hasFocus());
        // Tab leaves the list again instead of moving between its cells.
        QTest::keyClick(view, Qt::Key_Tab);
        QVERIFY(after->hasFocus());
    }

    // A screen reader reads a row as its cells' names: each is its column's caption
    // and its text, the caption alone for an empty cell (or one the row lacks), while
    // the cells show their bare texts. A list entered with a row current tells the
    // reader that row's cell, after the list's own focus.
    void aScreenReaderHearsEachCellWithItsCaption() {
        auto list = MakeList({100, 100, 100}, 3);
        list->AddItem("short", {});
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        auto* view = new ReportListView(list.get(), &window);
        layout->addWidget(before);
        layout->addWidget(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(view);
        QAccessibleTableInterface* table = tree->tableInterface();
        QVERIFY(table != nullptr);
        const QStringList cells{
            table->cellAt(1, 0)->text(QAccessible::Name), table->cellAt(1, 1)->text(QAccessible::Name),
            table->cellAt(1, 2)->text(QAccessible::Name), table->cellAt(3, 2)->text(QAccessible::Name)};
        QCOMPARE(cells, QStringList({"column 0: item 1", "column 1", "column 2: b2", "column 2"}));
        QCOMPARE(view->model()->index(1, 0).data().toString(), QStringLiteral("item 1"));

        QString why;
        if (!AccessibleEvents::Start(&why))
            QSKIP(qPrintable(why));
        view->setCurrentIndex(view->model()->index(2, 0));
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        AccessibleEvents::Clear();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(view->hasFocus());
        const int cell = tree->indexOfChild(table->cellAt(2, 0));
        QTRY_VERIFY(!AccessibleEvents::OfType(QAccessible::Focus).isEmpty() &&
                    AccessibleEvents::OfType(QAccessible::Focus).last().child == cell);
        QCOMPARE(AccessibleEvents::OfType(QAccessible::Focus).front().child, -1);
    }

    void selectionShowsOnlyWithTheFocus() {
        auto list = MakeList({100, 100, 100}, 3);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new ReportListView(list.get(), &window);
        auto* other = new QLineEdit(&window);
        layout->addWidget(view);
        layout->addWidget(other);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        view->setFocus();
        view->setCurrentIndex(view->model()->index(1, 0));
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        // Column 1 of every row is empty: its middle shows only the row's background.
        const QPoint empty = CellCentre(*view, 1, 1);
        const QColor base = view->palette().color(QPalette::Active, QPalette::Base);

        const QColor focused = view->viewport()->grab().toImage().pixelColor(empty);
        QVERIFY2(focused != base, "the selected row of the focused list shows its highlight");

        other->setFocus();
        QVERIFY(!view->hasFocus());
        const QColor unfocused = view->viewport()->grab().toImage().pixelColor(empty);
        QCOMPARE(unfocused, base);
        // Hidden, not lost: the row is still selected and shows again with the focus.
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        view->setFocus();
        QCOMPARE(view->viewport()->grab().toImage().pixelColor(empty), focused);
    }

    void columnWidthsFollowTheClientWidth_data() {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("fixed and two automatic, remainder 1 to the first")
            << QList<int>{200, -1, -1} << 401 << QList<int>{200, 101, 100};
        QTest::newRow("three automatic, remainder 2 to the first")
            << QList<int>{-1, -1, -1} << 302 << QList<int>{102, 100, 100};
        QTest::newRow("automatic around a fixed one") << QList<int>{-1, 30, -1} << 101 << QList<int>{36, 30, 35};
        QTest::newRow("fixed wider than the list") << QList<int>{300, -1} << 200 << QList<int>{300, 0};
        QTest::newRow("no automatic column") << QList<int>{50, 60} << 500 << QList<int>{50, 60};
    }

    void columnWidthsFollowTheClientWidth() {
        QFETCH(QList<int>, widths);
        QFETCH(int, clientWidth);
        QFETCH(QList<int>, expected);
        auto list = MakeList(widths, 2);
        ReportListView view(list.get());
        view.resize(640, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        SetClientWidth(view, clientWidth);
        QCOMPARE(view.viewport()->width(), clientWidth);
        QCOMPARE(SectionSizes(view), expected);
    }

    void columnsAddedToAShownListGetTheirShares() {
        auto list = MakeList({}, 0);
        ReportListView view(list.get());
        view.resize(640, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        SetClientWidth(view, 500);

        list->AddColumn("a", 100);
        list->AddColumn("b");
        list->AddColumn("c");
        QCOMPARE(SectionSizes(view), (QList<int>{100, 200, 200}));
    }

    void aDraggedWidthStaysUntilTheNextRecomputation() {
        auto list = MakeList({200, -1, -1}, 5);
        list->onColumnClick = [](ReportList* sender, int column) { sender->SortItems(column, false); };
        ReportListView view(list.get());
        view.resize(640, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        SetClientWidth(view, 400);
        QCOMPARE(SectionSizes(view), (QList<int>{200, 100, 100}));

        // What a drag on the header's divider does.
        view.header()->resizeSection(1, 77);
        // A sort and a refill keep it.
        const QPoint at(view.header()->sectionViewportPosition(2) + 5, view.header()->height() / 2);
        QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(std::string(list->View(0, 0)), QStringLiteral("item 4"));
        list->Clear();
        list->AddItem("again");
        QCOMPARE(view.header()->sectionSize(1), 77);

        // A new size computes the shares again.
        SetClientWidth(view, 420);
        QCOMPARE(SectionSizes(view), (QList<int>{200, 110, 110}));
    }

    // A header click reorders the rows as a layout change, never a reset: the selected
    // item stays selected and current at the row the sort gives it, and the view
    // follows it there only if the user could see it before.
    void aSortKeepsTheSelectedItem_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("inSight"); // the row is scrolled into sight before the sort
        QTest::addColumn<int>("movedTo");  // its row after the sort; -1: somewhere far below
        // The keys b5 to b1 come in reverse.
        QTest::newRow("a short list") << 5 << 1 << 2 << true << 3;
        // Every key is empty: the stable order keeps each row where it was.
        QTest::newRow("an empty column") << 5 << 2 << 1 << true << 2;
        // Item 3's key b1997 sorts among the b1… keys, over a thousand rows down.
        QTest::newRow("a row in sight is followed") << 2000 << 3 << 2 << true << -1;
        QTest::newRow("a row out of sight is not") << 2000 << 1500 << 2 << false << -1;
    }

    void aSortKeepsTheSelectedItem() {
        QFETCH(int, rows);
        QFETCH(int, selected);
        QFETCH(int, column);
        QFETCH(bool, inSight);
        QFETCH(int, movedTo);
        auto list = MakeList({100, 100, 100}, rows);
        list->onColumnClick = [](ReportList* sender, int k) { sender->SortItems(k, false); };
        ReportListView view(list.get());
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setCurrentIndex(view.model()->index(selected, 0));
        if (!inSight)
            view.scrollToTop();
        QCOMPARE(view.RowIsShown(view.currentIndex()), inSight);
        const int scrolled = view.verticalScrollBar()->value();
        const uint32_t id = list->IdOf(size_t(selected));

        QSignalSpy resets(view.model(), &QAbstractItemModel::modelReset);
        QSignalSpy layouts(view.model(), &QAbstractItemModel::layoutChanged);
        const QPoint at(view.header()->sectionViewportPosition(column) + 5, view.header()->height() / 2);
        QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(layouts.count(), 1);

        const int row = list->RowOfId(id);
        if (movedTo >= 0)
            QCOMPARE(row, movedTo);
        else
            QVERIFY2(row > 1000, qPrintable(QStringLiteral("the item went to row %1").arg(row)));
        QCOMPARE(std::string(list->View(size_t(row), 0)), QStringLiteral("item %1").arg(selected));
        const QModelIndexList chosen = view.selectionModel()->selectedRows();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().row(), row);
        QCOMPARE(view.currentIndex().row(), row);
        QCOMPARE(view.RowIsShown(view.currentIndex()), inSight);
        if (!inSight || movedTo >= 0)
            QCOMPARE(view.verticalScrollBar()->value(), scrolled);
    }

    // A list filled again (a reset) comes back to the place taken before: the item
    // selected again by its creation number, as the current row, and the rows
    // scrolled as far as they were while the item's row is wholly in sight there;
    // else they scroll just far enough to show it. An item the new fill does not
    // have selects nothing and leaves the rows where they were.
    void aRefilledListReturnsToItsPlace_data() {
        QTest::addColumn<int>("refilled"); // rows after the refill
        QTest::addColumn<int>("firstRow"); // the row at the top when the place is taken
        QTest::addColumn<int>("selected"); // -1: nothing afterwards
        QTest::addColumn<bool>("kept");    // the rows scrolled as far as they were
        QTest::newRow("the row in sight there") << 500 << 290 << 300 << true;
        QTest::newRow("the row below the rows shown") << 500 << 100 << 300 << false;
        QTest::newRow("the row above the rows shown") << 500 << 400 << 300 << false;
        // The rows show twenty and a half rows: row 300 is the half at the bottom.
        QTest::newRow("the row cut at the bottom") << 500 << 280 << 300 << false;
        QTest::newRow("the item is gone") << 200 << 100 << -1 << true;
    }

    void aRefilledListReturnsToItsPlace() {
        QFETCH(int, refilled);
        QFETCH(int, firstRow);
        QFETCH(int, selected);
        QFETCH(bool, kept);
        auto list = MakeList({100, 100, 100}, 500);
        ReportListView view(list.get());
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int rowHeight = view.visualRect(view.model()->index(0, 0)).height();
        view.resize(400, view.height() - view.viewport()->height() + 20 * rowHeight + rowHeight / 2);
        view.setCurrentIndex(view.model()->index(300, 0));
        view.scrollTo(view.model()->index(firstRow, 0), QAbstractItemView::PositionAtTop);
        QCOMPARE(view.RowIsShown(view.currentIndex()), firstRow == 280 || firstRow == 290);
        const ReportListView::Place place = view.CurrentPlace();

        QSignalSpy resets(view.model(), &QAbstractItemModel::modelReset);
        list->BeginUpdate();
        list->Clear();
        for (int row = 0; row < refilled; ++row)
            list->AddItem("again " + std::to_string(row));
        list->EndUpdate();
        QCOMPARE(resets.count(), 1);
        QVERIFY(view.selectionModel()->selectedRows().isEmpty());
        view.ReturnTo(place);

        const QModelIndexList chosen = view.selectionModel()->selectedRows();
        QCOMPARE(chosen.isEmpty() ? -1 : chosen.first().row(), selected);
        QCOMPARE(view.verticalScrollBar()->value() == place.scrolled.y(), kept);
        QCOMPARE(view.horizontalScrollBar()->value(), place.scrolled.x());
        if (selected < 0)
            return;
        QCOMPARE(view.currentIndex().row(), selected);
        QVERIFY(view.RowIsWhollyShown(view.currentIndex()));
        // Scrolled as little as it takes: the row stands at the edge it came in by,
        // the first row shown or the last one wholly shown.
        const QModelIndex next = view.model()->index(selected + 1, 0);
        if (!kept)
            QVERIFY(view.visualRect(view.currentIndex()).top() == 0 || !view.RowIsWhollyShown(next));
    }

    void aScrollBarNarrowsTheClientWidth() {
        auto list = MakeList({-1, -1}, 2);
        ReportListView view(list.get());
        view.resize(400, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int wide = view.viewport()->width();
        QCOMPARE(view.header()->sectionSize(0) + view.header()->sectionSize(1), wide);

        list->BeginUpdate();
        for (int row = 0; row < 200; ++row)
            list->AddItem("more " + std::to_string(row));
        list->EndUpdate();
        // The view lays itself out again on its next turn of the event loop.
        QTRY_VERIFY(view.verticalScrollBar()->isVisible());
        const int narrow = view.viewport()->width();
        QVERIFY(narrow < wide);
        QCOMPARE(view.header()->sectionSize(0) + view.header()->sectionSize(1), narrow);
        QVERIFY(!view.horizontalScrollBar()->isVisible());
    }

    void aLargeListIsShownWithoutPerRowWork() {
        // 100,000 rows: the view must not measure them one by one.
        auto list = MakeList({100, -1, -1}, 100000);
        ReportListView view(list.get());
        QVERIFY(view.uniformRowHeights());
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.scrollToBottom();
        QCOMPARE(view.indexAt(QPoint(5, view.viewport()->height() - 3)).row(), 99999);
    }
};

VORLIN_WIDGET_TEST_MAIN(ListViewTests)
#include "ListViewTests.moc"
