// The main window, driven as the user drives it: start-up, page switching, drops
// of good and bad files, closing, and a start whose first page cannot be built.
#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "AccessibleEvents.h"
#include "Application.h"
#include "Create.h"
#include "DropHandle.h"
#include "FindBox.h"
#include "ImageBuilder.h"
#include "Messages.h"
#include "PageControl.h"
#include "Pages.h"
#include "ReportListView.h"
#include "SheetWidget.h"
#include "StatusPanels.h"
#include "TempFiles.h"
#include "Utf8Text.h"
#include "Vorlin.h"
#include "WidgetTestMain.h"

Q_DECLARE_METATYPE(MessageKind)

namespace {

const QString kPanel1 = QStringLiteral(".qor   Vorlin    2011.7.3      ");

QByteArray ImageBytes(const ImageBuilder& builder = {}) {
    const BuiltImage image = builder.Build();
    return QByteArray(reinterpret_cast<const char*>(image.bytes.data()), qsizetype(image.bytes.size()));
}

// A path of exactly length characters inside dir, to a file holding bytes.
QString WriteFileAtLength(const QTemporaryDir& dir, int length, const QByteArray& bytes) {
    const QString base = dir.path() + QStringLiteral("/");
    const QString name = QStringLiteral("/image.dll");
    const int padding = length - int(base.size()) - int(name.size());
    if (padding < 1 || padding > 255)
        return {};
    const QString path = base + QString(padding, QLatin1Char('d')) + name;
    return path.size() == length ? WriteFile(path, bytes) : QString();
}

// How many mappings of the file at path this process holds.
int MappingsOf(const QString& path) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QFile::encodeName(path);
    int count = 0;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.endsWith(" " + name))
            ++count;
    return count;
}

// The value cell of the row captioned caption in the page's first list.
QString ValueOf(const TabSheet* page, const QString& caption) {
    const ReportList* list = page->Control(0);
    if (list == nullptr)
        return QStringLiteral("<no list>");
    for (size_t row = 0; row < list->Count(); ++row)
        if (FromUtf8(list->View(row, 0)) == caption)
            return FromUtf8(list->View(row, 1));
    return QStringLiteral("<no row>");
}

// Tells whether the sheets and lists it watches are gone.
struct Gone : TabSheetObserver, ReportListObserver {
    int sheets = 0;
    int lists = 0;
    void SheetDestroyed() override { ++sheets; }
    void ListDestroyed() override { ++lists; }
};

QStringList ValuesOf(const TabSheet* page) {
    QStringList values;
    if (const ReportList* list = page->Control(0))
        for (size_t row = 0; row < list->Count(); ++row)
            values.push_back(FromUtf8(list->View(row, 1)));
    return values;
}

// Where the user drops: over the widget given, or else the active page's first list
// if it has one, else the page.
QWidget* DropPlace(TForm1& form, QWidget* over) {
    if (over != nullptr)
        return over;
    SheetWidget* page = form.Page(form.PageControl->currentIndex());
    const std::vector<ReportListView*> views = page->Views();
    return views.empty() ? static_cast<QWidget*>(page) : views.front()->viewport();
}

// The widget the drag's events go to, as Qt finds it: the deepest widget at the
// point that takes drops, else none but the window. at becomes its coordinates.
QWidget* DropReceiver(TForm1& form, QPoint& at) {
    QWidget* receiver = form.childAt(at);
    while (receiver != nullptr && !receiver->acceptDrops())
        receiver = receiver->parentWidget();
    if (receiver == nullptr)
        receiver = &form;
    at = receiver->mapFrom(&form, at);
    return receiver;
}

struct DropResult {
    bool accepted = false; // the drag was accepted and the drop delivered
    int made = 0;          // drop handles made
    int finished = 0;      // drops finished once
    int finishedAgain = 0;
    int unfinished = 0;
};

// Drags urls onto the window and drops them there, as the window system does: a
// drag-enter, a move, and the drop, which reaches the window only after an accepted
// enter; then lets the intake queued by the drop run.
DropResult Drop(TForm1& form, const QMimeData& data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                QWidget* over = nullptr) {
    const DropHandle::Statistics before = DropHandle::Totals();
    const QWidget* place = DropPlace(form, over);
    QPoint at = place->mapTo(&form, place->rect().center());
    QWidget* target = DropReceiver(form, at);
    DropResult result;

    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    if (enter.isAccepted()) {
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        result.accepted = move.isAccepted() && drop.isAccepted();
        // Never a move: the source must keep its file.
        for (const QDropEvent* event : {static_cast<const QDropEvent*>(&enter), static_cast<const QDropEvent*>(&move),
                                        static_cast<const QDropEvent*>(&drop)})
            if (event->dropAction() == Qt::MoveAction)
                result.accepted = false;
        // The intake has not run yet: the drag source is free before any message shows.
        result.made = DropHandle::Totals().made - before.made;
        if (DropHandle::Totals().finished != before.finished)
            result.accepted = false;
        QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
    } else {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
    }
    result.made = DropHandle::Totals().made - before.made;
    result.finished = DropHandle::Totals().finished - before.finished;
    result.finishedAgain = DropHandle::Totals().finishedAgain - before.finishedAgain;
    result.unfinished = DropHandle::Totals().destroyedUnfinished - before.destroyedUnfinished;
    return result;
}

DropResult Drop(TForm1& form, const QList<QUrl>& urls, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    QMimeData data;
    data.setUrls(urls);
    return Drop(form, data, actions);
}

// A drop whose text/uri-list holds exactly these bytes, as a file manager writes it.
DropResult Drop(TForm1& form, const QByteArray& uriList) {
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    return Drop(form, data);
}

// The file URI of a path's bytes: every byte but the unreserved ones and '/' is
// written %XY, so a name need not be text.
QByteArray FileUri(const std::string& path) {
    QByteArray uri("file://");
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        uri += plain ? QByteArray(1, c) : "%" + QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
    }
    return uri;
}

