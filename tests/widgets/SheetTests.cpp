// A tab page's widget: it shows the lists its sheet holds where their bounds say,
// moves them by their anchors when it is resized, and a page built while hidden
// ends up as it would have been built while shown.
#include <QPointer>
#include <QTest>

#include <memory>

#include "PageControl.h"
#include "SheetWidget.h"
#include "WidgetTestMain.h"

Q_DECLARE_METATYPE(Bounds)

char* toString(const Bounds& b) {
    return QTest::toString(QStringLiteral("(%1, %2, %3 x %4)").arg(b.left).arg(b.top).arg(b.width).arg(b.height));
}
char* toString(const Extent& e) {
    return QTest::toString(QStringLiteral("%1 x %2").arg(e.width).arg(e.height));
}

namespace {

ReportList* AddList(TabSheet& sheet, const Bounds& bounds, Anchors anchors) {
    ReportList* list = sheet.CreateList();
    list->visible = true;
    list->anchors = anchors;
    list->SetBounds(bounds);
    return list;
}

Bounds BoundsOf(const QWidget* widget) {
    const QRect r = widget->geometry();
    return {r.left(), r.top(), r.width(), r.height()};
}

// A layout like the import page's: a list across the top quarter, and below it a
// list a third of the sheet wide that grows only in height. Its widths depend on
// the sheet's size when it runs, so anchors alone cannot mend a wrong size later.
void BuildSplitPage(TabSheet* sheet) {
    const Extent size = sheet->Size();
    AddList(*sheet, {0, 0, size.width - 2, size.height / 4}, akLeft | akTop | akRight);
    const int top = size.height / 4 + 5;
    AddList(*sheet, {0, top, size.width / 3, size.height - top}, akLeft | akTop | akBottom);
}

// A window with a page control of the window's design and three pages.
struct Window {
    std::vector<std::unique_ptr<TabSheet>> sheets; // outlive the pages that show them
    QWidget window;
    TPageControl* pages;

    Window(QTabWidget::TabPosition position, QSize size) : pages(new TPageControl(&window)) {
        window.setFont(QFont(QStringLiteral("Tahoma"), 8));
        window.resize(size + QSize(13, 34));
        pages->setTabPosition(position);
        pages->setGeometry(QRect(QPoint(7, 7), size));
        for (int index = 0; index < 3; ++index) {
            sheets.push_back(std::make_unique<TabSheet>("IMAGE_PAGE_" + std::to_string(index)));
            pages->addTab(new SheetWidget(sheets.back().get()), QString::fromStdString(sheets.back()->Caption()));
        }
    }
    SheetWidget* Page(int index) const { return static_cast<SheetWidget*>(pages->widget(index)); }
};

} // namespace

