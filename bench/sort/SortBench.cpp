// The export list's sort as the window runs it: a click on a column header of the
// export page's name list, through ListViewColumnClick, on the page filled from a
// mapped DLL of 100,000 and of 1,000,000 named exports. Each sort starts from the
// rows in file order (the page filled again, untimed), ascending and descending.
//
// A figure is the processor time of the sorting thread, the best of N runs: this
// machine is shared, and a sort of a few milliseconds measured by the wall clock
// moves by half when the machine is busy.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchHarness.h"
#include "BenchImages.h"
#include "Create.h"
#include "ImageBuilder.h"
#include "Pages.h"
#include "qorMap.h"

namespace {

struct Column {
    int index;
    const char* what;
};
constexpr Column kColumns[] = {{0, "ordinal"}, {1, "name"}, {2, "address"}};

double ThreadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The times of one image's sorts, by column and direction.
struct Times {
    double ms[3][2];
};

Times MeasureSorts(bench::Harness& h, uint32_t exports, int runs, double bound) {
    ImageBuilder b;
    bench::AddExports(b, exports);
    const bench::TempImage image(b.Build().bytes);
    ImageView* view = MapFileView(image.Path());
    if (view == nullptr) {
        std::fprintf(stderr, "cannot map %s\n", image.Path().c_str());
        std::exit(2);
    }
    const std::unique_ptr<TabSheet> page = BuildFilledPage(*view, kExportDirectoryPage);
    ReportList* list = page ? page->Control(1) : nullptr;
    if (list == nullptr || list->Count() != exports) {
        std::fprintf(stderr, "the export page did not show %u rows\n", exports);
        std::exit(2);
    }
    const std::string shown = exports == 1000000 ? "1,000,000" : "100,000";
    Times times{};
    for (const Column& column : kColumns) {
        for (const bool descending : {false, true}) {
            double best = 0;
            for (int run = 0; run < runs; ++run) {
                kPageTable[kExportDirectoryPage].fill(view, *page);
                SortDescending = descending;
                const double start = ThreadMs();
                list->ColumnClick(column.index);
                const double ms = ThreadMs() - start;
                best = run == 0 ? ms : std::min(best, ms);
            }
            times.ms[column.index][descending] = best;
            h.Report("sort " + shown + " exports by " + column.what + (descending ? ", descending" : ", ascending"),
                     best, bound, "ms");
        }
    }
    SortDescending = false;
    UnmapFileView(view);
    return times;
}

} // namespace

int main(int argc, char** argv) {
    bench::Harness h("the export list's sort, 100,000 and 1,000,000 exports (thread time, best of N)", argc, argv);
    const Times small = MeasureSorts(h, 100000, h.Runs(15), -1);
    const Times large = MeasureSorts(h, 1000000, h.Runs(7), 500);
    // The growth in time, as information: at 100,000 rows the list and the sort's
    // own tables stay in the processor's caches, at 1,000,000 they do not. The growth
    // in instructions is judged against n log n by count-instructions beside this file.
    for (const Column& column : kColumns) {
        for (const bool descending : {false, true}) {
            h.Report(std::string("growth 100,000 to 1,000,000, by ") + column.what +
                         (descending ? ", descending" : ", ascending"),
                     large.ms[column.index][descending] / small.ms[column.index][descending], -1, "x");
        }
    }
    return h.Finish();
}