QString TextOf(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// A path of exactly units UTF-16 units below base (which is ASCII), to a file
// holding bytes: folders of filler, whose every copy is fillerUnits units, padded
// with 'd', then "/image.dll". Empty when that cannot be made.
std::string WriteFileAtUnits(const std::string& base, int units, const std::string& filler, int fillerUnits,
                             const QByteArray& bytes) {
    const std::string name = "/image.dll";
    int left = units - int(base.size()) - int(name.size());
    std::string path = base;
    while (left > 0) {
        // A folder is a slash and at least one unit: never leave one unit over.
        int folder = std::min(left - 1, 60);
        if (left - 1 - folder == 1)
            --folder;
        if (folder < 1)
            return {};
        path += '/';
        for (int i = 0; i < folder / fillerUnits; ++i)
            path += filler;
        path += std::string(size_t(folder % fillerUnits), 'd');
        left -= folder + 1;
    }
    std::error_code error;
    std::filesystem::create_directories(path, error);
    path += name;
    return !error && WriteBytes(path, bytes.constData(), size_t(bytes.size())) ? path : std::string();
}

QList<QUrl> Files(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.push_back(QUrl::fromLocalFile(path));
    return urls;
}

} // namespace

class WindowTests : public QObject {
    Q_OBJECT

    // Switches on what the window tells a screen reader; the reason it cannot, or empty.
    static QString StartAccessibleEvents() {
        QString why;
        return AccessibleEvents::Start(&why) ? QString() : why;
    }

    QList<Message> messages_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString dll_;

    // One drop that the window accepted and finished exactly once.
    bool DropOnce(TForm1& form, const QList<QUrl>& urls) {
        const DropResult r = Drop(form, urls);
        return r.accepted && r.made == 1 && r.finished == 1 && r.finishedAgain == 0 && r.unfinished == 0;
    }
    bool DropOnce(TForm1& form, const QByteArray& uriList) {
        const DropResult r = Drop(form, uriList);
        return r.accepted && r.made == 1 && r.finished == 1 && r.finishedAgain == 0 && r.unfinished == 0;
    }

private slots:
    void init() {
        messages_.clear();
        SetMessageFunction([this](const Message& m) { messages_.push_back(m); });
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        dll_ = WriteFile(dir_->filePath(QStringLiteral("good.dll")), ImageBytes());
        QVERIFY(!dll_.isEmpty());
    }

