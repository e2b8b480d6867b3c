// Texts too wide for their column: cells and captions end in "…", and hovering one
// that is cut shows its whole text, wrapped to the screen; one that fits has no
// tooltip. Offscreen, with tooltip events sent as the window system sends them.
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <memory>

#include "ReportListView.h"
#include "WidgetTestMain.h"

namespace {

// A name as long as the longest a file may give: far wider than any screen.
QString LongName() {
    // 200 pieces joined by underscores, with no space anywhere: 10 of 9 characters, 90 of 10 and
    // 100 of 11, 2090 in all. Wrapping it therefore has to break inside a word.
    QString name;
    for (int k = 0; k < 200; ++k)
        name += QStringLiteral("Segment%1_").arg(k);
    return name;
}

// The text a rich-text tooltip shows, its line breaks taken out.
QString ShownText(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    // A <br> becomes U+2028 inside the document, so that and the newline are both taken out. The
    // wrapped lines then join up again and can be compared with the unwrapped text.
    return document.toPlainText().remove(QChar(0x2028)).remove(u'\n');
}

// The view gets only a plain pointer to this list, so callers hold the list in a local declared
// before the view, which is then destroyed first.
std::unique_ptr<ReportList> OneCellList(const QString& caption, const QString& cell, int width) {
    auto list = std::make_unique<ReportList>();
    list->AddColumn(caption.toStdString(), width);
    list->AddColumn("rest");
    list->AddItem(cell.toStdString());
    return list;
}

// Sends a tooltip request at pos of widget, as the window system does on hover.
void Hover(QWidget* widget, const QPoint& pos) {
    // pos is in the widget's own coordinates. For a cell or a caption that means the viewport,
    // since visualRect() gives viewport coordinates.
    QHelpEvent event(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Each function ending in _data supplies the rows for the test of the same name, which runs once
// per row. The views are built anew each time; the tooltip is the one thing the rows share.
class WholeTextTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every row. The tooltip belongs to the whole process, so one left
    // over could answer the next row's isVisible() check.
    void cleanup() { QToolTip::hideText(); }

    void wrapToWidth_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("severalLines");
        QTest::newRow("fits on one line") << "GetTickCount" << 400 << false;
        QTest::newRow("words, broken at spaces") << "IIBN RVA或者函数序号<值大于$80000000> from a file" << 120 << true;
        QTest::newRow("one long name with no space") << LongName() << 300 << true;
    }

    void wrapToWidth() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, severalLines);

        const QFont font = QToolTip::font();
        const QStringList lines = WrapToWidth(text, font, width);
        // Joined with nothing between them, the lines must give back the text exactly: a break may
        // drop no character, not even the space it falls on.
        QCOMPARE(lines.join(QString()), text);
        QCOMPARE(lines.size() > 1, severalLines);
        const QFontMetrics metrics(font);
        // Spaces at a line's end may hang past the width, as they show nothing, so they are cut
        // from a copy before measuring.
        for (QString line : lines) {
            while (line.endsWith(u' '))
                line.chop(1);
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
        }
    }

    void tipShowsMarkupAsText() {
        const QString text = QStringLiteral("<b>bold?</b> & <br> stay text");
        const QString tip = WholeTextTip(text, QToolTip::font(), 1000);
        // Read back as HTML, the tip must give the literal text; unescaped tags would vanish here
        // and <br> would be lost as a line break.
        QCOMPARE(ShownText(tip), text);
        QVERIFY(!tip.contains(QStringLiteral("<b>")));
    }

    void cellTooltips_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("a long text in a narrow column") << "KERNEL32.dll" << 30 << true;
        QTest::newRow("a short text in a wide column") << "KERNEL32.dll" << 300 << false;
        // The limit case: no width at all, yet an empty text has nothing to cut.
        QTest::newRow("an empty cell in a column of no width") << "" << 0 << false;
        QTest::newRow("a long name") << LongName() << 400 << true;
    }

    void cellTooltips() {
        QFETCH(QString, cell);
        QFETCH(int, width);
        QFETCH(bool, cut);

        auto list = OneCellList(QStringLiteral("Name"), cell, width);
        ReportListView view(list.get());
        view.resize(700, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex index = view.model()->index(0, 0);
        QCOMPARE(view.CellIsCut(index), cut);

        Hover(view.viewport(), view.visualRect(index).center());
        if (cut) {
            // Runs the event loop until the tip is up or the time limit passes.
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(ShownText(QToolTip::text()), cell);
        } else {
            QVERIFY(!QToolTip::isVisible());
        }
    }

    // A long name shows whole in lines no wider than the screen.
    void aLongNameIsWrappedToTheScreen() {
        auto list = OneCellList(QStringLiteral("Name"), LongName(), 400);
        ReportListView view(list.get());
        view.resize(700, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Hover(view.viewport(), view.visualRect(view.model()->index(0, 0)).center());
        QTRY_VERIFY(QToolTip::isVisible());
        const QString tip = QToolTip::text();
        // Two breaks mean at least three lines.
        QVERIFY(tip.count(QStringLiteral("<br>")) >= 2);
        const int screenWidth = view.screen()->availableGeometry().width();
        const QFontMetrics metrics(QToolTip::font());
        // Each piece between breaks is one shown line. ShownText strips tags and decodes entities,
        // so only visible characters are measured.
        for (const QString& line : tip.split(QStringLiteral("<br>")))
            QVERIFY(metrics.horizontalAdvance(ShownText(line)) <= screenWidth);
    }

    void captions_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("a caption wider than its column") << "IIBN RVA或者函数序号<值大于$80000000>" << 120 << true;
        QTest::newRow("a Latin caption cut") << "Characteristics" << 40 << true;
        QTest::newRow("a caption that fits") << "RVA" << 120 << false;
    }

    void captions() {
        QFETCH(QString, caption);
        QFETCH(int, width);
        QFETCH(bool, cut);

        auto list = OneCellList(caption, QStringLiteral("x"), width);
        ReportListView view(list.get());
        view.resize(400, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QHeaderView* header = view.header();
        // The expected text and the grabbed area below are both worked out from width, so the
        // section must really have it.
        QCOMPARE(header->sectionSize(0), width);
        QCOMPARE(view.CaptionIsCut(0), cut);

        // The header shows what a header with the caption elided at its end shows:
        // the caption's start and "…", never glyphs cut at the section's edges.
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // The margin is taken off both sides: if it were 4, a 120 pixel section would leave 112
        // for text.
        const QString elided = header->fontMetrics().elidedText(caption, Qt::ElideRight, width - 2 * margin);
        // Checks the row itself: the caption must need eliding by this measure exactly when it is
        // marked as cut.
        QCOMPARE(elided != caption, cut);
        auto expectedList = OneCellList(elided, QStringLiteral("x"), width);
        ReportListView expectedView(expectedList.get());
        expectedView.resize(400, 120);
        expectedView.show();
        QVERIFY(QTest::qWaitForWindowExposed(&expectedView));
        // Only the first section is compared, at the same size in both views.
        const QRect section(0, 0, width, header->height());
        QCOMPARE(header->grab(section).toImage(), expectedView.header()->grab(section).toImage());

        Hover(header->viewport(), QPoint(width / 2, header->height() / 2));
        if (cut) {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(ShownText(QToolTip::text()), caption);
        } else {
            QVERIFY(!QToolTip::isVisible());
        }
    }
};

VORLIN_WIDGET_TEST_MAIN(WholeTextTests)
#include "WholeTextTests.moc"
