// The window and vorlin-dump --layout pe32 agree: for several real images, PE32+
// ones among them, what every page's lists hold after a drop is what the tool
// prints for that page, and the window's copy keys give the tool's lines. A PE32+
// image read in its own layout (Ctrl+L) agrees with the tool's default reading.
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include "DropHandle.h"
#include "DumpSupport.h"
#include "Messages.h"
#include "PageControl.h"
#include "PageSupport.h"
#include "Pages.h"
#include "ReportListView.h"
#include "SheetWidget.h"
#include "TextForm.h"
#include "Vorlin.h"
#include "WidgetTestMain.h"

namespace {

// The MinGW runtime's own DLLs of one architecture (i686, PE32, or x86_64, PE32+),
// wherever Debian's packages put them.
QStringList RuntimeDlls(const QString& target = QStringLiteral("i686")) {
    QStringList found;
    const QStringList places{QStringLiteral("/usr/%1-w64-mingw32/lib").arg(target),
                             QStringLiteral("/usr/lib/gcc/%1-w64-mingw32/12-win32").arg(target),
                             QStringLiteral("/usr/lib/gcc/%1-w64-mingw32/12-posix").arg(target)};
    const QString unwinder =
        target == QLatin1String("i686") ? QStringLiteral("libgcc_s_dw2-1.dll") : QStringLiteral("libgcc_s_seh-1.dll");
    for (const QString& name : {QStringLiteral("libwinpthread-1.dll"), unwinder, QStringLiteral("libstdc++-6.dll")}) {
        for (const QString& place : places) {
            const QString path = place + u'/' + name;
            if (QFileInfo(path).isFile()) {
                found << path;
                break;
            }
        }
    }
    return found;
}

} // namespace

class WindowDumpTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        SetMessageFunction([this](const Message& m) { messages_ << m.text; });
        // An image of our own with names that need the escapes.
        ImageBuilder b;
        b.extraSections.push_back({"\xC4\xE3\t\\", 0x9000, 0x10, std::vector<uint8_t>(0x10, 0)});
        b.imports.push_back({"\xB5\xBC\xC8\xEB.dll", {ImportThunk::ByName("tab\there", 1), ImportThunk::ByOrdinal(3)}});
        b.withExports = true;
        b.exports.functions = {0x1000};
        b.exports.names = {{"new\nline\\", 0}};
        built_ = WriteFile(dir_, "built.dll", b.Build().bytes);
        ImageBuilder plus = ImageBuilder::Pe32Plus();
        plus.imports = b.imports;
        plus.withExports = true;
        plus.exports = b.exports;
        builtPe32Plus_ = WriteFile(dir_, "built64.dll", plus.Build().bytes);
    }

    void cleanupTestCase() { SetMessageFunction({}); }

    void windowShowsWhatTheDumpPrints_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("pe32Plus");
        QTest::newRow("hello.exe") << QStringLiteral(VORLIN_TEST_DATA "/hello.exe") << false;
        QTest::newRow("sample.dll") << QStringLiteral(VORLIN_TEST_DATA "/sample.dll") << false;
        QTest::newRow("built.dll") << QString::fromStdString(built_) << false;
        QTest::newRow("built64.dll (PE32+)") << QString::fromStdString(builtPe32Plus_) << true;
        for (const QString& dll : RuntimeDlls())
            QTest::newRow(qPrintable(QFileInfo(dll).fileName())) << dll << false;
        for (const QString& dll : RuntimeDlls(QStringLiteral("x86_64")))
            QTest::newRow(qPrintable(QFileInfo(dll).fileName() + QStringLiteral(" (PE32+)"))) << dll << true;
        const QString nsis = QStringLiteral("/usr/share/nsis/Plugins/amd64-unicode/System.dll");
        if (QFileInfo(nsis).isFile())
            QTest::newRow("System.dll (PE32+)") << nsis << true;
    }

    void windowShowsWhatTheDumpPrints() {
        QFETCH(QString, path);
        QFETCH(bool, pe32Plus);
        const std::string file = QFile::encodeName(path).toStdString();
        const DumpResult dumped = Dump({"--layout", "pe32", file});
        QCOMPARE(dumped.status, kDumpOk);
        const QStringList printed = PageSections(dumped.Out());
        QCOMPARE(printed.size(), qsizetype(kPageTable.size()));
        // By default the tool reads a PE32+ image in its own layout, which the window does not.
        const QString byMagic = PageSections(Dump({file}).Out())[kOptionalHeaderPage];
        QCOMPARE(byMagic.startsWith(QStringLiteral("## IMAGE_OPTIONAL_HEADER64\n")), pe32Plus);
        QCOMPARE(byMagic == printed[kOptionalHeaderPage], !pe32Plus);

        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        messages_.clear();
        DropHandle drop({file});
        form.WMDROPFILES(drop);
        QCOMPARE(messages_, QStringList());
        QCOMPARE(form.windowTitle(), path);

        for (int k = 0; k < int(kPageTable.size()); ++k) {
            // Visited in a turning order, so that a page is filled after others were.
            const int page = (k + 3) % int(kPageTable.size());
            form.PageControl->setCurrentIndex(page);
            QCOMPARE(form.PageControl->currentIndex(), page);
            QCOMPARE(QString::fromStdString(PageText(*form.Sheet(page))), printed[page]);

            // Ctrl+Shift+C: the page as "vorlin-dump --layout pe32 --page K" prints it.
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(QGuiApplication::clipboard()->text(),
                     Dump({"--layout", "pe32", "--page", std::to_string(page), file}).Out());

            // Ctrl+C on the last row of the page's last list that has rows: that row's line.
            const std::vector<ReportListView*> views = form.Page(page)->Views();
            for (auto view = views.rbegin(); view != views.rend(); ++view) {
                const int rows = (*view)->model()->rowCount();
                if (rows == 0)
                    continue;
                (*view)->setFocus();
                QTRY_COMPARE(form.focusWidget(), static_cast<QWidget*>(*view));
                (*view)->selectionModel()->select((*view)->model()->index(rows - 1, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                QTest::keyClick(*view, Qt::Key_C, Qt::ControlModifier);
                const QString line = QGuiApplication::clipboard()->text();
                QVERIFY(!line.isEmpty());
                QVERIFY2(printed[page].contains(u'\n' + line + u'\n'), qPrintable(line));
                QCOMPARE(line, QString::fromStdString(RowAsText(*(*view)->List(), (*view)->List()->Count() - 1)));
                break;
            }
        }

        // Ctrl+L reads a PE32+ image as the tool does by default, every page and its
        // copy byte for byte; for any other image it changes nothing.
        QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
        const QStringList byDefault = PageSections(Dump({file}).Out());
        for (int k = 0; k < int(kPageTable.size()); ++k) {
            const int page = (k + 5) % int(kPageTable.size());
            form.PageControl->setCurrentIndex(page);
            QCOMPARE(QString::fromStdString(PageText(*form.Sheet(page))).section(u'\n', 1),
                     byDefault[page].section(u'\n', 1));
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(QGuiApplication::clipboard()->text(), Dump({"--page", std::to_string(page), file}).Out());
        }
        // And back: the PE32 layout's page 2 again.
        form.PageControl->setCurrentIndex(kOptionalHeaderPage);
        QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(QString::fromStdString(PageText(*form.Sheet(kOptionalHeaderPage))), printed[kOptionalHeaderPage]);
        QCOMPARE(messages_, QStringList());
    }

private: // NOLINT(readability-redundant-access-specifiers): the members, after the private slots
    QTemporaryDir dir_;
    std::string built_;
    std::string builtPe32Plus_;
    QStringList messages_;
};

VORLIN_WIDGET_TEST_MAIN(WindowDumpTests)
#include "WindowDumpTests.moc"
