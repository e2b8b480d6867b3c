// The file the window shows, beyond the drop: a file named on the command line, a
// PE32+ image read in either layout, and a file that cannot be read any more when
// a page is filled after the drop.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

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

// How many of the next one-byte reads fail with EIO, as a failing disk's would.
// The bus-error handler reads the byte a mapped page faulted at, to tell a file
// that shrank from one that cannot be read: with this, a page cut off from the
// file reads as one the disk could not give.
std::atomic<int> failingByteReads{0};

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the C library's names are reserved ones
extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    static const auto next = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    if (count == 1 && failingByteReads.load() > 0) {
        failingByteReads.fetch_sub(1);
        errno = EIO;
        return -1;
    }
    return next(fd, buffer, count, offset);
}

namespace {

QByteArray Bytes(const ImageBuilder& builder) {
    const BuiltImage image = builder.Build();
    return QByteArray(reinterpret_cast<const char*>(image.bytes.data()), qsizetype(image.bytes.size()));
}

// An image with sections, imports and exports, PE32+ by default: every page has rows.
ImageBuilder Pe32PlusImage(ImageBuilder b = ImageBuilder::Pe32Plus()) {
    b.imports = {{"KERNEL32.dll", {ImportThunk::ByName("ExitProcess", 0x10), ImportThunk::ByOrdinal(7)}}};
    b.withExports = true;
    b.exports.dllName = "wide.dll";
    b.exports.functions = {0x1000, 0x1010, 0x1020};
    b.exports.names = {{"Gamma", 0}, {"Alpha", 1}, {"Beta", 2}};
    return b;
}

// The field a row caption names: the caption up to its description in "<...>".
QString FieldOf(const QString& caption) {
    return caption.left(caption.indexOf(u'<'));
}

QString ValueOf(const TabSheet* page, const QString& field) {
    const ReportList* list = page->Control(0);
    for (size_t row = 0; list != nullptr && row < list->Count(); ++row)
        if (FieldOf(FromUtf8(list->View(row, 0))) == field)
            return FromUtf8(list->View(row, 1));
    return QStringLiteral("<no row>");
}

QStringList FieldsOf(const TabSheet* page) {
    QStringList fields;
    if (const ReportList* list = page->Control(0))
        for (size_t row = 0; row < list->Count(); ++row)
            fields << FieldOf(FromUtf8(list->View(row, 0)));
    return fields;
}

QStringList ValuesOf(const TabSheet* page) {
    QStringList values;
    for (int position = 0; position < page->ControlCount(); ++position) {
        const ReportList* list = page->Control(position);
        for (size_t row = 0; row < list->Count(); ++row)
            for (int column = 1; column < int(list->Columns().size()); ++column)
                values << FromUtf8(list->View(row, column));
    }
    return values;
}

} // namespace

class ShownFileTests : public QObject {
    Q_OBJECT

    QList<Message> messages_;
    std::unique_ptr<QTemporaryDir> dir_;

    std::string Write(const QString& name, const QByteArray& bytes) {
        return QFile::encodeName(WriteFile(dir_->filePath(name), bytes)).toStdString();
    }

    // Runs the program's start with these arguments, as main does, and the check as
    // its message loop once the events queued before have run.
    int Start(const std::vector<std::string>& arguments, const std::string& workingFolder,
              const std::function<void(TForm1&)>& check) {
        std::vector<const char*> argv{"vorlin"};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        return RunMainWindow(
            [&] {
                QCoreApplication::sendPostedEvents(Form1, QEvent::MetaCall);
                check(*Form1);
                return 0;
            },
            PathsOfArguments(int(argv.size()), argv.data(), workingFolder));
    }

    static void SwitchLayout(TForm1& form) { QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier); }

