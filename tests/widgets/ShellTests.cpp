// What stands in for the shell and the framework around the pages: the status
// panels, the drop handle, the message seam, the fault handler and the debugger's
// memory report.
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "DebugReport.h"
#include "DropHandle.h"
#include "Messages.h"
#include "StatusPanels.h"
#include "UriList.h"
#include "WidgetTestMain.h"

Q_DECLARE_METATYPE(MessageKind)
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// Throws from its event handler when it receives a user event.
class Thrower : public QObject {
public:
    // Travels through the test table as a plain int and is cast back, since this enum has no
    // metatype declaration.
    enum What { StdException, SomethingElse, Nothing };
    // QEvent::User is the first value Qt leaves to applications, so no built-in event is taken for
    // this one.
    static constexpr QEvent::Type kEvent = QEvent::User;
    What what = Nothing;
    int handled = 0;

    // Only kEvent is counted and may throw. Passing the rest to QObject::event is needed: a queued
    // invokeMethod call reaches its receiver as an event that QObject::event carries out, so
    // without it the queued lambda in the fault test would not run.
    bool event(QEvent* e) override {
        if (e->type() != kEvent)
            return QObject::event(e);
        // Counted before the throw, so a delivery that ends in an exception is included in the
        // total.
        ++handled;
        if (what == StdException)
            throw std::runtime_error("读取失败: disk on fire");
        // An int does not derive from std::exception, so no handler for that type can match and
        // the fault has no message of its own.
        if (what == SomethingElse)
            throw 42;
        return true;
    }
};

} // namespace

// QTest finds the tests through the meta-object, so a new test must be a private slot. A slot with
// a table needs a partner of the same name plus _data, whose column names and types must match its
// QFETCH lines.
class ShellTests : public QObject {
    Q_OBJECT

private slots:
    // The sizes are read only after the window is exposed, because Qt holds back layout and resize
    // work for widgets that are still hidden.
    void statusPanels() {
        QWidget window;
        window.resize(1017, 40);
        auto* bar = new StatusPanels(&window);
        bar->setGeometry(0, 21, 1017, 19);
        bar->SetPanel0(QStringLiteral("拖拽文件至程序界面"), 688);
        bar->SetPanel1(QStringLiteral(".qor   Vorlin    2011.7.3      "));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QLabel* left = bar->Panel(0);
        QLabel* right = bar->Panel(1);
        QCOMPARE(left->text(), QStringLiteral("拖拽文件至程序界面"));
        QCOMPARE(right->text(), QStringLiteral(".qor   Vorlin    2011.7.3      "));
        QCOMPARE(left->width(), 688);
        // Tested as single bits, so a vertical alignment set alongside does not disturb the check.
        QVERIFY(left->alignment() & Qt::AlignLeft);
        QVERIFY(right->alignment() & Qt::AlignRight);
        // Panel 1 runs from panel 0 to the bar's right end, less the bar's own margins.
        QVERIFY(right->geometry().left() > left->geometry().right());
        // QRect::right() is left + width - 1, so touching panels differ by 1, not 0. A difference
        // of 11 still passes, which allows up to 10 pixels between them.
        QVERIFY(right->geometry().left() - left->geometry().right() < 12);
        QVERIFY(bar->width() - right->geometry().right() < 12);

        // Widening the bar leaves panel 0 alone and gives panel 1 all of it.
        const int rightWidth = right->width();
        // 1217 is 200 more than the first width of 1017, and panel 1 must take exactly that 200.
        bar->resize(1217, 19);
        // Lets posted layout work run before the widths are read again.
        QCoreApplication::processEvents();
        QCOMPARE(left->width(), 688);
        QCOMPARE(right->width(), rightWidth + 200);
    }

