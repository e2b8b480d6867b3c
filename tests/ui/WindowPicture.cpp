// Pictures of the window for the documentation: the window of the viewer, built by
// the viewer's own code, a file taken in through the drop intake, a page chosen
// and, if asked, a find typed into the find box. "dark" sets a dark palette for the
// application, as a dark desktop theme sets it; "light" keeps the platform's. The
// PNG keeps what it was made from, as its text fields "File" (the path relative to
// the current folder) and "Page", so that a test can hold a caption to it.
//
//   WindowPicture light|dark PNG FILE PAGE [FIND]
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Application.h"
#include "DropHandle.h"
#include "FindBox.h"
#include "PageControl.h"
#include "SheetWidget.h"
#include "Vorlin.h"

namespace {

QPalette DarkPalette() {
    QPalette dark;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(220, 220, 220);
    const QColor disabled(120, 120, 120);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(42, 110, 190));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, disabled);
    dark.setColor(QPalette::Light, QColor(70, 70, 74));
    dark.setColor(QPalette::Midlight, QColor(60, 60, 64));
    dark.setColor(QPalette::Mid, QColor(40, 40, 42));
    dark.setColor(QPalette::Dark, QColor(20, 20, 22));
    dark.setColor(QPalette::Shadow, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, disabled);
    return dark;
}

} // namespace

int main(int argc, char** argv) {
    VorlinApplication application(argc, argv);
    if ((argc != 5 && argc != 6) || (std::strcmp(argv[1], "light") != 0 && std::strcmp(argv[1], "dark") != 0)) {
        std::fprintf(stderr, "usage: WindowPicture light|dark PNG FILE PAGE [FIND]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "dark") == 0)
        QApplication::setPalette(DarkPalette());
    ++argv;
    --argc;
    TForm1 window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    DropHandle drop({argv[2]});
    window.WMDROPFILES(drop);
    window.PageControl->setCurrentIndex(QString::fromLocal8Bit(argv[3]).toInt());
    QTest::qWait(100);
    if (argc == 5) {
        ReportListView* list = window.ActivePageFirstList();
        const std::vector<ReportListView*> views = window.Page(window.PageControl->currentIndex())->Views();
        // The find goes to the page's last list: the long one on the pages of two.
        if (!views.empty())
            list = views.back();
        list->setFocus();
        FindBox* box = FindBox::Open(list);
        QTest::keyClicks(box->Edit(), QString::fromLocal8Bit(argv[4]));
    }
    QTest::qWait(200);
    QImage picture = window.grab().toImage();
    picture.setText(QStringLiteral("File"), QDir::current().relativeFilePath(QString::fromLocal8Bit(argv[2])));
    picture.setText(QStringLiteral("Page"), QString::number(window.PageControl->currentIndex()));
    return picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