private slots:
    void init() {
        messages_.clear();
        SetMessageFunction([this](const Message& m) { messages_.push_back(m); });
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void cleanup() {
        SetMessageFunction({});
        failingByteReads = 0;
        QVERIFY(Form1 == nullptr);
        QVERIFY(CurrentView == nullptr);
    }

    void argumentsArePathsAsADropGivesThem_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("none") << QStringList() << "/home/u" << QStringList();
        QTest::newRow("a whole path") << QStringList{"/a/b.dll"} << "/home/u" << QStringList{"/a/b.dll"};
        QTest::newRow("below the working folder") << QStringList{"b.dll"} << "/home/u" << QStringList{"/home/u/b.dll"};
        QTest::newRow("below the root") << QStringList{"b.dll"} << "/" << QStringList{"/b.dll"};
        QTest::newRow("no working folder") << QStringList{"b.dll"} << "" << QStringList{"b.dll"};
        QTest::newRow("two") << QStringList{"x/a.dll", "/b.dll"} << "/w" << QStringList{"/w/x/a.dll", "/b.dll"};
        QTest::newRow("an empty argument") << QStringList{""} << "/w" << QStringList{""};
    }

    void argumentsArePathsAsADropGivesThem() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(QStringList, paths);
        std::vector<std::string> texts{"vorlin"};
        for (const QString& argument : arguments)
            texts.push_back(argument.toStdString());
        std::vector<const char*> argv;
        argv.reserve(texts.size());
        for (const std::string& text : texts)
            argv.push_back(text.c_str());
        QStringList got;
        for (const std::string& path : PathsOfArguments(int(argv.size()), argv.data(), folder.toStdString()))
            got << QString::fromStdString(path);
        QCOMPARE(got, paths);
    }

    // vorlin FILE opens FILE as its drop would, message for message; a second file
    // is refused as two dropped files are.
    void aFileNamedAtStartIsTakenAsADrop_data() {
        QTest::addColumn<QStringList>("files"); // "<dll>", "<text>", "<long>", "<missing>"
        QTest::addColumn<QString>("message");   // empty: the file is shown
        QTest::addColumn<MessageKind>("kind");
        QTest::newRow("one image") << QStringList{"<dll>"} << QString() << MessageKind::Plain;
        QTest::newRow("one image, named below the working folder")
            << QStringList{"dll.dll"} << QString() << MessageKind::Plain;
        QTest::newRow("two images") << QStringList{"<dll>", "<dll>"} << QStringLiteral("不接受多个文件!")
                                    << MessageKind::Information;
        QTest::newRow("a text file") << QStringList{"<text>"} << QStringLiteral("你拖入了非标准PE文件")
                                     << MessageKind::Plain;
        QTest::newRow("no such file") << QStringList{"<missing>"} << QStringLiteral("映射文件失败")
                                      << MessageKind::Plain;
        QTest::newRow("an image at a 260-unit path")
            << QStringList{"<long>"} << QStringLiteral("映射文件失败") << MessageKind::Plain;
    }

    void aFileNamedAtStartIsTakenAsADrop() {
        QFETCH(QStringList, files);
        QFETCH(QString, message);
        QFETCH(MessageKind, kind);
        const std::string folder = QFile::encodeName(dir_->path()).toStdString();
        const std::string dll = Write(QStringLiteral("dll.dll"), Bytes({}));
        const std::string text = Write(QStringLiteral("a.txt"), "not an image");
        // A path of 260 units, and its cut to 259, both naming images.
        const std::string name = "/image.dll";
        const std::string longFolder = folder + "/" + std::string(260 - folder.size() - 1 - name.size(), 'd');
        QVERIFY(QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(longFolder))));
        const std::string longPath = longFolder + name;
        QCOMPARE(longPath.size(), size_t(260));
        QVERIFY(WriteBytes(longPath, Bytes({}).constData(), size_t(Bytes({}).size())));
        QVERIFY(WriteBytes(longPath.substr(0, 259), Bytes({}).constData(), size_t(Bytes({}).size())));
        std::vector<std::string> arguments;
        for (const QString& file : files)
            arguments.push_back(file == "<dll>"       ? dll
                                : file == "<text>"    ? text
                                : file == "<long>"    ? longPath
                                : file == "<missing>" ? folder + "/missing.dll"
                                                      : file.toStdString());

        const DropHandle::Statistics before = DropHandle::Totals();
        bool checked = false;
        QCOMPARE(Start(arguments, folder,
                       [&](TForm1& form) {
                           checked = true;
                           QVERIFY(form.isVisible());
                           if (message.isEmpty()) {
                               QVERIFY(messages_.isEmpty());
                               QCOMPARE(form.ShownPath(), dll);
                               QCOMPARE(form.windowTitle(), QString::fromStdString(dll));
                               QCOMPARE(ValueOf(form.Sheet(kDosHeaderPage), "e_magic"), QStringLiteral("0x00005A4D"));
                               return;
                           }
                           QCOMPARE(messages_.size(), 1);
                           QCOMPARE(messages_[0].text, message);
                           QCOMPARE(messages_[0].kind, kind);
                           QVERIFY(CurrentView == nullptr);
                           QCOMPARE(form.windowTitle(), QStringLiteral("Vorlin"));
                       }),
                 0);
        QVERIFY(checked);
        // One drop, finished once.
        QCOMPARE(DropHandle::Totals().made - before.made, 1);
        QCOMPARE(DropHandle::Totals().finished - before.finished, 1);
        QCOMPARE(DropHandle::Totals().finishedAgain, before.finishedAgain);
    }

    // A PE32+ image is read in the PE32 layout until Ctrl+L reads it in its own, and
    // again back; panel 0 says which, and the key. A PE32 image has one layout.
    void aPe32PlusImageIsReadInEitherLayout() {
        const std::string wide = Write(QStringLiteral("wide.dll"), Bytes(Pe32PlusImage()));
        const std::string narrow = Write(QStringLiteral("narrow.dll"), Bytes({}));
        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QLabel* panel = form.stat1->Panel(0);
        const QString hint = panel->text();
        const int panelWidth = panel->width();
        form.PageControl->setCurrentIndex(kOptionalHeaderPage);
        const TabSheet* optional = form.Sheet(kOptionalHeaderPage);
        const QStringList pe32Fields = FieldsOf(optional);
        QVERIFY(pe32Fields.contains(QStringLiteral("BaseOfData")));
        // Before any file the key does nothing.
        SwitchLayout(form);
        QCOMPARE(panel->text(), hint);

        DropHandle drop({wide});
        form.WMDROPFILES(drop);
        QVERIFY(messages_.isEmpty());
        QCOMPARE(CurrentView->layout, ImageLayout::Pe32);
        QCOMPARE(panel->text(), QString::fromUtf8(kPe32PlusReadAsPe32Text));
        // Read as PE32, ImageBase is the upper half of the PE32+ BaseOfCode and ImageBase.
        QCOMPARE(ValueOf(optional, "ImageBase"), QStringLiteral("0x00000001"));

        for (int round = 0; round < 2; ++round) {
            SwitchLayout(form);
            QCOMPARE(CurrentView->layout, ImageLayout::Pe32Plus);
            QCOMPARE(panel->text(), QString::fromUtf8(kPe32PlusReadAsPe32PlusText));
            QCOMPARE(panel->width(), panelWidth);
            QVERIFY(!FieldsOf(optional).contains(QStringLiteral("BaseOfData")));
            QCOMPARE(ValueOf(optional, "ImageBase"), QStringLiteral("0x0000000140000000"));
            // The page's first list has the focus again, though its list is a new one.
            QTRY_COMPARE(form.focusWidget(), static_cast<QWidget*>(form.ActivePageFirstList()));
            // Every page shows what its filler makes of the image in the PE32+ layout.
            for (int k = 0; k < int(kPageTable.size()); ++k) {
                form.PageControl->setCurrentIndex(k);
                QCOMPARE(ValuesOf(form.Sheet(k)), ValuesOf(BuildFilledPage(*CurrentView, k).get()));
            }
            QCOMPARE(FromUtf8(form.Sheet(kImportDescriptorPage)->Control(3)->View(0, 0)),
                     QStringLiteral("ExitProcess"));
            form.PageControl->setCurrentIndex(kOptionalHeaderPage);
            SwitchLayout(form);
            QCOMPARE(CurrentView->layout, ImageLayout::Pe32);
            QCOMPARE(panel->text(), QString::fromUtf8(kPe32PlusReadAsPe32Text));
            QCOMPARE(FieldsOf(optional), pe32Fields);
            QCOMPARE(ValueOf(optional, "ImageBase"), QStringLiteral("0x00000001"));
        }
        // The view is the one mapping of the file, whichever layout reads it.
        QVERIFY(CurrentView->mapping.address != nullptr);

        // A new file is read in the PE32 layout; for a PE32 image the key does nothing.
        SwitchLayout(form);
        DropHandle again({wide});
        form.WMDROPFILES(again);
        QCOMPARE(CurrentView->layout, ImageLayout::Pe32);
        DropHandle pe32({narrow});
        form.WMDROPFILES(pe32);
        QCOMPARE(panel->text(), hint);
        const ImageView* shown = CurrentView;
        const QStringList values = ValuesOf(optional);
        SwitchLayout(form);
        QCOMPARE(CurrentView, shown);
        QCOMPARE(CurrentView->layout, ImageLayout::Pe32);
        QCOMPARE(ValuesOf(optional), values);
        QCOMPARE(panel->text(), hint);
        QVERIFY(messages_.isEmpty());
    }

    // In the PE32+ layout a page comes back as it was left, a list sorts by a click
    // and the find box finds, as in the PE32 layout; a switch of layout is a new
    // reading, with no row of the other one chosen.
    void theLayoutsWorkAlike() {
        const std::string wide = Write(QStringLiteral("wide.dll"), Bytes(Pe32PlusImage()));
        SortDescending = false;
        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        DropHandle drop({wide});
        form.WMDROPFILES(drop);
        SwitchLayout(form);
        QCOMPARE(CurrentView->layout, ImageLayout::Pe32Plus);

        form.PageControl->setCurrentIndex(kExportDirectoryPage);
        ReportListView* names = form.Page(kExportDirectoryPage)->Views().back();
        const ReportList* list = names->List();
        QCOMPARE(list->Count(), size_t(3));
        QHeaderView* header = names->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
        QCOMPARE(FromUtf8(list->View(0, 1)), QStringLiteral("Alpha"));
        QCOMPARE(FromUtf8(list->View(2, 1)), QStringLiteral("Gamma"));

        names->setFocus();
        QTRY_COMPARE(form.focusWidget(), static_cast<QWidget*>(names));
        QTest::keyClick(names, Qt::Key_F, Qt::ControlModifier);
        FindBox* box = FindBox::Of(names);
        QVERIFY(box != nullptr && box->isVisible());
        QTest::keyClicks(box->Edit(), QStringLiteral("beta"));
        QCOMPARE(box->Status(), FindBox::MatchCountText(1));
        QCOMPARE(FromUtf8(list->View(size_t(names->currentIndex().row()), 1)), QStringLiteral("Beta"));
        QTest::keyClick(box->Edit(), Qt::Key_Escape);

        QTest::keyClick(form.focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(form.PageControl->currentIndex(), int(kImportDescriptorPage));
        QTest::keyClick(form.focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(form.PageControl->currentIndex(), int(kExportDirectoryPage));
        QTRY_COMPARE(form.focusWidget(), static_cast<QWidget*>(names));
        // Read again in file order, Beta stays chosen.
        QCOMPARE(FromUtf8(list->View(2, 1)), QStringLiteral("Beta"));
        QCOMPARE(names->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(names->currentIndex().row(), 2);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(names, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("0x00000003\tBeta\t0x00001020"));

        SwitchLayout(form);
        QCOMPARE(CurrentView->layout, ImageLayout::Pe32);
        QVERIFY(names->selectionModel()->selectedRows().isEmpty());
        QVERIFY(messages_.isEmpty());
    }

    // A page filled after the file became unreadable shows no zeros: it is left as
    // before any file, with the drop's message, on every page filled from then on;
    // the next good file is shown as ever.
    void aReadErrorInAnyFillEmptiesThePage() {
        const std::string dll = Write(QStringLiteral("fading.dll"), Bytes(Pe32PlusImage()));
        const std::string good = Write(QStringLiteral("good.dll"), Bytes(Pe32PlusImage(ImageBuilder())));
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        DropHandle drop({dll});
        form.WMDROPFILES(drop);
        QVERIFY(messages_.isEmpty());
        QCOMPARE(ValueOf(form.Sheet(kDosHeaderPage), "e_magic"), QStringLiteral("0x00005A4D"));

        // Every page of the file leaves the mapping; its reads fault, and the file
        // answers the faulting byte with an I/O error.
        QCOMPARE(truncate(dll.c_str(), 0), 0);
        failingByteReads = 1;
        struct Step {
            const char* what;
            std::function<void()> act;
            int page;
        };
        const Step steps[] = {
            {"a page shown", [&] { form.PageControl->setCurrentIndex(kSectionHeaderPage); }, kSectionHeaderPage},
            {"a page of fixed rows shown", [&] { form.PageControl->setCurrentIndex(kOptionalHeaderPage); },
             kOptionalHeaderPage},
            {"the other layout", [&] { SwitchLayout(form); }, kOptionalHeaderPage},
            {"a page shown again", [&] { form.PageControl->setCurrentIndex(kExportDirectoryPage); },
             kExportDirectoryPage},
        };
        for (const Step& step : steps) {
            messages_.clear();
            step.act();
            QVERIFY2(messages_.size() == 1, step.what);
            QCOMPARE(messages_[0].text, QStringLiteral("映射文件失败"));
            QCOMPARE(messages_[0].kind, MessageKind::Plain);
            // Lists of fixed rows keep their captions with no values; tables have no rows.
            const TabSheet* page = form.Sheet(step.page);
            QVERIFY2(page->ControlCount() > 0, step.what);
            for (const QString& value : ValuesOf(page))
                QVERIFY2(value.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(step.what, value)));
            if (step.page == kOptionalHeaderPage)
                QCOMPARE(ValueOf(page, "Magic"), QString());
            if (step.page == kSectionHeaderPage)
                QCOMPARE(page->Control(0)->Count(), size_t(0));
            if (step.page == kExportDirectoryPage)
                QCOMPARE(page->Control(1)->Count(), size_t(0));
        }

        messages_.clear();
        DropHandle next({good});
        form.WMDROPFILES(next);
        QCOMPARE(messages_.size(), 0);
        QCOMPARE(form.Sheet(kExportDirectoryPage)->Control(1)->Count(), size_t(3));
        QCOMPARE(FromUtf8(form.Sheet(kExportDirectoryPage)->Control(1)->View(0, 1)), QStringLiteral("Gamma"));
        form.PageControl->setCurrentIndex(kSectionHeaderPage);
        QVERIFY(form.Sheet(kSectionHeaderPage)->Control(0)->Count() > 0);
        QVERIFY(messages_.isEmpty());
    }
};

VORLIN_WIDGET_TEST_MAIN(ShownFileTests)
#include "ShownFileTests.moc"