    // Both columns hold bytes rather than QString, because a path may contain bytes that are not
    // UTF-8 and a conversion to text would lose them.
    void localFilesOfAUriList_data() {
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<QByteArrayList>("paths");
        QTest::newRow("one file") << QByteArray("file:///tmp/a.dll\r\n") << QByteArrayList{"/tmp/a.dll"};
        QTest::newRow("a byte that is not UTF-8")
            << QByteArray("file:///tmp/x%FE.dll") << QByteArrayList{"/tmp/x\xFE.dll"};
        QTest::newRow("lower-case hex, a space, UTF-8")
            << QByteArray("file:///tmp/c%20d%e4%b8%ad.exe") << QByteArrayList{"/tmp/c d\xE4\xB8\xAD.exe"};
        // The last escape of a line or of a path cut by a query is decoded too.
        QTest::newRow("a %XY at the very end")
            << QByteArray("file:///tmp/a%41\r\nfile:///tmp/b%42?q") << QByteArrayList{"/tmp/aA", "/tmp/bB"};
        // Decoding is a single pass: %25 becomes '%', %zz has no hex digits and stays, and %4
        // lacks its second digit and stays, giving 100% + %zz + %4.
        QTest::newRow("'%' without two hex digits stays")
            << QByteArray("file:///tmp/100%25%zz%4") << QByteArrayList{"/tmp/100%%zz%4"};
        // The length 6 is given because the array would otherwise end at the zero byte and the row
        // would expect only /a/b.
        QTest::newRow("an encoded slash and zero byte are bytes like any other")
            << QByteArray("file:///a%2Fb%00c") << QByteArrayList{QByteArray("/a/b\0c", 6)};
        QTest::newRow("localhost, the scheme in capitals, a bare LF, a path without host")
            << QByteArray("FILE://localhost/tmp/a\nfile:/tmp/b") << QByteArrayList{"/tmp/a", "/tmp/b"};
        QTest::newRow("another host, a web URL and a comment are not local files")
            << QByteArray("# file:///tmp/comment\r\nfile://elsewhere.example/tmp/a\r\n"
                          "https://example.com/b.dll\r\nfile:///tmp/c\r\n")
            << QByteArrayList{"/tmp/c"};
        // The cut is made on the encoded text, at '?', and %23 is decoded afterwards. Decoding
        // first would turn it into a '#' that ends the path at /tmp/a.
        QTest::newRow("a query or a fragment ends the path")
            << QByteArray("file:///tmp/a%23b?x#y") << QByteArrayList{"/tmp/a#b"};
        // Four lines that yield nothing: two with a host part but no path, one whose path does not
        // start with a slash, and an empty one.
        QTest::newRow("no path") << QByteArray("file://\r\nfile://localhost\r\nfile:relative\r\n\r\n")
                                 << QByteArrayList{};
        // One byte less than the array is offered, so the last zero remains as terminator even if
        // the name fills the room given.
        char host[256] = {};
        QVERIFY(gethostname(host, sizeof host - 1) == 0);
        QTest::newRow("this machine's name as the host")
            << QByteArray("file://") + host + "/tmp/h" << QByteArrayList{"/tmp/h"};
    }

    // The view is made with an explicit size, and each result is copied with its own, so zero
    // bytes inside a path survive both ways.
    void localFilesOfAUriList() {
        QFETCH(QByteArray, uriList);
        QFETCH(QByteArrayList, paths);
        QByteArrayList found;
        for (const std::string& path :
             LocalFilesOfUriList(std::string_view(uriList.constData(), size_t(uriList.size()))))
            found.push_back(QByteArray(path.data(), qsizetype(path.size())));
        QCOMPARE(found, paths);
    }

