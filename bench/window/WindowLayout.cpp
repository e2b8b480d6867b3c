// A PE32+ image read again in its own layout (Ctrl+L) on a shown window, beside a
// drop of the same exports in a PE32 image, in a fresh process each: the export
// page is active, and the time runs until the window is idle again.
//
//   vorlin-bench-window-layout --make pe32|pe32plus FILE   writes the benchmark's image
//   vorlin-bench-window-layout drop FILE                   the file taken in as a drop
//   vorlin-bench-window-layout reread FILE                 the file taken in, then read
//                                                          again in the other layout
// Each run prints "MILLISECONDS PEAK_KIB": the time of the drop, or of the read
// again alone, and the process's largest resident set, all of it.
#include <sys/resource.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "ImageBuilder.h"
#include "PageControl.h"
#include "Pages.h"
#include "Vorlin.h"

namespace {

// 100,000 named exports, as the drop benchmark's DLL has them, in either layout.
int MakeImage(const std::string& layout, const char* path) {
    if (layout != "pe32" && layout != "pe32plus")
        return 2;
    ImageBuilder b = layout == "pe32plus" ? ImageBuilder::Pe32Plus() : ImageBuilder();
    constexpr uint32_t count = 100000;
    b.withExports = true;
    b.exports.dllName = "bench.dll";
    for (uint32_t i = 0; i < count; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "ExportedFunction_%06u", i);
        b.exports.functions.push_back(0x1000 + 16 * i);
        b.exports.names.push_back({name, uint16_t((i * 7919u) % 65536u % count)});
    }
    const BuiltImage image = b.Build();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    return out ? 0 : 1;
}

void UntilIdle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

// The file taken in through the intake a drop goes through, until the window is idle.
void TakeIn(TForm1& form, const char* path) {
    form.OpenFiles({path});
    UntilIdle();
}

int Run(const std::string& what, const char* path) {
    TForm1 form;
    form.show();
    form.PageControl->setCurrentIndex(kExportDirectoryPage);
    UntilIdle();

    QElapsedTimer timer;
    if (what == "drop") {
        timer.start();
        TakeIn(form, path);
    } else if (what == "reread") {
        TakeIn(form, path);
        timer.start();
        form.SwitchLayout();
        UntilIdle();
    } else {
        return 2;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The export page shows the 100,000 names (a first list of one row, then the names).
    if (form.ShownPath() != path || form.Sheet(kExportDirectoryPage)->ControlCount() < 2 ||
        form.Sheet(kExportDirectoryPage)->Control(1)->Count() != 100000) {
        std::fprintf(stderr, "vorlin-bench-window-layout: %s does not show 100,000 exports\n", path);
        return 1;
    }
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
    return Run(argv[1], argv[2]);
}
