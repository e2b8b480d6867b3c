// One drop on a shown window, in a fresh process: the file goes through the drop
// intake (drag-enter, move, drop, the queued intake) into the window, whose active
// page shows its big table, and the time runs until the window is idle again.
//
//   vorlin-bench-window-drop --make exports|imports FILE   writes the benchmark's image
//   vorlin-bench-window-drop FILE PAGE                      prints "MILLISECONDS PEAK_KIB"
//
// FILE may be relative: it is dropped as a file manager drops it, by its absolute
// path.
//
// The peak is the process's largest resident set, all of it: Qt, the window, the
// view of the file and the pages' lists.
#include <sys/resource.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "ImageBuilder.h"
#include "PageControl.h"
#include "ReportListView.h"
#include "SheetWidget.h"
#include "Vorlin.h"

namespace {

std::string Name(const char* prefix, uint32_t n) {
    char text[40];
    std::snprintf(text, sizeof text, "%s%06u", prefix, n);
    return text;
}

// 100,000 named exports, or 20,000 imports from 50 DLLs (one in sixteen by ordinal):
// the images of the pages benchmark.
int MakeImage(const std::string& kind, const char* path) {
    ImageBuilder b;
    if (kind == "exports") {
        constexpr uint32_t count = 100000;
        b.withExports = true;
        b.exports.dllName = "bench.dll";
        for (uint32_t i = 0; i < count; ++i) {
            b.exports.functions.push_back(0x1000 + 16 * i);
            b.exports.names.push_back({Name("ExportedFunction_", i), uint16_t((i * 7919u) % 65536u % count)});
        }
    } else if (kind == "imports") {
        for (uint32_t d = 0; d < 50; ++d) {
            ImportDll dll;
            dll.name = Name("library", d) + ".dll";
            for (uint32_t i = 0; i < 400; ++i) {
                if (i % 16 == 15)
                    dll.thunks.push_back(ImportThunk::ByOrdinal(i));
                else
                    dll.thunks.push_back(ImportThunk::ByName(Name("ImportedFunction", i), uint16_t(i)));
            }
            b.imports.push_back(std::move(dll));
        }
    } else {
        return 2;
    }
    const BuiltImage image = b.Build();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    return out ? 0 : 1;
}

// Runs the event loop until it has nothing left to do.
void UntilIdle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

int DropOnWindow(const char* path, int page) {
    TForm1 form;
    form.show();
    form.PageControl->setCurrentIndex(page);
    UntilIdle();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(path)).absoluteFilePath())});
    const std::vector<ReportListView*> views = form.Page(page)->Views();
    if (views.empty())
        return 1;
    QWidget* target = views.front()->viewport();
    const QPoint at = target->rect().center();
    const Qt::DropActions actions = Qt::CopyAction;

    // The drop has landed once the window's title names a file: whatever the caption
    // makes of the path, it is no longer the title of the empty window.
    const QString emptyTitle = form.windowTitle();
    QElapsedTimer timer;
    timer.start();
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    // The intake is queued: it runs, fills the page, and the views repaint.
    // A drop refused (no such file, no PE image) never changes it: given up after a minute.
    constexpr qint64 kGiveUpMs = 60000;
    while (form.windowTitle() == emptyTitle) {
        if (timer.elapsed() > kGiveUpMs) {
            std::fputs("vorlin-bench-window-drop: the drop did not show the file\n", stderr);
            return 1;
        }
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
    }
    UntilIdle();
    const double ms = double(timer.nsecsElapsed()) / 1e6;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", ms, usage.ru_maxrss);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0)
        return MakeImage(argv[2], argv[3]);
    if (argc != 3)
        return 2;
    QApplication app(argc, argv);
    return DropOnWindow(argv[1], std::atoi(argv[2]));
}