    void dropOfMimeData() {
        // As a drag source that builds its URLs through QUrl writes them.
        QMimeData files;
        // The web URL sits in the middle on purpose: it is left out and the files after it move
        // up, so the count is 2 and index 1 is the third URL.
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.dll")),
                       QUrl(QStringLiteral("https://example.com/b.dll")),
                       QUrl::fromLocalFile(QStringLiteral("/tmp/c d中.exe"))});
        QVERIFY(DropHandle::CarriesLocalFiles(&files));
        DropHandle drop = DropHandle::FromMimeData(&files);
        QCOMPARE(drop.Count(), 2u);
        QCOMPARE(drop.QueryFile(1), std::string_view("/tmp/c d\xE4\xB8\xAD.exe"));
        drop.Finish();
        // As one that writes the list's bytes itself.
        QMimeData raw;
        raw.setData(QStringLiteral("text/uri-list"), "file:///tmp/x%FE.dll\r\n");
        QVERIFY(DropHandle::CarriesLocalFiles(&raw));
        DropHandle rawDrop = DropHandle::FromMimeData(&raw);
        QCOMPARE(rawDrop.Count(), 1u);
        QCOMPARE(rawDrop.QueryFile(0), std::string_view("/tmp/x\xFE.dll"));
        // An index past the last file gives an empty view, not an error.
        QCOMPARE(rawDrop.QueryFile(1), std::string_view());
        rawDrop.Finish();

        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.com/b.dll"))});
        QVERIFY(!DropHandle::CarriesLocalFiles(&web));
        QMimeData text;
        // Plain text that looks like a path does not count; the data must be a URI list.
        text.setText(QStringLiteral("/tmp/a.dll"));
        QVERIFY(!DropHandle::CarriesLocalFiles(&text));
        QVERIFY(!DropHandle::CarriesLocalFiles(nullptr));
    }

    // The expected numbers are UTF-16 code units, not bytes or characters. Valid UTF-8 counts as
    // its UTF-16 form would, and in the malformed rows each bad byte counts as one unit.
    void pathUnits_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("units");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("ASCII") << QByteArray("/tmp/a") << 6;
        QTest::newRow("a CJK character: three bytes, one unit") << QByteArray("/\xE4\xB8\xAD") << 2;
        QTest::newRow("past U+FFFF: a surrogate pair") << QByteArray("\xF0\x9F\x98\x80") << 2;
        QTest::newRow("bytes that are not UTF-8: one each") << QByteArray("a\xFE\xFF") << 3;
        // The first three bytes of a four-byte sequence count as 3, not as one replacement for the
        // whole fragment.
        QTest::newRow("a sequence cut short") << QByteArray("\xF0\x9F\x98") << 3;
        QTest::newRow("an overlong form") << QByteArray("\xC0\xAF") << 2;
        // ED A0 80 would decode to U+D800, which UTF-8 does not allow, so its three bytes are
        // counted singly.
        QTest::newRow("a surrogate written in UTF-8") << QByteArray("\xED\xA0\x80") << 3;
    }

    void pathUnits() {
        QFETCH(QByteArray, path);
        QFETCH(int, units);
        QCOMPARE(DropHandle::PathUnits(std::string_view(path.constData(), size_t(path.size()))), size_t(units));
    }

    // The path is 300 bytes long, a slash and 299 letters, and must come back with that length.
    void aPathIsGivenWhole() {
        // Whether it fits the window's room is the window's to judge: nothing is cut here.
        const std::string path = "/" + std::string(299, 'p');
        DropHandle drop({path});
        QCOMPARE(drop.QueryFile(0), std::string_view(path));
        QCOMPARE(drop.QueryFile(1), std::string_view());
        drop.Finish();
    }

    void everyDropIsFinishedOnce() {
        // Other tests in this process make drops too, so the checks below look at differences from
        // this reading.
        const DropHandle::Statistics before = DropHandle::Totals();
        {
            DropHandle once({"/a"});
            once.Finish();
            QCOMPARE(once.FinishCalls(), 1);
            // A move hands the drop on; only the new owner finishes it.
            DropHandle moved({"/b"});
            // Three objects but two drops: the move must not count as a new drop, and the emptied
            // source must not count as destroyed unfinished when the block ends.
            DropHandle owner(std::move(moved));
            owner.Finish();
        }
        QCOMPARE(DropHandle::Totals().made, before.made + 2);
        QCOMPARE(DropHandle::Totals().finished, before.finished + 2);
        QCOMPARE(DropHandle::Totals().finishedAgain, before.finishedAgain);
        QCOMPARE(DropHandle::Totals().destroyedUnfinished, before.destroyedUnfinished);

        {
            // The inner block makes the destructors run before the totals are read. The first
            // Finish counts as finished and the second as finishedAgain, so finished rises from 2
            // to 3 above the start.
            DropHandle twice({"/c"});
            twice.Finish();
            twice.Finish();
            QCOMPARE(twice.FinishCalls(), 2);
            // Left without Finish on purpose: its destruction at the end of the block adds the one
            // destroyedUnfinished.
            DropHandle never({"/d"});
        }
        QCOMPARE(DropHandle::Totals().finished, before.finished + 3);
        QCOMPARE(DropHandle::Totals().finishedAgain, before.finishedAgain + 1);
        QCOMPARE(DropHandle::Totals().destroyedUnfinished, before.destroyedUnfinished + 1);
        // The debugger's report names those faults, and is silent without them.
        QCOMPARE(DropHandle::DropFaultReport({2, 2, 0, 0}), std::string());
        // The tallies are written out here rather than taken from Totals, so the wording is
        // checked whatever the other tests have counted.
        QCOMPARE(DropHandle::DropFaultReport({4, 3, 1, 1}),
                 std::string("vorlin: 1 dropped files' handles never finished, 1 finished twice\n"));
    }

    // The default box, alone or over a window shown: its text, icon, caption and
    // one OK button are the same either way; over the window it is the window's
    // child, transient for it, centred on it and modal to it alone.
    void messageBox_data() {
        QTest::addColumn<MessageKind>("kind");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("owner"); // "none", "hidden" or "shown"
        // Three owners times two kinds make six rows. A hidden owner expects the same results as
        // none.
        for (const char* owner : {"none", "hidden", "shown"}) {
            QTest::addRow("information, owner %s", owner)
                << MessageKind::Information << QMessageBox::Information << QStringLiteral("Information")
                << QString::fromLatin1(owner);
            QTest::addRow("plain: the application's title, owner %s", owner)
                << MessageKind::Plain << QMessageBox::NoIcon << QStringLiteral("ShellTests")
                << QString::fromLatin1(owner);
        }
    }

    // ShowMessage returns only once the box is closed, so the timer must be set before the call
    // and everything about the box is copied into locals while it is open.
    void messageBox() {
        QFETCH(MessageKind, kind);
        QFETCH(QMessageBox::Icon, icon);
        QFETCH(QString, caption);
        QFETCH(QString, owner);
        // The plain rows expect this name as their caption, so a wrong name fails here and not as
        // a puzzling caption mismatch.
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("ShellTests"));
        QWidget window;
        window.setGeometry(40, 30, 700, 500);
        if (owner != u"none")
            SetMessageOwner(&window);
        if (owner == u"shown") {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        const bool over = owner == u"shown";

        int shots = 0;
        QString seenText;
        QString seenCaption;
        // Starts with a value no row expects, as modality does below, so a box that was never read
        // cannot pass.
        QMessageBox::Icon seenIcon = QMessageBox::Critical;
        QStringList buttons;
        const QWidget* parent = &window;
        Qt::WindowModality modality = Qt::NonModal;
        const QWindow* transientFor = nullptr;
        bool windowMade = false;
        bool modalWindow = false;
        QPoint offCentre;
        // Read while the box shows, then closed, so that a failure cannot leave it open.
        QTimer::singleShot(0, [&] {
            // Counted before the box is looked up, which tells a timer that never fired from one
            // that found no box.
            ++shots;
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            seenText = box->text();
            seenCaption = box->windowTitle();
            seenIcon = box->icon();
            for (QAbstractButton* button : box->buttons())
                buttons.push_back(button->text());
            parent = box->parentWidget();
            modality = box->windowModality();
            // A widget has a window handle only once its native window exists, so this is checked
            // before the handle is asked for its transient parent.
            windowMade = box->windowHandle() != nullptr;
            transientFor = windowMade ? box->windowHandle()->transientParent() : nullptr;
            // Two null pointers would compare equal here, so the result means something only
            // together with windowMade.
            modalWindow = QGuiApplication::modalWindow() == box->windowHandle();
            offCentre = box->frameGeometry().center() - window.frameGeometry().center();
            // Ends the box's event loop and lets ShowMessage return; without the click the test
            // would hang.
            box->buttons().front()->click();
        });
        ShowMessage(kind, QStringLiteral("映射文件失败"));
        // Must come before the checks: a failing QCOMPARE leaves the function at once, and the
        // owner would then still point to a window destroyed with this stack frame.
        SetMessageOwner(nullptr);

        QCOMPARE(shots, 1);
        QCOMPARE(seenText, QStringLiteral("映射文件失败"));
        QCOMPARE(seenCaption, caption);
        QCOMPARE(seenIcon, icon);
        QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(parent, over ? &window : nullptr);
        QCOMPARE(modality, over ? Qt::WindowModal : Qt::ApplicationModal);
        QVERIFY(windowMade);
        QCOMPARE(transientFor, over ? window.windowHandle() : nullptr);
        QVERIFY(modalWindow);
        // Centres are whole pixels, so odd and even sizes cannot line up exactly. An offset of (1,
        // 1) passes, (2, 1) does not.
        if (over)
            QVERIFY2(offCentre.manhattanLength() <= 2,
                     qPrintable(QStringLiteral("%1, %2 from the centre").arg(offCentre.x()).arg(offCentre.y())));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void theSeamCanBeReplaced() {
        QList<Message> seen;
        // The lambda refers to the local list, so it has to be taken out again before this
        // function ends.
        const MessageFunction original = SetMessageFunction([&](const Message& m) { seen.push_back(m); });
        ShowMessage(MessageKind::Information, QStringLiteral("不接受多个文件!"));
        ShowMessage(MessageKind::Plain, QStringLiteral("你拖入了非标准PE文件"));
        // Handing back an empty function restores the message box; what comes back is ours.
        const MessageFunction ours = SetMessageFunction({});
        QVERIFY(ours);
        QVERIFY(original);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].kind, MessageKind::Information);
        // The icon and caption are already filled in when the replacement receives the message,
        // though the callers passed only a kind and a text.
        QCOMPARE(seen[0].icon, QMessageBox::Information);
        QCOMPARE(seen[0].caption, QStringLiteral("Information"));
        QCOMPARE(seen[1].text, QStringLiteral("你拖入了非标准PE文件"));
        QCOMPARE(seen[1].icon, QMessageBox::NoIcon);
        QCOMPARE(seen[1].caption, QCoreApplication::applicationName());
    }

    void faultsAreShownAndTheProgramRuns_data() {
        QTest::addColumn<int>("what");
        QTest::addColumn<QString>("text");
        QTest::newRow("std::exception: its message")
            << int(Thrower::StdException) << QStringLiteral("读取失败: disk on fire");
        // The expected text is asked of FaultText itself, so this row checks that the text is
        // used, not how it is worded; the test separately requires that it is not empty.
        QTest::newRow("anything else: a general message")
            << int(Thrower::SomethingElse) << VorlinApplication::FaultText(nullptr);
    }

    void faultsAreShownAndTheProgramRuns() {
        QFETCH(int, what);
        QFETCH(QString, text);
        QList<Message> seen;
        SetMessageFunction([&](const Message& m) { seen.push_back(m); });

        Thrower thrower;
        thrower.what = Thrower::What(what);
        // The queue takes ownership of the event. If the exception were not caught on its way out
        // of delivery, it would leave sendPostedEvents and the queued call behind it would not run
        // in that pass.
        QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kEvent));
        // A queued call from the same loop runs as well, and so does the next event.
        bool queuedRan = false;
        QMetaObject::invokeMethod(
            &thrower, [&] { queuedRan = true; }, Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents();
        // The second event is handled quietly, so two deliveries but only one message are
        // expected.
        thrower.what = Thrower::Nothing;
        QCoreApplication::postEvent(&thrower, new QEvent(Thrower::kEvent));
        QCoreApplication::sendPostedEvents();
        // Taken out before the checks, because a failing one returns early and would leave a
        // function that refers to a dead list.
        SetMessageFunction({});

        QCOMPARE(thrower.handled, 2);
        QVERIFY(queuedRan);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].kind, MessageKind::Plain);
        QCOMPARE(seen[0].text, text);
        QVERIFY(!seen[0].text.isEmpty());
    }

    // Here the exception comes from a queued lambda on a plain QObject, not from an overridden
    // event handler. The second call, in the same pass, shows that delivery goes on after the
    // fault.
    void aFaultInAQueuedCallIsCaught() {
        QList<Message> seen;
        SetMessageFunction([&](const Message& m) { seen.push_back(m); });
        QObject context;
        int after = 0;
        QMetaObject::invokeMethod(
            &context, [] { throw std::logic_error("queued fault"); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            &context, [&] { ++after; }, Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents();
        SetMessageFunction({});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].text, QStringLiteral("queued fault"));
        QCOMPARE(after, 1);
    }

    void tracerPid_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<long>("pid");
        QTest::newRow("not traced") << QByteArray("Name:\tvorlin\nTracerPid:\t0\nUid:\t0\n") << 0L;
        QTest::newRow("traced") << QByteArray("Name:\tvorlin\nState:\tS\nTracerPid:\t4711\nUid:\t0\n") << 4711L;
        QTest::newRow("last line without newline") << QByteArray("Name:\tx\nTracerPid:\t12") << 12L;
        QTest::newRow("no such line") << QByteArray("Name:\tx\nPid:\t3\n") << 0L;
        // The process name can hold any text, so a match in the middle of the Name line would
        // wrongly give 9. The line that really starts with the key says 0.
        QTest::newRow("only at the start of a line") << QByteArray("Name:\tTracerPid:\t9\nTracerPid:\t0\n") << 0L;
        // Zero stands for "not traced" and equally for a value that cannot be read.
        QTest::newRow("not a number") << QByteArray("TracerPid:\tgdb\n") << 0L;
        QTest::newRow("empty") << QByteArray() << 0L;
    }

    void tracerPid() {
        QFETCH(QByteArray, status);
        QFETCH(long, pid);
        QCOMPARE(TracerPidFrom(std::string_view(status.constData(), size_t(status.size()))), pid);
    }

    void theHeapIsReportedAtExitOnlyUnderADebugger_data() {
        QTest::addColumn<bool>("traced");
        QTest::newRow("traced: reported") << true;
        QTest::newRow("not traced: silent") << false;
    }

    // The child writes its standard error into a pipe and the parent compares the text. The child
    // must leave through exit; if it returned, it would go on to run the remaining tests as a
    // second copy.
    void theHeapIsReportedAtExitOnlyUnderADebugger() {
        QFETCH(bool, traced);
        int pipeEnds[2];
        QCOMPARE(pipe(pipeEnds), 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The child: this test process becomes its tracer, as a debugger would.
            close(pipeEnds[0]);
            dup2(pipeEnds[1], STDERR_FILENO);
            // Exit code 3 marks a refused trace request, so the parent fails on the status and not
            // on a missing report.
            if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                _exit(3);
            // Exit handlers run last registered first: this one ends the child right
            // after the report, before the handlers of this test process's libraries
            // (the leak checker does not work under a tracer).
            std::atexit([] { _exit(0); });
            const bool asked = ReportMemoryAtExitUnderDebugger();
            std::fprintf(stderr, "asked=%d\n", int(asked));
            // The handler above ends the process with _exit, which flushes no stdio buffers, so
            // the line must be out by now. It also has to precede the report.
            std::fflush(stderr);
            // exit, not _exit: the report is made by the exit handlers.
            std::exit(0);
        }
        // While the parent holds its own write end, the read loop never sees the end of the pipe
        // and would block forever.
        close(pipeEnds[1]);
        QByteArray output;
        char chunk[256];
        // Reads until the child has exited and its copies of the write end are closed. Draining
        // the pipe before waitpid also keeps the child from blocking on a full one.
        for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
            output.append(chunk, qsizetype(got));
        close(pipeEnds[0]);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // The exit status has a meaning only if the child ended by itself, hence this check first.
        QVERIFY(WIFEXITED(status));
        QVERIFY2(WEXITSTATUS(status) == 0, output.constData());

        QVERIFY2(output.startsWith(traced ? "asked=1\n" : "asked=0\n"), output.constData());
        // The number itself is whatever the heap holds (an instrumented build's
        // allocator reports none).
        const bool reported = output.contains("vorlin: ") && output.contains(" bytes of heap still in use at exit\n");
        QCOMPARE(reported, traced);
    }
};

VORLIN_WIDGET_TEST_MAIN(ShellTests)
#include "ShellTests.moc"