    void cleanup() {
        // QTemporaryDir removes through text, which cannot name a file whose name is not.
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(dir_->path()).toStdString(), ignored);
        SetMessageFunction({});
        FailReportListCreationAfter(-1);
        QVERIFY(Form1 == nullptr);
        QVERIFY(CurrentView == nullptr);
    }

    void startUp() {
        TForm1 form;
        QCOMPARE(Form1, &form);
        QVERIFY(CurrentView == nullptr);
        QCOMPARE(form.windowTitle(), QStringLiteral("Vorlin"));
        QCOMPARE(form.pos(), QPoint(0, 0));
        QCOMPARE(form.size(), QSize(1017, 596));
        QCOMPARE(form.PageControl->geometry(), QRect(7, 7, 1004, 562));
        QCOMPARE(form.stat1->geometry(), QRect(0, 577, 1017, 19));

        QCOMPARE(form.PageControl->count(), 7);
        const QStringList captions{"IMAGE_DOS_HEADER",      "IMAGE_FILE_HEADER",    "IMAGE_OPTIONAL_HEADER",
                                   "IMAGE_SECTION_HEADER",  "IMAGE_DATA_DIRECTORY", "IMAGE_IMPORT_DESCRIPTOR",
                                   "IMAGE_EXPORT_DIRECTORY"};
        for (int k = 0; k < 7; ++k) {
            QCOMPARE(form.PageControl->tabText(k), captions[k]);
            QCOMPARE(form.Sheet(k)->ControlCount(), k == 0 ? 1 : 0);
        }

        // All seven tabs stand side by side within the page control's width.
        const QTabBar* tabs = form.PageControl->tabBar();
        QVERIFY2(tabs->tabRect(6).right() < form.PageControl->width(),
                 qPrintable(QStringLiteral("the last tab ends at %1").arg(tabs->tabRect(6).right())));

        QCOMPARE(form.stat1->Panel(0)->text(), QStringLiteral("拖拽文件至程序界面"));
        QCOMPARE(form.stat1->Panel(0)->width(), 688);
        QCOMPARE(form.stat1->Panel(1)->text(), kPanel1);
        QVERIFY(form.stat1->Panel(1)->alignment() & Qt::AlignRight);

        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.PageControl->currentIndex(), 0);
        const ReportList* list = form.Sheet(0)->Control(0);
        QCOMPARE(list->Count(), size_t(19));
        QCOMPARE(FromUtf8(list->View(0, 0)), QStringLiteral("e_magic"));
        QCOMPARE(FromUtf8(list->View(list->Count() - 1, 0)), QStringLiteral("_lfanew"));
        QCOMPARE(ValuesOf(form.Sheet(0)), QStringList(19, QString()));
        // The list is shown, filling its page less two pixels of width.
        ReportListView* view = form.Page(0)->ViewOf(list);
        QVERIFY(view->isVisible());
        QCOMPARE(view->geometry(), QRect(QPoint(0, 0), form.Page(0)->size() - QSize(2, 0)));
        QVERIFY(messages_.isEmpty());
    }

    // A screen reader sees a frame named by the caption, told when the caption
    // changes, pages as page tabs named by their captions, and lists named by what
    // they hold and their page, none named like another of its page. The window
    // opens with the focus in page 0's list, not on the tabs.
    void aScreenReaderTellsTheWindowAndItsListsApart() {
        const QString why = StartAccessibleEvents();
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&form);
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Vorlin"));
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), form.Page(0)->Views().front());

        for (int k = 0; k < 7; ++k) {
            form.PageControl->setCurrentIndex(k);
            QAccessibleInterface* page = QAccessible::queryAccessibleInterface(form.Page(k));
            QCOMPARE(page->role(), QAccessible::PageTab);
            QCOMPARE(page->text(QAccessible::Name), form.PageControl->tabText(k));
            QStringList names;
            for (ReportListView* view : form.Page(k)->Views()) {
                QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
                const QString name = list->text(QAccessible::Name);
                QVERIFY2(name.endsWith(QStringLiteral(" - ") + form.PageControl->tabText(k)), qPrintable(name));
                QVERIFY2(!names.contains(name), qPrintable(name));
                names.push_back(name);
            }
            QCOMPARE(names.size(), k == kImportDescriptorPage ? 4 : k == kExportDirectoryPage ? 2 : 1);
            if (k == kImportDescriptorPage)
                QCOMPARE(names, QStringList({"引入文件列表 - IMAGE_IMPORT_DESCRIPTOR",
                                             "OriginalFirstThunk 列表 (INT) - IMAGE_IMPORT_DESCRIPTOR",
                                             "FirstThunk 列表 (IAT) - IMAGE_IMPORT_DESCRIPTOR",
                                             "引入函数列表 - IMAGE_IMPORT_DESCRIPTOR"}));
        }

        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        AccessibleEvents::Clear();
        QVERIFY(DropOnce(form, Files({dll_})));
        QCOMPARE(frame->text(QAccessible::Name), dll_);
        bool told = false;
        for (const AccessibleEvent& event : AccessibleEvents::OfType(QAccessible::NameChanged))
            told = told || (event.object == &form && event.name == dll_);
        QVERIFY(told);
    }

    // The manual page's section for screen readers gives each page's list names in
    // the order of the lists, as the window names them.
    void theManualNamesTheListsAsTheWindowDoes() {
        QFile file(QStringLiteral(VORLIN_MAN_PAGE));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString page = QString::fromUtf8(file.readAll());
        page.replace(QStringLiteral("\\~"), QStringLiteral(" ")).remove(QStringLiteral("\\%"));
        const qsizetype from = page.indexOf(QStringLiteral(".SH ACCESSIBILITY"));
        const qsizetype to = page.indexOf(QStringLiteral(".SH "), from + 1);
        QVERIFY(from >= 0 && to > from);
        const QStringList lines = page.mid(from, to - from).split(u'\n');
        TForm1 form;
        for (int k = 0; k < 7; ++k) {
            form.PageControl->setCurrentIndex(k);
            // The text after the line that names the page's caption lists what its lists hold.
            const QString caption = form.PageControl->tabText(k);
            qsizetype at = -1;
            for (qsizetype i = 0; i + 1 < lines.size() && at < 0; ++i)
                if (lines[i].startsWith(u'.') &&
                    lines[i].split(QRegularExpression(QStringLiteral("[ ,\"]+"))).contains(caption))
                    at = i + 1;
            QVERIFY2(at > 0, qPrintable(caption));
            QStringList roles;
            for (ReportListView* view : form.Page(k)->Views()) {
                const QString name = view->accessibleName();
                QVERIFY2(name.endsWith(QStringLiteral(" - ") + caption), qPrintable(name));
                roles.push_back(name.chopped(caption.size() + 3));
            }
            QStringList text;
            for (qsizetype i = at; i < lines.size() && !lines[i].startsWith(u'.'); ++i)
                text.push_back(lines[i]);
            const QString listed = text.join(u' ');
            QVERIFY2(listed.startsWith(roles.join(QStringLiteral(", "))), qPrintable(listed));
        }
    }

    void panel0Width_data() {
        QTest::addColumn<int>("outerWidth");
        QTest::addColumn<int>("width");
        QTest::newRow("the design's window") << 1033 << 688;
        QTest::newRow("one more: still 688") << 1034 << 688;
        QTest::newRow("next multiple of 3") << 1035 << 690;
        QTest::newRow("narrow") << 2 << 0;
    }

    void panel0Width() {
        QFETCH(int, outerWidth);
        QFETCH(int, width);
        QCOMPARE(StatusPanel0Width(outerWidth), width);
    }

    void outerWidthBeforeTheWindowIsShown() {
        // Before the first show no frame is known, and the old design's is assumed.
        QWidget window;
        window.resize(1017, 596);
        QCOMPARE(OuterWindowWidth(window), 1033);
        window.resize(800, 596);
        QCOMPARE(OuterWindowWidth(window), 816);
    }

    void theWindowResizes() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QSize page = form.Page(0)->size();
        form.resize(1217, 696);
        QCoreApplication::processEvents();
        QCOMPARE(form.PageControl->geometry(), QRect(7, 7, 1204, 662));
        QCOMPARE(form.stat1->geometry(), QRect(0, 677, 1217, 19));
        // Panel 0 keeps the width computed at start.
        QCOMPARE(form.stat1->Panel(0)->width(), 688);
        QCOMPARE(form.Page(0)->size(), page + QSize(200, 100));
        const ReportList* list = form.Sheet(0)->Control(0);
        QCOMPARE(form.Page(0)->ViewOf(list)->geometry(), QRect(QPoint(0, 0), page + QSize(198, 100)));
    }

    void activatingAPageBuildsItAndFillsNothing() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PageControl->setCurrentIndex(kSectionHeaderPage);
        QCOMPARE(form.Sheet(3)->ControlCount(), 1);
        QCOMPARE(form.Sheet(3)->Control(0)->Columns().size(), size_t(10));
        QCOMPARE(form.Sheet(3)->Control(0)->Count(), size_t(0));
        form.PageControl->setCurrentIndex(kDataDirectoryPage);
        QCOMPARE(form.Sheet(4)->Control(0)->Count(), size_t(16));
        QCOMPARE(ValuesOf(form.Sheet(4)), QStringList(16, QString()));
        form.PageControl->setCurrentIndex(kImportDescriptorPage);
        QCOMPARE(form.Sheet(5)->ControlCount(), 4);
        QCOMPARE(form.Page(5)->Views().size(), size_t(4));
        form.PageControl->setCurrentIndex(kExportDirectoryPage);
        QCOMPARE(form.Sheet(6)->ControlCount(), 2);
        // Activated again, a page is not built again.
        form.PageControl->setCurrentIndex(kDosHeaderPage);
        form.PageControl->setCurrentIndex(kImportDescriptorPage);
        QCOMPARE(form.Sheet(0)->ControlCount(), 1);
        QCOMPARE(form.Sheet(5)->ControlCount(), 4);
        QVERIFY(messages_.isEmpty());
    }

    void aPageBuiltWhileTheWindowIsHiddenMatchesTheShownOne() {
        // The import page's lists are a third of the page wide, from the page's size
        // when it is built: a wrong size then stays wrong after the window shows.
        QList<QRect> shownGeometry;
        {
            TForm1 shown;
            shown.show();
            QVERIFY(QTest::qWaitForWindowExposed(&shown));
            shown.PageControl->setCurrentIndex(kImportDescriptorPage);
            for (ReportListView* view : shown.Page(5)->Views())
                shownGeometry.push_back(view->geometry());
        }
        TForm1 hidden;
        hidden.PageControl->setCurrentIndex(kImportDescriptorPage);
        hidden.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hidden));
        QList<QRect> hiddenGeometry;
        for (ReportListView* view : hidden.Page(5)->Views())
            hiddenGeometry.push_back(view->geometry());
        QCOMPARE(hiddenGeometry.size(), 4);
        QCOMPARE(hiddenGeometry, shownGeometry);
    }

    void aDropFillsTheActivePageAtOnce_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("value");
        QTest::newRow("file header") << int(kFileHeaderPage) << QStringLiteral("Machine<运行平台>")
                                     << QStringLiteral("0x0000014C");
        QTest::newRow("optional header") << int(kOptionalHeaderPage) << QStringLiteral("Magic<标志字>")
                                         << QStringLiteral("0x0000010B");
    }

    void aDropFillsTheActivePageAtOnce() {
        QFETCH(int, page);
        QFETCH(QString, caption);
        QFETCH(QString, value);
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PageControl->setCurrentIndex(page);
        QCOMPARE(ValueOf(form.Sheet(page), caption), QString());

        QVERIFY(DropOnce(form, Files({dll_})));
        QVERIFY(messages_.isEmpty());
        QCOMPARE(form.windowTitle(), dll_);
        QVERIFY(CurrentView != nullptr);
        QCOMPARE(CurrentView->length, uint64_t(QFileInfo(dll_).size()));
        QCOMPARE(ValueOf(form.Sheet(page), caption), value);
        // Page 0 was not active: it is filled when it is activated.
        QCOMPARE(ValueOf(form.Sheet(0), QStringLiteral("e_magic")), QString());
        form.PageControl->setCurrentIndex(kDosHeaderPage);
        QCOMPARE(ValueOf(form.Sheet(0), QStringLiteral("e_magic")), QStringLiteral("0x00005A4D"));
        QCOMPARE(ValueOf(form.Sheet(0), QStringLiteral("_lfanew")), QStringLiteral("0x00000080"));
    }

    // However a page is activated, its first list takes the focus with a row
    // selected, and Ctrl+C copies that row with no click first.
    void aPageJustActivatedGivesItsFirstListTheFocus_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("copied"); // the clipboard afterwards
        QTest::newRow("Ctrl+Tab") << "ctrl+tab" << int(kFileHeaderPage)
                                  << QStringLiteral("Machine<运行平台>\t0x0000014C");
        QTest::newRow("a click on the tab")
            << "click" << int(kOptionalHeaderPage) << QStringLiteral("Magic<标志字>\t0x0000010B");
        // The image has no export directory: the page's first list has no row to copy.
        QTest::newRow("Ctrl+Shift+Tab wraps to the last page")
            << "ctrl+shift+tab" << int(kExportDirectoryPage) << QStringLiteral("before");
    }

    void aPageJustActivatedGivesItsFirstListTheFocus() {
        QFETCH(QString, how);
        QFETCH(int, page);
        QFETCH(QString, copied);
        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(DropOnce(form, Files({dll_})));
        ReportListView* start = form.Page(0)->Views().front();
        start->setFocus();
        QTRY_COMPARE(form.focusWidget(), start);

        if (how == u"click") {
            QTabBar* tabs = form.PageControl->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        } else {
            const Qt::KeyboardModifiers modifiers =
                how == u"ctrl+tab" ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier;
            QTest::keyClick(start, how == u"ctrl+tab" ? Qt::Key_Tab : Qt::Key_Backtab, modifiers);
        }
        QCOMPARE(form.PageControl->currentIndex(), page);
        ReportListView* first = form.Page(page)->Views().front();
        QTRY_COMPARE(form.focusWidget(), first);
        QCOMPARE(first->selectionModel()->selectedRows().size(), first->List()->Count() > 0 ? 1 : 0);

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    // A page switch gives the focus to the page's list directly: a screen reader is
    // told of no other widget on the way, the tabs included, whether the page is
    // built now or was built before.
    void aPageSwitchFocusesItsListDirectly() {
        const QString why = StartAccessibleEvents();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(DropOnce(form, Files({dll_})));
        ReportListView* start = form.Page(0)->Views().front();
        start->setFocus();
        QTRY_COMPARE(form.focusWidget(), start);
        // Ctrl+Tab to a page built now, Ctrl+Shift+Tab back to one built before, and
        // Ctrl+Shift+Tab again, wrapping to the last page, which has two lists.
        const struct {
            Qt::Key key;
            int page;
        } steps[] = {
            {Qt::Key_Tab, kFileHeaderPage}, {Qt::Key_Backtab, kDosHeaderPage}, {Qt::Key_Backtab, kExportDirectoryPage}};
        for (const auto& step : steps) {
            AccessibleEvents::Clear();
            const Qt::KeyboardModifiers modifiers =
                step.key == Qt::Key_Tab ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier;
            QTest::keyClick(form.focusWidget(), step.key, modifiers);
            QCOMPARE(form.PageControl->currentIndex(), step.page);
            ReportListView* list = form.ActivePageFirstList();
            QTRY_COMPARE(form.focusWidget(), list);
            const QList<AccessibleEvent> focus = AccessibleEvents::OfType(QAccessible::Focus);
            QVERIFY(!focus.isEmpty());
            for (const AccessibleEvent& event : focus)
                QVERIFY2(event.object == list, qPrintable(QStringLiteral("page %1: the focus told on %2 \"%3\"")
                                                              .arg(step.page)
                                                              .arg(int(event.role))
                                                              .arg(event.name)));
        }
    }

    // A page comes back as it was left: its find box closed, the function list's
    // selected item selected again as the current row, found by its creation number
    // whatever order a sort gave the rows, and the focus in that list. After a new
    // file nothing of the old one is selected.
    void aPageComesBackAsItWasLeft_data() {
        QTest::addColumn<bool>("sorted"); // the function list sorted by its hints before leaving
        QTest::newRow("as found") << false;
        QTest::newRow("sorted, back in file order") << true;
    }

    void aPageComesBackAsItWasLeft() {
        QFETCH(bool, sorted);
        ImageBuilder builder;
        builder.imports = {{"KERNEL32.dll",
                            {ImportThunk::ByName("ExitProcess", 0x10), ImportThunk::ByName("VirtualAlloc", 0x20),
                             ImportThunk::ByName("VirtualFree", 0x01), ImportThunk::ByName("VirtualProtect", 0x30),
                             ImportThunk::ByName("VirtualQuery", 0x40)}}};
        const QString dll = WriteFile(dir_->filePath(QStringLiteral("virtual.dll")), ImageBytes(builder));
        SortDescending = false;
        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(DropOnce(form, Files({dll})));
        form.PageControl->setCurrentIndex(kImportDescriptorPage);
        ReportListView* functions = form.Page(kImportDescriptorPage)->Views().back();
        const ReportList* list = functions->List();
        // A click below the rows focuses the list with no row chosen.
        QTest::mouseClick(functions->viewport(), Qt::LeftButton, {}, QPoint(5, functions->viewport()->height() - 3));
        QTRY_COMPARE(form.focusWidget(), functions);

        QTest::keyClick(functions, Qt::Key_F, Qt::ControlModifier);
        FindBox* box = FindBox::Of(functions);
        QVERIFY(box != nullptr);
        QTest::keyClicks(box->Edit(), QStringLiteral("virtual"));
        QCOMPARE(box->Status(), FindBox::MatchCountText(4));
        QTest::keyClick(box->Edit(), Qt::Key_Return);
        QCOMPARE(FromUtf8(list->View(size_t(functions->currentIndex().row()), 0)), QStringLiteral("VirtualFree"));
        if (sorted) {
            QHeaderView* header = functions->header();
            const QPoint at(header->sectionViewportPosition(1) + 5, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(FromUtf8(list->View(0, 0)), QStringLiteral("VirtualFree"));
            QCOMPARE(functions->currentIndex().row(), 0);
        }

        QTest::keyClick(form.focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(form.PageControl->currentIndex(), int(kExportDirectoryPage));
        QVERIFY(box->isHidden());
        QTest::keyClick(form.focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(form.PageControl->currentIndex(), int(kImportDescriptorPage));
        QVERIFY(box->isHidden());
        QTRY_COMPARE(form.focusWidget(), functions);
        // Refilled in file order, the item selected again where it now is.
        QCOMPARE(FromUtf8(list->View(2, 0)), QStringLiteral("VirtualFree"));
        const QModelIndexList selected = functions->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 2);
        QCOMPARE(functions->currentIndex().row(), 2);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(functions, Qt::Key_Escape);
        QTest::keyClick(functions, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("VirtualFree\t0x0001\tKERNEL32.dll"));

        // A new file, dropped on another page: nothing of the old one is chosen again.
        // The list keeps the focus, on its first row as on any list first focused.
        // The DOS header's rows are the same items for every file: a row chosen there
        // is let go too.
        form.PageControl->setCurrentIndex(kDosHeaderPage);
        ReportListView* dos = form.Page(kDosHeaderPage)->Views().front();
        dos->setCurrentIndex(dos->model()->index(3, 0));
        QCOMPARE(dos->selectionModel()->selectedRows().size(), 1);
        QVERIFY(DropOnce(form, Files({dll})));
        QVERIFY(dos->selectionModel()->selectedRows().isEmpty());
        form.PageControl->setCurrentIndex(kImportDescriptorPage);
        QTRY_COMPARE(form.focusWidget(), functions);
        QCOMPARE(functions->currentIndex().row(), 0);
        for (const ReportListView* view : form.Page(kImportDescriptorPage)->Views())
            if (view != functions)
                QVERIFY(view->selectionModel()->selectedRows().isEmpty());
        // A drop on the page shown leaves none of its lists with a row chosen.
        QVERIFY(DropOnce(form, Files({dll})));
        for (const ReportListView* view : form.Page(kImportDescriptorPage)->Views())
            QVERIFY(view->selectionModel()->selectedRows().isEmpty());
    }

    // Sorted so that the selected row stands at the bottom, then left and come back
    // to: the page is refilled in file order, the row is at the top again, and the
    // rows scroll it back into sight instead of staying at the bottom.
    void aSortedListReturnedToShowsItsRow() {
        ImageBuilder builder;
        builder.withExports = true;
        for (uint16_t i = 0; i < 300; ++i) {
            builder.exports.functions.push_back(0x1000 + i);
            builder.exports.names.push_back({QStringLiteral("Fn%1").arg(i, 3, 10, QLatin1Char('0')).toStdString(), i});
        }
        const QString dll = WriteFile(dir_->filePath(QStringLiteral("exports.dll")), ImageBytes(builder));
        SortDescending = false;
        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(DropOnce(form, Files({dll})));
        form.PageControl->setCurrentIndex(kExportDirectoryPage);
        ReportListView* names = form.Page(kExportDirectoryPage)->Views().back();
        names->setFocus();
        QTRY_COMPARE(form.focusWidget(), names);
        QTest::keyClick(names, Qt::Key_End);
        QTest::keyClick(names, Qt::Key_Home);
        QCOMPARE(names->selectionModel()->selectedRows().value(0).row(), 0);

        // By 函数名称 twice: ascending leaves the file's order, descending puts Fn000 last.
        QHeaderView* header = names->header();
        const QPoint at(header->sectionViewportPosition(1) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(names->currentIndex().row(), 299);
        QVERIFY(names->RowIsWhollyShown(names->currentIndex()));
        QVERIFY(names->verticalScrollBar()->value() > 0);

        QTest::keyClick(names, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(form.PageControl->currentIndex(), int(kDosHeaderPage));
        QTest::keyClick(form.focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(form.PageControl->currentIndex(), int(kExportDirectoryPage));
        QTRY_COMPARE(form.focusWidget(), names);
        QCOMPARE(FromUtf8(names->List()->View(0, 1)), QStringLiteral("Fn000"));
        QCOMPARE(names->currentIndex().row(), 0);
        QCOMPARE(names->selectionModel()->selectedRows().value(0).row(), 0);
        QVERIFY(names->RowIsWhollyShown(names->currentIndex()));
        QCOMPARE(names->verticalScrollBar()->value(), 0);
    }

    // The header of each list shows that list's last sort in the style's own sort
    // indicator: its column and its direction, which the direction shared by every
    // list decides, so that two lists may point different ways. A refill that puts
    // the rows back in the file's order takes the indicator away; a list of fixed
    // rows keeps its order through a new file, and its indicator with it.
    void theHeaderShowsTheLastSortOfItsList() {
        ImageBuilder builder;
        builder.imports = {{"KERNEL32.dll", {ImportThunk::ByName("ExitProcess", 0x10)}},
                           {"USER32.dll", {ImportThunk::ByName("MessageBoxA", 0x20)}}};
        const QString dll = WriteFile(dir_->filePath(QStringLiteral("two.dll")), ImageBytes(builder));
        SortDescending = false;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(DropOnce(form, Files({dll})));
        ReportListView* dos = form.Page(kDosHeaderPage)->Views().front();
        form.PageControl->setCurrentIndex(kImportDescriptorPage);
        ReportListView* descriptors = form.Page(kImportDescriptorPage)->Views().front();
        ReportListView* functions = form.Page(kImportDescriptorPage)->Views().back();
        const auto click = [](ReportListView* view, int column) {
            QHeaderView* header = view->header();
            // The middle of the caption: near its edges a press takes the edge, to resize.
            const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        };
        // The column and direction a header shows, or -1 for none.
        const auto shown = [](const ReportListView* view) {
            const QHeaderView* header = view->header();
            return header->isSortIndicatorShown()
                       ? std::pair{header->sortIndicatorSection(), header->sortIndicatorOrder()}
                       : std::pair{-1, Qt::AscendingOrder};
        };
        const std::pair none{-1, Qt::AscendingOrder};
        QCOMPARE(shown(functions), none);

        click(functions, 0);
        QCOMPARE(shown(functions), std::pair(0, Qt::AscendingOrder));
        QCOMPARE(shown(descriptors), none);
        click(descriptors, 2);
        QCOMPARE(shown(descriptors), std::pair(2, Qt::DescendingOrder));
        QCOMPARE(shown(functions), std::pair(0, Qt::AscendingOrder));
        // The third sort is ascending again, on the same column too.
        click(descriptors, 2);
        QCOMPARE(shown(descriptors), std::pair(2, Qt::AscendingOrder));
        QCOMPARE(FromUtf8(descriptors->List()->View(0, 0)), QStringLiteral("KERNEL32.dll"));
        click(functions, 0);
        QCOMPARE(shown(functions), std::pair(0, Qt::DescendingOrder));
        QCOMPARE(FromUtf8(functions->List()->View(0, 0)), QStringLiteral("MessageBoxA"));
        // A sort is never Qt's own: the indicator shown, the rows are as our sort left them.
        QCoreApplication::processEvents();
        QCOMPARE(FromUtf8(functions->List()->View(0, 0)), QStringLiteral("MessageBoxA"));

        // Left and come back to: refilled in the file's order, no sort shown.
        form.PageControl->setCurrentIndex(kDosHeaderPage);
        click(dos, 0);
        QCOMPARE(shown(dos), std::pair(0, Qt::AscendingOrder));
        QCOMPARE(FromUtf8(dos->List()->View(dos->List()->Count() - 1, 0)), QStringLiteral("_lfanew"));
        form.PageControl->setCurrentIndex(kImportDescriptorPage);
        QCOMPARE(FromUtf8(functions->List()->View(0, 0)), QStringLiteral("ExitProcess"));
        QCOMPARE(shown(functions), none);
        QCOMPARE(shown(descriptors), none);

        // A new file: the list shown is refilled in the file's order; the DOS header's
        // rows keep their sorted order, and so their indicator.
        click(functions, 1);
        QCOMPARE(shown(functions), std::pair(1, Qt::DescendingOrder));
        QVERIFY(DropOnce(form, Files({dll})));
        QCOMPARE(shown(functions), none);
        form.PageControl->setCurrentIndex(kDosHeaderPage);
        QCOMPARE(FromUtf8(dos->List()->View(dos->List()->Count() - 1, 0)), QStringLiteral("_lfanew"));
        QCOMPARE(shown(dos), std::pair(0, Qt::AscendingOrder));
    }

    void aDropOnTheSectionPageAddsItsRows() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PageControl->setCurrentIndex(kSectionHeaderPage);
        QVERIFY(DropOnce(form, Files({dll_})));
        QCOMPARE(form.Sheet(3)->Control(0)->Count(), size_t(2));
        QCOMPARE(FromUtf8(form.Sheet(3)->Control(0)->View(0, 0)), QStringLiteral(".text"));
        // Away and back: read again, not appended to.
        form.PageControl->setCurrentIndex(kDosHeaderPage);
        form.PageControl->setCurrentIndex(kSectionHeaderPage);
        QCOMPARE(form.Sheet(3)->Control(0)->Count(), size_t(2));
    }

    void aTextFileAfterADllLeavesTheDll() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(DropOnce(form, Files({dll_})));
        const ImageView* shown = CurrentView;
        const QStringList values = ValuesOf(form.Sheet(0));
        QCOMPARE(values.front(), QStringLiteral("0x00005A4D"));

        const QString text = WriteFile(dir_->filePath(QStringLiteral("notes.txt")), "MZ is not enough\n");
        QVERIFY(DropOnce(form, Files({text})));
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_[0].text, QStringLiteral("你拖入了非标准PE文件"));
        QCOMPARE(messages_[0].kind, MessageKind::Plain);
        QCOMPARE(messages_[0].icon, QMessageBox::NoIcon);
        QCOMPARE(messages_[0].caption, QCoreApplication::applicationName());
        QCOMPARE(CurrentView, shown);
        QCOMPARE(form.windowTitle(), dll_);
        QCOMPARE(ValuesOf(form.Sheet(0)), values);
        // The refused file's view was released at once.
        QCOMPARE(MappingsOf(text), 0);
        QCOMPARE(MappingsOf(dll_), 1);
    }

    // The window's own message boxes stand over it: a refused drop's message is the
    // window's child, modal to it, with the refusal's text.
    void aMessageStandsOverTheWindow() {
        SetMessageFunction({});
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString text = WriteFile(dir_->filePath(QStringLiteral("notes.txt")), "not an image\n");
        QString seen;
        const QWidget* parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen = box->text();
                parent = box->parentWidget();
                modality = box->windowModality();
                box->buttons().front()->click();
            }
        });
        QVERIFY(DropOnce(form, Files({text})));
        QCOMPARE(seen, QStringLiteral("你拖入了非标准PE文件"));
        QCOMPARE(parent, &form);
        QCOMPARE(modality, Qt::WindowModal);
    }

    void refusedDropsChangeNothing_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("message");
        QTest::addColumn<MessageKind>("kind");
        // Filled in by the test: "<dll>" is a valid image, the others name what they say.
        QTest::newRow("two valid files") << QStringList{"<dll>", "<dll2>"} << QStringLiteral("不接受多个文件!")
                                         << MessageKind::Information;
        QTest::newRow("an empty file") << QStringList{"<empty>"} << QStringLiteral("映射文件失败")
                                       << MessageKind::Plain;
        QTest::newRow("a folder") << QStringList{"<folder>"} << QStringLiteral("映射文件失败") << MessageKind::Plain;
        QTest::newRow("a file gone before the intake")
            << QStringList{"<missing>"} << QStringLiteral("映射文件失败") << MessageKind::Plain;
        QTest::newRow("a valid image at a 260-character path")
            << QStringList{"<long>"} << QStringLiteral("映射文件失败") << MessageKind::Plain;
        // The system would read the path up to the zero byte: a valid image.
        QTest::newRow("a valid image's path, a zero byte and more")
            << QStringList{"<zero>"} << QStringLiteral("映射文件失败") << MessageKind::Plain;
    }

    void refusedDropsChangeNothing() {
        QFETCH(QStringList, files);
        QFETCH(QString, message);
        QFETCH(MessageKind, kind);
        const QString other = WriteFile(dir_->filePath(QStringLiteral("other.dll")), ImageBytes());
        const QString empty = WriteFile(dir_->filePath(QStringLiteral("empty.dll")), {});
        const QString folder = dir_->filePath(QStringLiteral("folder.dll"));
        QVERIFY(QDir().mkpath(folder));
        const QString missing = dir_->filePath(QStringLiteral("missing.dll"));
        const QString longPath = WriteFileAtLength(*dir_, 260, ImageBytes());
        QVERIFY(!other.isEmpty() && !longPath.isEmpty());
        // The path cut to 259 characters names a valid image too: a cut would adopt it.
        const QString cut = WriteFile(longPath.left(259), ImageBytes());
        QVERIFY(!cut.isEmpty());
        QStringList paths;
        for (const QString& file : files)
            paths.push_back(file == "<dll>"       ? other
                            : file == "<dll2>"    ? dll_
                            : file == "<empty>"   ? empty
                            : file == "<folder>"  ? folder
                            : file == "<missing>" ? missing
                            : file == "<zero>"    ? other
                                                  : longPath);
        QByteArrayList uris;
        for (int i = 0; i < files.size(); ++i)
            uris.push_back(files[i] == "<zero>" ? FileUri(QFile::encodeName(paths[i]).toStdString()) + "%00.txt"
                                                : QUrl::fromLocalFile(paths[i]).toEncoded());

        for (bool withImage : {false, true}) {
            TForm1 form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.PageControl->setCurrentIndex(kFileHeaderPage);
            if (withImage)
                QVERIFY(DropOnce(form, Files({dll_})));
            const ImageView* shown = CurrentView;
            const QString title = form.windowTitle();
            const QStringList values = ValuesOf(form.Sheet(kFileHeaderPage));
            messages_.clear();

            QVERIFY(DropOnce(form, uris.join("\r\n")));
            QCOMPARE(messages_.size(), 1);
            QCOMPARE(messages_[0].text, message);
            QCOMPARE(messages_[0].kind, kind);
            QCOMPARE(CurrentView, shown);
            QCOMPARE(form.windowTitle(), title);
            QCOMPARE(ValuesOf(form.Sheet(kFileHeaderPage)), values);
            for (const QString& path : paths)
                QCOMPARE(MappingsOf(path), path == dll_ && withImage ? 1 : 0);
            QCOMPARE(MappingsOf(cut), 0);
        }
    }

    // A file dropped on the open find box is a file dropped on the window: its field,
    // which would take the drag's text, takes no drop, and the drop is not lost. No
    // other widget of the window takes drops before it.
    void aFileDroppedOnTheFindBoxOpensIt() {
        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        ReportListView* list = form.ActivePageFirstList();
        list->setFocus();
        QTRY_COMPARE(form.focusWidget(), list);
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        FindBox* box = FindBox::Of(list);
        QVERIFY(box != nullptr && box->isVisible());
        QTest::keyClicks(box->Edit(), QStringLiteral("e_"));

        // File managers offer the path as text too.
        QMimeData data;
        data.setUrls(Files({dll_}));
        data.setText(dll_);
        const DropResult r = Drop(form, data, Qt::CopyAction | Qt::MoveAction, box->Edit());
        QVERIFY(r.accepted && r.made == 1 && r.finished == 1);
        QCOMPARE(form.windowTitle(), dll_);
        QCOMPARE(box->Edit()->text(), QStringLiteral("e_"));
        QVERIFY(messages_.isEmpty());

        // Nothing else in the window takes a drop before the window does either, on
        // any page.
        for (int k = 0; k < 7; ++k)
            form.PageControl->setCurrentIndex(k);
        for (const QWidget* widget : form.findChildren<QWidget*>())
            QVERIFY2(!widget->acceptDrops(), widget->metaObject()->className());
    }

    void aDragWithoutLocalFilesIsNotAccepted() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const DropResult web = Drop(form, {QUrl(QStringLiteral("https://example.com/good.dll"))});
        QVERIFY(!web.accepted);
        QCOMPARE(web.made, 0);
        // A drag that could only move the file is refused as well.
        const DropResult moveOnly = Drop(form, Files({dll_}), Qt::MoveAction);
        QVERIFY(!moveOnly.accepted);
        QCOMPARE(moveOnly.made, 0);
        QVERIFY(messages_.isEmpty());
        QCOMPARE(form.windowTitle(), QStringLiteral("Vorlin"));
        // The same window takes a local file.
        QVERIFY(DropOnce(form, Files({dll_})));
        QCOMPARE(form.windowTitle(), dll_);
    }

    void aPathOf259CharactersIsTaken() {
        const QString path = WriteFileAtLength(*dir_, 259, ImageBytes());
        QVERIFY(!path.isEmpty());
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(DropOnce(form, Files({path})));
        QVERIFY(messages_.isEmpty());
        QCOMPARE(form.windowTitle(), path);
        QCOMPARE(ValueOf(form.Sheet(0), QStringLiteral("e_magic")), QStringLiteral("0x00005A4D"));
    }

    // The window's room is 259 UTF-16 units, however many bytes they take: a byte
    // that is not UTF-8 counts one, a CJK character of three bytes one, a character
    // past U+FFFF two.
    void thePathRoomIsCountedInUnits_data() {
        QTest::addColumn<QByteArray>("filler");
        QTest::addColumn<int>("fillerUnits");
        QTest::addColumn<int>("units");
        QTest::addColumn<bool>("taken");
        for (const auto& [what, filler, fillerUnits] :
             {std::tuple{"bytes that are not UTF-8", "\xFE", 1}, std::tuple{"CJK characters", "\xE4\xB8\xAD", 1},
              std::tuple{"characters past U+FFFF", "\xF0\x9F\x98\x80", 2}}) {
            QTest::addRow("259 units with %s: taken", what) << QByteArray(filler) << fillerUnits << 259 << true;
            QTest::addRow("260 units with %s: refused", what) << QByteArray(filler) << fillerUnits << 260 << false;
        }
    }

    void thePathRoomIsCountedInUnits() {
        QFETCH(QByteArray, filler);
        QFETCH(int, fillerUnits);
        QFETCH(int, units);
        QFETCH(bool, taken);
        const std::string base = QFile::encodeName(dir_->path()).toStdString();
        QVERIFY(QByteArray::fromStdString(base).isValidUtf8() && TextOf(base).size() == qsizetype(base.size()));
        const std::string path = WriteFileAtUnits(base, units, filler.toStdString(), fillerUnits, ImageBytes());
        QVERIFY(!path.empty());
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(DropOnce(form, FileUri(path)));
        if (taken) {
            QVERIFY(messages_.isEmpty());
            QVERIFY(CurrentView != nullptr);
            QCOMPARE(form.ShownPath(), path);
        } else {
            QCOMPARE(messages_.size(), 1);
            QCOMPARE(messages_[0].text, QStringLiteral("映射文件失败"));
            QVERIFY(CurrentView == nullptr);
            QCOMPARE(form.windowTitle(), QStringLiteral("Vorlin"));
        }
    }

    // A name is bytes. Whatever they hold, the file opens, the caption shows each
    // byte as vorlin-dump's "# PATH" line does, and Ctrl+Shift+C writes that line
    // from the bytes themselves.
    void aNameThatIsNotTextIsOpened_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown"); // in the caption and the "# PATH" line
        QTest::newRow("a byte that is not UTF-8") << QByteArray("x\xFE.dll") << QStringLiteral("x\\xFE.dll");
        // Shown apart from the name above only because the backslash is doubled.
        QTest::newRow("a backslash, then the text xFE") << QByteArray("x\\xFE.dll") << QStringLiteral("x\\\\xFE.dll");
        QTest::newRow("a newline and an escape sequence")
            << QByteArray("a\nb\x1B[31m.dll") << QStringLiteral("a\\x0Ab\\x1B[31m.dll");
        QTest::newRow("UTF-8 as it is") << QByteArray("中文 %41.dll") << QStringLiteral("中文 %41.dll");
    }

    void aNameThatIsNotTextIsOpened() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const std::string dir = QFile::encodeName(dir_->path()).toStdString();
        const std::string path = dir + "/" + name.toStdString();
        const QByteArray image = ImageBytes();
        QVERIFY(WriteBytes(path, image.constData(), size_t(image.size())));
        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.PageControl->setCurrentIndex(kFileHeaderPage);

        QVERIFY(DropOnce(form, FileUri(path) + "\r\n"));
        QVERIFY2(messages_.isEmpty(), qPrintable(messages_.value(0).text));
        QCOMPARE(form.ShownPath(), path);
        const QString shownPath = TextOf(dir) + QLatin1Char('/') + shown;
        QCOMPARE(form.windowTitle(), shownPath);
        QVERIFY(CurrentView != nullptr);
        QCOMPARE(CurrentView->length, uint64_t(image.size()));
        QCOMPARE(ValueOf(form.Sheet(kFileHeaderPage), QStringLiteral("Machine<运行平台>")),
                 QStringLiteral("0x0000014C"));

        ReportListView* list = form.ActivePageFirstList();
        list->setFocus();
        QTRY_COMPARE(form.focusWidget(), list);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied.section(QLatin1Char('\n'), 0, 0), QStringLiteral("# ") + shownPath);
        // The whole page as vorlin-dump prints it for the same bytes.
        QCOMPARE(copied, ImagePageAsText(path, *CurrentView, kFileHeaderPage));
    }

    void theShownFileDroppedAgainIsMappedAgain() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(DropOnce(form, Files({dll_})));
        const ImageView* first = CurrentView;
        QCOMPARE(MappingsOf(dll_), 1);
        QVERIFY(DropOnce(form, Files({dll_})));
        QVERIFY(CurrentView != nullptr);
        QVERIFY(CurrentView != first);
        // The old view of the same file was released: one mapping, the new one.
        QCOMPARE(MappingsOf(dll_), 1);
        QCOMPARE(form.windowTitle(), dll_);
        QVERIFY(messages_.isEmpty());
    }

    void closingReleasesTheView() {
        auto form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(DropOnce(*form, Files({dll_})));
        QCOMPARE(MappingsOf(dll_), 1);
        Gone gone;
        form->Sheet(0)->AddObserver(&gone);
        form->close();
        form.reset();
        QCOMPARE(gone.sheets, 1);
        QVERIFY(CurrentView == nullptr);
        QCOMPARE(MappingsOf(dll_), 0);
    }

    void closingBeforeAnyDropReleasesNothing() {
        auto form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->PageControl->setCurrentIndex(kImportDescriptorPage);
        Gone gone;
        for (int k = 0; k < 7; ++k)
            form->Sheet(k)->AddObserver(&gone);
        for (int position = 0; position < 4; ++position)
            form->Sheet(5)->Control(position)->AddObserver(&gone);
        form.reset();
        QCOMPARE(gone.sheets, 7);
        QCOMPARE(gone.lists, 4);
        QVERIFY(CurrentView == nullptr);
        QVERIFY(messages_.isEmpty());
    }

    void aFirstPageThatCannotBeBuiltEndsTheProgramWithCode1() {
        Gone gone;
        int watched = 0;
        SetMessageFunction([&](const Message& m) {
            messages_.push_back(m);
            // The window exists while the message shows; it is destroyed after it.
            if (Form1 == nullptr || Form1->Sheet(0) == nullptr)
                QFAIL("the window or its first page is gone while the message shows");
            QVERIFY(!Form1->isVisible());
            QCOMPARE(Form1->Sheet(0)->ControlCount(), 0);
            for (int k = 0; k < 7; ++k, ++watched)
                Form1->Sheet(k)->AddObserver(&gone);
        });
        FailReportListCreationAfter(0);
        bool looped = false;
        const int code = RunMainWindow([&] {
            looped = true;
            return 0;
        });
        QCOMPARE(code, 1);
        QVERIFY(!looped);
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_[0].text, QStringLiteral("CreateListViewForImageDosHeader调用失败"));
        QCOMPARE(messages_[0].kind, MessageKind::Plain);
        QCOMPARE(watched, 7);
        QCOMPARE(gone.sheets, 7);
        QVERIFY(Form1 == nullptr);
    }

    void anOrdinaryStartRunsTheLoopAndEndsWithItsCode() {
        bool looped = false;
        const int code = RunMainWindow([&] {
            looped = true;
            [&] {
                if (Form1 == nullptr || Form1->Sheet(0) == nullptr)
                    QFAIL("the window or its first page is missing while the loop runs");
                QVERIFY(Form1->isVisible());
                QCOMPARE(Form1->Sheet(0)->ControlCount(), 1);
            }();
            return 7;
        });
        QVERIFY(looped);
        QCOMPARE(code, 7);
        QVERIFY(Form1 == nullptr);
        QVERIFY(messages_.isEmpty());
    }
};

VORLIN_WIDGET_TEST_MAIN(WindowTests)
#include "WindowTests.moc"