class SheetTests : public QObject {
    Q_OBJECT

private slots:
    void viewsComeAndGoWithTheLists() {
        TabSheet sheet("page");
        sheet.SetSize({400, 300});
        ReportList* early = AddList(sheet, {1, 2, 30, 40}, kAllAnchors);
        SheetWidget page(&sheet);
        page.resize(400, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        ReportList* late = AddList(sheet, {10, 60, 200, 100}, kAllAnchors);
        QCOMPARE(page.Views().size(), size_t(2));
        QCOMPARE(page.Views()[0]->List(), early);
        QCOMPARE(page.Views()[1]->List(), late);
        QCOMPARE(BoundsOf(page.ViewOf(early)), (Bounds{1, 2, 30, 40}));
        QCOMPARE(BoundsOf(page.ViewOf(late)), (Bounds{10, 60, 200, 100}));
        QVERIFY(page.ViewOf(late)->isVisible());

        late->SetBounds({5, 6, 70, 80});
        QCOMPARE(BoundsOf(page.ViewOf(late)), (Bounds{5, 6, 70, 80}));

        QPointer<ReportListView> earlyView = page.ViewOf(early);
        sheet.FreeControl(early);
        QVERIFY(earlyView.isNull());
        QCOMPARE(page.Views().size(), size_t(1));
        QCOMPARE(page.Views()[0]->List(), late);
    }

    void listsFollowTheirAnchors_data() {
        QTest::addColumn<Bounds>("before");
        QTest::addColumn<unsigned>("anchors");
        QTest::addColumn<Bounds>("after");
        // The sheet grows from 1000 x 534 to 1200 x 600.
        QTest::newRow("all four sides stretch")
            << Bounds{0, 0, 998, 534} << unsigned(kAllAnchors) << Bounds{0, 0, 1198, 600};
        QTest::newRow("left, top, bottom: taller only")
            << Bounds{0, 138, 333, 396} << unsigned(akLeft | akTop | akBottom) << Bounds{0, 138, 333, 462};
        QTest::newRow("left, top, right: wider only")
            << Bounds{0, 0, 998, 133} << unsigned(akLeft | akTop | akRight) << Bounds{0, 0, 1198, 133};
        QTest::newRow("right and bottom: moves, same size")
            << Bounds{500, 400, 100, 50} << unsigned(akRight | akBottom) << Bounds{700, 466, 100, 50};
        QTest::newRow("left and top: stays")
            << Bounds{10, 20, 30, 40} << unsigned(akLeft | akTop) << Bounds{10, 20, 30, 40};
    }

    void listsFollowTheirAnchors() {
        QFETCH(Bounds, before);
        QFETCH(unsigned, anchors);
        QFETCH(Bounds, after);
        TabSheet sheet("page");
        SheetWidget page(&sheet);
        page.SetExtent({1000, 534});
        ReportList* list = AddList(sheet, before, anchors);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(BoundsOf(page.ViewOf(list)), before);

        page.resize(1200, 600);
        QCOMPARE(sheet.Size(), (Extent{1200, 600}));
        QCOMPARE(list->bounds, after);
        QCOMPARE(BoundsOf(page.ViewOf(list)), after);
    }

    void pageSizeIsTheSizeThePagesGet_data() {
        QTest::addColumn<QTabWidget::TabPosition>("position");
        QTest::addColumn<QSize>("size");
        QTest::newRow("tabs on top, the window's design") << QTabWidget::North << QSize(1004, 562);
        QTest::newRow("tabs on top, small") << QTabWidget::North << QSize(500, 300);
        QTest::newRow("tabs below") << QTabWidget::South << QSize(700, 400);
        QTest::newRow("tabs at the left") << QTabWidget::West << QSize(700, 400);
    }

    void pageSizeIsTheSizeThePagesGet() {
        QFETCH(QTabWidget::TabPosition, position);
        QFETCH(QSize, size);
        Window w(position, size);
        // Known before the window is shown, while Qt has sized no page yet.
        const QSize predicted = w.pages->PageSize();
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QCOMPARE(w.Page(0)->size(), predicted);
        w.pages->setCurrentIndex(2);
        QCOMPARE(w.Page(2)->size(), predicted);
    }

    void aPageBuiltWhileHiddenMatchesOneBuiltWhileShown_data() {
        QTest::addColumn<bool>("windowShown");
        QTest::newRow("page hidden behind another") << true;
        QTest::newRow("window not yet shown") << false;
    }

    void aPageBuiltWhileHiddenMatchesOneBuiltWhileShown() {
        QFETCH(bool, windowShown);
        const QSize design(1004, 562);

        // Built while its page is current in a shown window: Qt has given the page
        // its real size.
        Window shown(QTabWidget::North, design);
        shown.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        shown.pages->setCurrentIndex(1);
        BuildSplitPage(shown.sheets[1].get());

        Window hidden(QTabWidget::North, design);
        if (windowShown) {
            hidden.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&hidden.window));
        }
        QVERIFY(!hidden.Page(1)->isVisible());
        hidden.Page(1)->SetExtent(hidden.pages->PageSize());
        BuildSplitPage(hidden.sheets[1].get());
        hidden.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hidden.window));
        hidden.pages->setCurrentIndex(1);

        QCOMPARE(hidden.sheets[1]->Size(), shown.sheets[1]->Size());
        for (int position = 0; position < 2; ++position) {
            const ReportList* built = shown.sheets[1]->Control(position);
            const ReportList* prepared = hidden.sheets[1]->Control(position);
            QCOMPARE(prepared->bounds, built->bounds);
            QCOMPARE(BoundsOf(hidden.Page(1)->ViewOf(prepared)), BoundsOf(shown.Page(1)->ViewOf(built)));
        }
    }
};

VORLIN_WIDGET_TEST_MAIN(SheetTests)
#include "SheetTests.moc"
